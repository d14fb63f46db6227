// The window program: title, main window (with its info and settings dialogs), show, loop.
#include <QApplication>

#include "mainscreen.h"
#include "messagebox.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Brixola"));
  brixola::InstallGermanTranslations(app);  // "Ja", "Nein" in the standard boxes
  TMainScreen mainScreen;
  mainScreen.show();  // FormShow: settings file, port, info texts
  return QApplication::exec();
}

// The window program: title, main window (with its info and settings dialogs), show, loop.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "brixola_version.h"
#include "mainscreen.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("brixola %s\n", BRIXOLA_VERSION);
    return 0;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Brixola"));
  TMainScreen mainScreen;
  // The window closes while a telegram may wait for its answer: the wait ends at once and
  // the program with it.
  QObject::connect(&app, &QGuiApplication::lastWindowClosed, &mainScreen,
                   [&mainScreen] { mainScreen.Sim().Host().RequestStop(); });
  mainScreen.show();  // FormShow: settings file, port, info texts
  return QApplication::exec();
}

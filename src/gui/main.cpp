// The window program: title, main window (with its info and settings dialogs), show, loop.
// `--demo`: a register played inside the program on a pseudo-terminal pair (see
// DemoRegister), its side of every exchange in the log as "[Kasse] ...".
#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <memory>

#include "brixola_version.h"
#include "demoregister.h"
#include "mainscreen.h"
#include "messagebox.h"

using namespace brixola;  // NOLINT(google-build-using-namespace): main() stays global

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("brixola %s\n", BRIXOLA_VERSION);
    return 0;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Brixola"));
  brixola::InstallGermanTranslations(app);  // "Ja", "Nein" in the standard boxes
  const QStringList args = QApplication::arguments().mid(1);
  for (const QString& arg : args) {
    if (arg != QStringLiteral("--demo")) {
      std::fprintf(stderr, "brixola: unbekannte Angabe %s\nusage: brixola [--demo] [--version]\n",
                   arg.toLocal8Bit().constData());
      return 2;
    }
  }
  TMainScreen mainScreen;
  std::unique_ptr<DemoRegister> demo;
  if (args.contains(QStringLiteral("--demo"))) {
    demo = std::make_unique<DemoRegister>(mainScreen.Sim());
    QString why;
    if (!demo->Start(why)) {
      std::fprintf(stderr, "brixola: --demo: %s\n", why.toLocal8Bit().constData());
      return 2;
    }
  }
  // The window closes while a telegram may wait for its answer: the wait ends at once and
  // the program with it.
  QObject::connect(&app, &QGuiApplication::lastWindowClosed, &mainScreen,
                   [&mainScreen] { mainScreen.Sim().Host().RequestStop(); });
  mainScreen.show();  // FormShow: settings file, port, info texts
  return QApplication::exec();
}

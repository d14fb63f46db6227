// The window program: title, main window (with its info and settings dialogs), show, loop.
// `--demo`: a register played inside the program on a pseudo-terminal pair (see
// DemoRegister), its side of every exchange in the log as "[Kasse] ...".
#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <memory>

#include "brixola_version.h"
#include "demo/demoregister.h"
#include "mainscreen.h"
#include "messagebox.h"

using namespace brixola;  // NOLINT(google-build-using-namespace): main() stays global

namespace {

constexpr const char* kUsage =
    "Aufruf: brixola [--demo] [--version] [--help]\n"
    "  Simulator einer Schankanlage an der seriellen Schnittstelle einer Kasse.\n"
    "  --demo     eine Kasse spielt im Programm mit, auf einem Pseudo-Terminal, das jede\n"
    "             Schnittstellennummer nennt; ihre Seite steht im Protokoll als \"[Kasse] "
    "...\"\n"
    "  --version  die Version\n"
    "  --help     dieser Text\n"
    "  Die Einstellungen stehen in Brixola.CFG im aktuellen Ordner, die Geräte der\n"
    "  Schnittstellen in Brixola.ports daneben (man brixola).\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("brixola %s\n", BRIXOLA_VERSION);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Brixola"));
  brixola::InstallGermanTranslations(app);  // "Ja", "Nein" in the standard boxes
  const QStringList args = QApplication::arguments().mid(1);
  for (const QString& arg : args) {
    if (arg != QStringLiteral("--demo")) {
      std::fprintf(stderr, "brixola: unbekannte Angabe %s\n%s", arg.toLocal8Bit().constData(),
                   kUsage);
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
    mainScreen.SetDemo(demo->Device(), [&demo] { demo->MakeMistake(); });
  }
  // The window closes while a telegram may wait for its answer: the wait ends at once and
  // the program with it.
  QObject::connect(&app, &QGuiApplication::lastWindowClosed, &mainScreen,
                   [&mainScreen] { mainScreen.Sim().RequestStop(); });
  mainScreen.show();  // FormShow: settings file, port, info texts
  return QApplication::exec();
}

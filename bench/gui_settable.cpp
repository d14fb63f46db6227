// brixola-bench-gui-settable: the window's open-tables list with all 9,999 tables occupied.
// Measures the time from a SetTable in the core to the list model holding the rebuilt lines,
// and that plus one pass of the event loop (the view lays out and paints), offscreen. Goal:
// at most 10 ms.
//
//   brixola-bench-gui-settable [--samples N]
#include <QApplication>
#include <QListView>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "benchutil.h"
#include "mainscreen.h"
#include "settings/globdef.h"
#include "viewrefresh.h"

using namespace brixola::bench;

namespace {

// The window without its message boxes.
class BenchScreen : public brixola::TMainScreen {
 protected:
  QMessageBox::StandardButton ShowMessage(QMessageBox::Icon, const QString&, const QString&,
                                          QMessageBox::StandardButtons) override {
    return QMessageBox::Ok;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int samples = 200;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--samples") == 0) samples = std::atoi(argv[i + 1]);
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  // A working directory with the settings file, port 1 on a pseudo-terminal.
  TempDir dir;
  std::string slavePath;
  std::unique_ptr<brixola::kasse::FdChannel> pty = OpenRegisterPty(slavePath);
  brixola::TKonfig k = brixola::KonfigDefault;
  k.KassenTyp = 0;
  k.ComNr = 1;
  brixola::SaveConfig(k, dir.Path() + "/Brixola.CFG");
  qputenv("BRIXOLA_COM1", slavePath.c_str());
  if (::chdir(dir.Path().c_str()) != 0) return 2;

  QApplication app(argc, argv);
  BenchScreen w;
  w.resize(800, 600);
  w.show();
  QApplication::processEvents();
  auto* list = w.findChild<QListView*>(QStringLiteral("ListBox1"));
  if (list == nullptr) return 2;

  brixola::Simulator& core = w.Sim();
  // Fill without showing each step (9,999 rebuilds of the window's list would take minutes).
  w.Sim().blockSignals(true);
  for (int t = 1; t <= 9999; ++t) core.SetTable(t, static_cast<uint8_t>(t % 255 + 1), 1);
  w.Sim().blockSignals(false);
  core.SetTable(1, 1, 1);
  w.Views().Apply();  // the views follow at the screen's pace; this is what their refresh does
  QApplication::processEvents();
  if (list->model()->rowCount() != 9999) {
    std::cerr << "the list holds " << list->model()->rowCount() << " lines\n";
    return 1;
  }

  std::vector<double> toModel, toPainted;
  uint8_t waiter = 7;
  for (int i = 0; i < samples + 10; ++i) {
    waiter = waiter == 7 ? 8 : 7;
    const auto t0 = Clock::now();
    core.SetTable(5000, waiter, 1);  // the core rebuilds and tells the window
    w.Views().Apply();               // the next refresh shows the new lines
    const auto t1 = Clock::now();
    QApplication::processEvents();
    const auto t2 = Clock::now();
    if (list->model()->rowCount() != 9999) return 1;
    if (i < 10) continue;  // warm-up
    toModel.push_back(MicrosBetween(t0, t1));
    toPainted.push_back(MicrosBetween(t0, t2));
  }
  std::printf("| %-48s | %11s | %11s | %4s | %-14s | %-6s |\n", "figure (window, offscreen)", "p50",
              "p99", "n", "goal", "");
  PrintLatencyRow("SetTable, 9,999 open -> list model holds lines", toModel, 0);
  PrintLatencyRow("SetTable, 9,999 open -> lines + processEvents", toPainted, 10);
  return 0;
}

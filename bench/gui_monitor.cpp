// brixola-bench-gui-monitor: the Schnittstellenmonitor holding 100,000 frames, offscreen.
// Measures one frame appended to the store, taken into the window (a refresh) and painted
// (one pass of the event loop), when every frame gets a refresh of its own, and per frame when
// a flood of 1,000 frames arrives between two refreshes. Goal: at most 1 ms per frame at p99.
//
//   brixola-bench-gui-monitor [--samples N]
#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "benchutil.h"
#include "monitor.h"
#include "monitor/framestore.h"

using namespace brixola::bench;
using brixola::monitor::Frame;

namespace {

void Print(const char* what, const std::vector<double>& us, double goalMs) {
  Summary s = Summarize(us);
  char goal[32] = "";
  if (goalMs > 0) std::snprintf(goal, sizeof goal, "p99 <= %g ms", goalMs);
  std::printf("| %-48s | %8.3f ms | %8.3f ms | %5zu | %-14s | %-6s |\n", what, s.p50 / 1000,
              s.p99 / 1000, s.n, goal,
              goalMs <= 0 ? "" : (s.p99 / 1000 <= goalMs ? "met" : "MISSED"));
}

Frame Telegram(uint64_t t) {
  Frame f;
  f.t = t;
  f.dir = brixola::monitor::Dir::Rx;
  f.kind = brixola::monitor::FrameKind::Telegram;
  f.check = brixola::monitor::Check::Good;
  f.bytes =
      "\x02/00700042+00003\x03"
      "C";
  f.text = "\"/00700042+00003\" Bestellung Kellner 7 Artikel 42 Menge 3";
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int samples = 2000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--samples") == 0) samples = std::atoi(argv[i + 1]);
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  brixola::monitor::FrameStore store;
  uint64_t t = 0;
  for (std::size_t i = 0; i < store.Capacity(); ++i) store.Append(Telegram(t += 1000));
  TSchnittstellenMonitor monitor(store, {});
  monitor.resize(1000, 600);
  monitor.show();
  monitor.Refresh();
  QApplication::processEvents();

  std::vector<double> single, flood;
  for (int i = 0; i < samples + 20; ++i) {
    const auto t0 = Clock::now();
    store.Append(Telegram(t += 1000));
    monitor.Refresh();
    QApplication::processEvents();
    const auto t1 = Clock::now();
    if (i >= 20) single.push_back(MicrosBetween(t0, t1));
  }
  for (int i = 0; i < 50; ++i) {
    const auto t0 = Clock::now();
    for (int k = 0; k < 1000; ++k) store.Append(Telegram(t += 1000));
    monitor.Refresh();
    QApplication::processEvents();
    const auto t1 = Clock::now();
    flood.push_back(MicrosBetween(t0, t1) / 1000);
  }
  if (monitor.Model().rowCount() != static_cast<int>(store.Capacity())) {
    std::cerr << "the window holds " << monitor.Model().rowCount() << " rows\n";
    return 1;
  }
  std::printf("| %-48s | %11s | %11s | %5s | %-14s | %-6s |\n", "figure (window, offscreen)", "p50",
              "p99", "n", "goal", "");
  Print("monitor, 100,000 frames: append + refresh + paint", single, 1);
  Print("monitor, 100,000 frames: per frame of 1,000", flood, 1);
  return 0;
}

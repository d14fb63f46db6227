// brixola-bench-gui-monitor: the Schnittstellenmonitor holding 100,000 frames, offscreen.
// Measures one frame appended to the store, taken into the window (a refresh) and painted
// (one pass of the event loop), when every frame gets a refresh of its own, and per frame when
// a flood of 1,000 frames arrives between two refreshes. Goal: at most 1 ms per frame at p99.
// Also the search through every row held for text that none has.
//
//   brixola-bench-gui-monitor [--samples N] [--frames N (the store's capacity, 100,000)]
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
  std::size_t held = brixola::monitor::FrameStore::kDefaultCapacity;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--samples") == 0) samples = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--frames") == 0) held = std::strtoul(argv[i + 1], nullptr, 10);
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  brixola::monitor::FrameStore store(held);
  uint64_t t = 0;
  for (std::size_t i = 0; i < store.Capacity(); ++i) store.Append(Telegram(t += 1000));
  brixola::MonitorWindow monitor(store, {});
  monitor.resize(1000, 600);
  monitor.show();
  monitor.Refresh();
  QApplication::processEvents();

  std::vector<double> taken, single, flood;
  for (int i = 0; i < samples + 20; ++i) {
    const auto t0 = Clock::now();
    store.Append(Telegram(t += 1000));
    monitor.Refresh();
    const auto t1 = Clock::now();
    QApplication::processEvents();
    const auto t2 = Clock::now();
    if (i < 20) continue;  // warm-up
    taken.push_back(MicrosBetween(t0, t1));
    single.push_back(MicrosBetween(t0, t2));
  }
  for (int i = 0; i < 50; ++i) {
    const auto t0 = Clock::now();
    for (int k = 0; k < 1000; ++k) store.Append(Telegram(t += 1000));
    monitor.Refresh();
    QApplication::processEvents();
    const auto t1 = Clock::now();
    flood.push_back(MicrosBetween(t0, t1) / 1000);
  }
  // The ring holds at most its capacity, fewer where its byte bound comes first (these
  // telegrams take more than 200 bytes each): the window shows every row the store holds.
  const auto rows = static_cast<int>(store.EndRowId() - store.FirstRowId());
  if (monitor.Model().rowCount() != rows) {
    std::cerr << "the window holds " << monitor.Model().rowCount() << " of " << rows << " rows\n";
    return 1;
  }
  std::printf("rows held: %d (capacity %zu, at most %zu bytes)\n", rows, store.Capacity(),
              brixola::monitor::FrameStore::kDefaultMaxBytes);
  // The search through every row for text that is in none of them (the longest search).
  std::vector<double> search;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = Clock::now();
    if (monitor.Model().Find(QStringLiteral("Tisch 9999"), -1, true) >= 0) return 1;
    search.push_back(MicrosBetween(t0, Clock::now()));
  }
  std::printf("| %-48s | %11s | %11s | %4s | %-14s | %-6s |\n", "figure (window, offscreen)", "p50",
              "p99", "n", "goal", "");
  PrintLatencyRow("monitor, 100,000 frames: append + refresh", taken, 0);
  PrintLatencyRow("monitor, 100,000 frames: append + refresh + paint", single, 1);
  PrintLatencyRow("monitor, 100,000 frames: per frame of 1,000", flood, 1);
  PrintLatencyRow("monitor: search through every row, none found", search, 0);
  return 0;
}

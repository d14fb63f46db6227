// SetTable with every table 1..9999 occupied: the core rebuilds its open-tables lines on every
// change (goal: at most 1 ms). Google Benchmark; the core on a fake port and host.
#include <benchmark/benchmark.h>

#include "fakes.h"

namespace {

using brixola::Ledger;
using brixola::test::Rig;

// A core whose tables 1..9999 are all occupied (filled once; every fill step rebuilds).
Rig& FullRig() {
  static Rig* rig = [] {
    auto* r = new Rig(0);
    for (int t = 1; t <= 9999; ++t) r->sa.SetTable(t, static_cast<uint8_t>(t % 255 + 1), 1);
    return r;
  }();
  return *rig;
}

// One table changes hands: the ledger cell and the rebuild of all 9,999 lines.
void BM_SetTable_Occupied9999(benchmark::State& state) {
  Rig& rig = FullRig();
  uint8_t waiter = 7;
  for (auto _ : state) {
    waiter = waiter == 7 ? 8 : 7;
    rig.sa.SetTable(5000, waiter, 1);
    benchmark::DoNotOptimize(rig.sa.OpenTables().data());
  }
  state.counters["lines"] = static_cast<double>(rig.sa.OpenTables().size());
}
BENCHMARK(BM_SetTable_Occupied9999)->Unit(benchmark::kMicrosecond);

// A table freed and occupied again: the line count changes by one each time.
void BM_SetTable_FreeAndOccupy9999(benchmark::State& state) {
  Rig& rig = FullRig();
  bool occupied = true;
  for (auto _ : state) {
    occupied = !occupied;
    rig.sa.SetTable(4321, occupied ? 9 : 0, occupied ? 1 : 0);
    benchmark::DoNotOptimize(rig.sa.OpenTables().data());
  }
}
BENCHMARK(BM_SetTable_FreeAndOccupy9999)->Unit(benchmark::kMicrosecond);

// The lines alone, from a full ledger.
void BM_OpenTableLines9999(benchmark::State& state) {
  Ledger ledger;
  for (int t = 1; t <= 9999; ++t) ledger.SetTable(t, static_cast<uint8_t>(t % 255 + 1), 1);
  for (auto _ : state) {
    auto lines = ledger.OpenTableLines();
    benchmark::DoNotOptimize(lines.data());
  }
}
BENCHMARK(BM_OpenTableLines9999)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

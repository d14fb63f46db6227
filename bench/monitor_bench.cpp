// What the wire monitor costs the simulator: one poll (ENQ read, ACK written) through the poll
// tick with the trace switched off, and switched on with the window's store and the JSON Lines
// writer as sinks; and appending to a full store. Google Benchmark; the core on an in-memory
// port.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>

#include "fakes.h"
#include "monitor/framestore.h"
#include "monitor/jsonlines.h"
#include "monitor/summary.h"
#include "monitor/trace.h"

namespace {

using namespace brixola;

// A port with one waiting byte at a time and no allocation: the cheapest port the tick can
// have, so that what the trace adds is not hidden.
class OneBytePort : public Port {
 public:
  uint8_t next = 0;
  bool waiting = false;
  uint8_t last = 0;
  uint16_t PortInCount() override { return waiting ? 1 : 0; }
  uint8_t PortReadByte() override {
    waiting = false;
    return next;
  }
  void PortWriteByte(uint8_t b) override { last = b; }
  void PortDiscardIn() override { waiting = false; }
  void PortDiscardOut() override {}
};

enum class Mode { TraceOff, TraceOn };

void PollTick(benchmark::State& state, Mode mode) {
  OneBytePort bare;
  test::FakeHost host;
  Schankanlage sa(bare, host);
  monitor::Trace& trace = sa.Trace();
  monitor::FrameStore store;
  std::string json;
  trace.AddSink([&](const monitor::Frame& f) {
    store.Append(f);
    json += monitor::JsonLine(f);
    json += '\n';
  });
  trace.SetKassenTyp(1);
  trace.SetOn(mode == Mode::TraceOn);
  sa.ApplyKonfig(KonfigDefault);
  test::EditKonfig(sa, [&](TKonfig& k) { k.KassenTyp = 1; });
  sa.FormShowReset();
  for (auto _ : state) {
    bare.next = 0x05;
    bare.waiting = true;
    sa.Timer1Timer();
    if (mode == Mode::TraceOn) {
      trace.Flush();
      if (json.size() > (1 << 20)) json.clear();  // the file writer empties its buffer too
    }
    benchmark::DoNotOptimize(bare.last);
  }
  if (bare.last != 0x06) state.SkipWithError("no ACK");
}
BENCHMARK_CAPTURE(PollTick, TraceOff, Mode::TraceOff);
BENCHMARK_CAPTURE(PollTick, TraceOn, Mode::TraceOn);

// One frame appended to a store that already holds its 100,000 frames (the oldest drops).
void BM_FrameStoreAppend_Full(benchmark::State& state) {
  monitor::FrameStore store;
  monitor::Frame f;
  f.dir = monitor::Dir::Rx;
  f.kind = monitor::FrameKind::Telegram;
  f.bytes =
      "\x02/00700042+00003\x03"
      "C";
  f.text = "\"/00700042+00003\" Bestellung Kellner 7 Artikel 42 Menge 3";
  for (std::size_t i = 0; i < store.Capacity(); ++i) store.Append(f);
  for (auto _ : state) {
    ++f.t;
    store.Append(f);
  }
  state.counters["frames"] = static_cast<double>(store.FrameCount());
}
BENCHMARK(BM_FrameStoreAppend_Full);

}  // namespace

BENCHMARK_MAIN();

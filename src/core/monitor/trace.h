// The wire trace: the framer fed by the tracing port, the counters, the port's and the links'
// events, and the sinks that take every frame (the window's store, the JSON Lines file).
// Times are microseconds of an injected monotonic clock, counted from the last port open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "faults/faults.h"
#include "monitor/counters.h"
#include "monitor/frame.h"
#include "monitor/framer.h"

namespace brixola::monitor {

class Trace {
 public:
  using Clock = std::function<uint64_t()>;     // monotonic, microseconds
  using WallClock = std::function<int64_t()>;  // milliseconds since 1970 (UTC)
  using Sink = std::function<void(const Frame&)>;
  // A partial frame older than this is handed on unfinished by Flush.
  static constexpr uint64_t kStaleUs = 1'000'000;

  Trace(Clock clock, WallClock wallClock);
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // Off, the tracing port hands bytes through untouched and nothing is counted.
  bool On() const { return on_; }
  void SetOn(bool on);

  void SetKassenTyp(uint8_t typ) { framer_.SetKassenTyp(typ); }

  // Every frame and event goes to every sink, in order.
  void AddSink(Sink sink) { sinks_.push_back(std::move(sink)); }

  // The tracing port's taps.
  void Rx(uint8_t b) { framer_.Rx(b, Now()); }
  void Tx(uint8_t b) { framer_.Tx(b, Now()); }
  void InputDropped(uint32_t count);

  // Port events. Opened starts the time count at 0; `what` names the device and its line
  // settings ("/dev/ttyUSB0 9600 7O1").
  void PortOpened(std::string_view what);
  void PortLost(std::string_view what);
  void PortReopened(std::string_view what);
  // A register connected to a listening network port; `what` names the address and the peer.
  void PortConnected(std::string_view what);

  // The links' reports where the bytes alone cannot tell.
  void ReplyTimeout(int attempt);  // the telegram sender waited in vain
  void ExchangeAbandoned();        // a block exchange ran out of time
  // An injected fault: counted, and marked on the next frame the simulator sends, or, when it
  // leaves the register without an answer, shown as an event of its own.
  void FaultInjected(Fault f);

  // Hands on stray bytes and partial frames older than kStaleUs; the front ends call it after
  // each poll tick and from their refresh timer.
  void Flush() { framer_.Flush(Now(), kStaleUs); }

  Framer& framer() { return framer_; }
  Counters& counters() { return counters_; }
  const Counters& counters() const { return counters_; }
  // Microseconds since the port was opened.
  uint64_t Now() const { return clock_() - origin_; }
  // The wall-clock time of trace time `t`.
  int64_t WallMs(uint64_t t) const { return originWallMs_ + static_cast<int64_t>(t / 1000); }

 private:
  void Event(FrameKind kind, std::string text, bool error);
  void Deliver(Frame&& f);

  Clock clock_;
  WallClock wallClock_;
  bool on_ = false;
  uint64_t origin_ = 0;
  int64_t originWallMs_ = 0;
  Counters counters_;
  Framer framer_;
  std::vector<Sink> sinks_;
};

}  // namespace brixola::monitor

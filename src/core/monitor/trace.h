// The wire trace: the framer fed by the tracing port groups the bytes into frames; the links'
// events (Schankanlage::Events) say what each frame meant, are counted, and show as rows of
// their own where no frame carried them (a timeout, a port lost). Every frame and event row
// goes to the sinks (the window's store, the JSON Lines file). Times are microseconds of an
// injected monotonic clock, counted from the last port open.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/event.h"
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

  // One event of the links, the port layer or the fault policy: counted, attached to the
  // frame that carried it, or a row of its own. PortOpened starts the time count at 0; its
  // text names the device and its line settings ("/dev/ttyUSB0 9600 7O1").
  void OnEvent(const Event& e);
  // A mistake of the register: a row of its own, right after the frames that show it, with
  // the finding's key and its log text ("Kassenfehler: ...").
  void Finding(std::string_view key, std::string text);

  // Hands on stray bytes and partial frames older than kStaleUs; the front ends call it after
  // each poll tick and from their refresh timer.
  void Flush();
  // True while a frame waits for its end or its meaning (Flush has something to do).
  bool HasPending() const { return framer_.HasPending() || held_.has_value(); }

  Framer& framer() { return framer_; }
  Counters& counters() { return counters_; }
  const Counters& counters() const { return counters_; }
  // Microseconds since the port was opened.
  uint64_t Now() const { return clock_() - origin_; }
  // The wall-clock time of trace time `t`.
  int64_t WallMs(uint64_t t) const { return originWallMs_ + static_cast<int64_t>(t / 1000); }

 private:
  // A meaning an event gives the frame that carries it.
  struct Meaning {
    EventKind event;
    FrameKind frame;   // the kind of frame that carries it
    std::string text;  // replaces the frame's text; empty: keeps it
    Check check = Check::None;
    bool error = false;
    uint8_t tischModus = 0;  // a reply block's: the table mode of the booking it carries
  };
  static std::optional<Meaning> TxMeaning(const Event& e);
  std::optional<Meaning> RxMeaning(const Event& e) const;
  void Count(const Event& e);
  void FromFramer(Frame&& f);
  void Attach(Frame& f, const Meaning& m) const;
  void ReleaseHeld();
  void EventRow(const Event& e, FrameKind kind, std::string text, bool error,
                std::optional<int16_t> utcOffsetMinutes = std::nullopt);
  void Deliver(Frame&& f);

  Clock clock_;
  WallClock wallClock_;
  bool on_ = false;
  uint64_t origin_ = 0;
  int64_t originWallMs_ = 0;
  Counters counters_;
  Framer framer_;
  std::vector<Sink> sinks_;
  // The register's last frame, held until the link has said what it meant (the link reads a
  // byte after the framer has seen it) or until the next frame or row.
  std::optional<Frame> held_;
  bool heldHasJob_ = false;  // the held telegram's meaning names its job's outcome
  // The meanings of the simulator's frames about to go out, in order (an answer held back by
  // the delay fault leaves later than it was decided), and the fault that shapes the next one.
  std::deque<Meaning> txMeanings_;
  std::string nextTxFault_;
};

}  // namespace brixola::monitor

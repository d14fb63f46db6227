// The wire trace: every row is built from the links' events. The link that closes a frame of
// the register puts its bytes and its time span on the event that closes it; the event that
// sends a frame of the simulator carries that frame; bytes no frame took come as InvalidBytes.
// Events are counted, and events no frame carries (a time-out, a port lost) are rows of their
// own. Every row goes to the sinks (the window's store, the JSON Lines file). Times are
// microseconds of the events' monotonic clock, counted from the last port open.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/event.h"
#include "monitor/counters.h"
#include "monitor/frame.h"

namespace brixola::monitor {

class Trace {
 public:
  using Clock = std::function<uint64_t()>;     // the events' clock: monotonic, microseconds
  using WallClock = std::function<int64_t()>;  // milliseconds since 1970 (UTC)
  using Sink = std::function<void(const Frame&)>;
  // A frame of the register begun longer ago than this is shown as unfinished (the core
  // reports it as FrameUnfinished when asked).
  static constexpr uint64_t kStaleUs = 1'000'000;

  Trace(Clock clock, WallClock wallClock);
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // The wall clock read at each port open (tests set their own).
  void SetWallClock(WallClock wallClock) { wallClock_ = std::move(wallClock); }

  // Off, nothing is shown and nothing is counted.
  bool On() const { return on_; }
  void SetOn(bool on);

  // The register type names the jobs (RegisterTypeChanged sets it too).
  void SetKassenTyp(uint8_t typ) { kassenTyp_ = typ; }

  // Every frame and event goes to every sink, in order.
  void AddSink(Sink sink) { sinks_.push_back(std::move(sink)); }

  // One event of the links, the port layer or the fault policy: counted, and shown as the
  // rows of the frames it closed or sent, or as a row of its own. PortOpened starts the time
  // count at 0; its text names the device and its line settings ("/dev/ttyUSB0 9600 7O1").
  void OnEvent(const Event& e);
  // A mistake of the register: a row of its own, right after the rows of the event it judges
  // (the trace sees each event before the findings checker does), with the finding's key and
  // its log text ("Kassenfehler: ...").
  void Finding(std::string_view key, std::string text);

  // Hands on the register's telegram held for its job's outcome; the front ends call it
  // after each poll tick.
  void Flush();
  // True while a row waits to be handed on (Flush has something to do).
  bool HasPending() const { return held_.has_value() || !findings_.empty(); }

  Counters& counters() { return counters_; }
  const Counters& counters() const { return counters_; }
  // Microseconds since the port was opened.
  uint64_t Now() const { return Since(clock_()); }
  // The wall-clock time of trace time `t`.
  int64_t WallMs(uint64_t t) const { return originWallMs_ + static_cast<int64_t>(t / 1000); }

 private:
  void Count(const Event& e);
  // The time since the port was opened of a time of the events' clock.
  uint64_t Since(uint64_t t) const { return t > origin_ ? t - origin_ : 0; }
  // The register's frame closed by `e`, with its meaning; `kind` none for a frame whose
  // answer's row carries the event (a poll).
  Frame RxRow(const Event& e, FrameKind kind, std::string text, std::optional<EventKind> event);
  // The simulator's frame that `e` (decided by kind `kind`) put on the wire.
  void TxRow(const Event& e, EventKind kind);
  void RxRows(const Event& e);
  // A job's outcome refines the meaning of the telegram held for it.
  void Refine(const Event& e);
  void EventRow(const Event& e, FrameKind kind, std::string text, bool error,
                std::optional<int16_t> utcOffsetMinutes = std::nullopt);
  void ReleaseHeld();
  void DeliverFindings();
  void Deliver(Frame&& f);

  Clock clock_;
  WallClock wallClock_;
  bool on_ = false;
  uint8_t kassenTyp_ = 0;
  uint64_t origin_ = 0;
  int64_t originWallMs_ = 0;
  Counters counters_;
  std::vector<Sink> sinks_;
  // The register's last telegram with a good LRC, held until its job's outcome names it or
  // the next row comes.
  std::optional<Frame> held_;
  // Finding rows, handed on after the rows of the event they judge.
  std::vector<Frame> findings_;
};

}  // namespace brixola::monitor

#include "monitor/trace.h"

#include <utility>

namespace brixola::monitor {

Trace::Trace(Clock clock, WallClock wallClock)
    : clock_(std::move(clock)),
      wallClock_(std::move(wallClock)),
      origin_(clock_()),
      originWallMs_(wallClock_()),
      framer_(counters_, [this](Frame&& f) { Deliver(std::move(f)); }) {}

void Trace::SetOn(bool on) {
  if (on_ && !on) framer_.Flush(Now(), 0);
  on_ = on;
}

void Trace::InputDropped(uint32_t count) {
  if (!on_) return;
  Event(FrameKind::Port, std::to_string(count) + " wartende Bytes verworfen", false);
}

void Trace::PortOpened(std::string_view what) {
  if (on_) framer_.Reset(Now());
  origin_ = clock_();
  originWallMs_ = wallClock_();
  if (on_) Event(FrameKind::Port, "geöffnet " + std::string(what), false);
}

void Trace::PortLost(std::string_view what) {
  if (!on_) return;
  counters_.Add(Counter::PortLosses);
  Event(FrameKind::Port, "getrennt " + std::string(what), true);
}

void Trace::PortReopened(std::string_view what) {
  if (!on_) return;
  framer_.Reset(Now());
  Event(FrameKind::Port, "wieder geöffnet " + std::string(what), false);
}

void Trace::PortConnected(std::string_view what) {
  if (!on_) return;
  framer_.Reset(Now());
  Event(FrameKind::Port, std::string(what), false);
}

void Trace::ReplyTimeout(int attempt) {
  if (!on_) return;
  counters_.Add(Counter::Timeouts);
  Event(FrameKind::Control, "Timeout Antwort, Sendeversuch " + std::to_string(attempt), true);
}

void Trace::ExchangeAbandoned() {
  if (!on_) return;
  counters_.Add(Counter::ExchangesAbandoned);
  Event(FrameKind::Control, "Austausch abgebrochen (Timeout)", true);
}

void Trace::FaultInjected(Fault f) {
  if (!on_) return;
  counters_.Add(static_cast<Counter>(static_cast<std::size_t>(Counter::FaultsNak) +
                                     static_cast<std::size_t>(f)));
  const std::string name(FaultName(f));
  if (FaultPolicy::ShapesNextFrame(f)) {
    framer_.MarkNextTx(name);
    return;
  }
  framer_.Flush(Now(), kStaleUs);
  Frame e;
  e.t = Now();
  e.dir = Dir::Event;
  e.kind = FrameKind::Control;
  e.text = FaultLogLine(f, "keine Antwort");
  e.fault = name;
  Deliver(std::move(e));
}

void Trace::Event(FrameKind kind, std::string text, bool error) {
  framer_.Flush(Now(), kStaleUs);
  Frame f;
  f.t = Now();
  f.dir = Dir::Event;
  f.kind = kind;
  f.text = std::move(text);
  f.error = error;
  Deliver(std::move(f));
}

void Trace::Deliver(Frame&& f) {
  f.wallMs = WallMs(f.t);
  for (const auto& sink : sinks_) sink(f);
}

}  // namespace brixola::monitor

// The links' way to put an answer on the wire, and the delay fault's hold-back.
#include "seriallink/portwriter.h"

namespace brixola {

void PortWriter::Write(std::string_view bytes, bool discardOut) {
  if (discardOut) port_.PortDiscardOut();
  for (char c : bytes) port_.PortWriteByte(static_cast<uint8_t>(c));
}

void PortWriter::Release(Held& h) {
  if (h.decided) {
    Event e = std::move(*h.decided);
    e.decided = e.kind;
    e.kind = EventKind::HeldAnswerSent;
    e.tx.bytes = h.bytes;
    if (h.delayed) {
      e.faulted = true;
      e.fault = Fault::Delay;
    }
    events_.Emit(std::move(e));
  }
  Write(h.bytes, h.discardOut);
}

void PortWriter::Drop() {
  ++dropped_;
  if (dropReported_) return;
  dropReported_ = true;
  Event e = MakeEvent(EventKind::DelayFull);
  e.count = kMaxHeld;
  events_.Emit(std::move(e));
}

bool PortWriter::HoldFull() {
  if (held_.size() < kMaxHeld) return false;
  Drop();
  return true;
}

bool PortWriter::HoldsAnswerTo(std::string_view request) const {
  for (const Held& h : held_) {
    if (!h.request.empty() && h.request == request) return true;
  }
  return false;
}

void PortWriter::DiscardIn() {
  const uint16_t waiting = port_.PortInCount();
  port_.PortDiscardIn();
  if (waiting == 0) return;
  Event e = MakeEvent(EventKind::InputDiscarded);
  e.count = waiting;
  events_.Emit(std::move(e));
}

void PortWriter::Answer(Event* decided, std::string_view bytes, bool discardIn, bool discardOut,
                        std::optional<Event> then) {
  if (discardIn) DiscardIn();
  ++lastAnswer_;
  if (faults_.DelayMs() == 0 && held_.empty()) {
    if (decided != nullptr) {
      decided->tx.bytes.assign(bytes);
      events_.Emit(std::move(*decided));
    }
    if (then) events_.Emit(std::move(*then));
    Write(bytes, discardOut);
    return;
  }
  if (decided != nullptr) events_.Emit(*decided);  // decided now, on the wire later (or never)
  if (then) events_.Emit(std::move(*then));
  // An answer to a request is always held: the request was carried out only after HoldFull
  // said there was room, and its answers are few (an ACK, or one telegram at a time).
  if (held_.size() >= kMaxHeld && request_.empty()) {
    Drop();
    return;
  }
  const uint32_t delay = faults_.TakeDelay();
  uint32_t due = clock_.TickCount() + delay;
  // Never before an answer held earlier (compared on the wrapping counter).
  if (!held_.empty() && static_cast<int32_t>(held_.back().dueMs - due) > 0) {
    due = held_.back().dueMs;
  }
  std::optional<Event> kept;
  if (decided != nullptr) kept = std::move(*decided);
  held_.push_back(
      {due, std::string(bytes), discardOut, lastAnswer_, request_, std::move(kept), delay > 0});
  if (delay > 0) {
    Event e = MakeEvent(EventKind::FaultInjected);
    e.fault = Fault::Delay;
    e.target = FaultTarget::Answer;
    e.count = delay;
    events_.Emit(std::move(e));
  }
}

void PortWriter::ReportDropped() {
  if (dropped_ > 0) {
    Event e = MakeEvent(EventKind::DelayDropped);
    e.count = dropped_;
    events_.Emit(std::move(e));
  }
  dropped_ = 0;
  dropReported_ = false;
}

void PortWriter::ReleaseDue() {
  if (held_.empty()) return;
  const uint32_t now = clock_.TickCount();
  while (!held_.empty() && static_cast<int32_t>(now - held_.front().dueMs) >= 0) {
    Held h = std::move(held_.front());
    held_.pop_front();
    Release(h);
  }
  if (held_.empty()) ReportDropped();
}

void PortWriter::DelayCleared() {
  if (held_.empty() && dropped_ == 0) return;
  uint64_t sent = 0;
  while (!held_.empty()) {
    Held h = std::move(held_.front());
    held_.pop_front();
    if (h.request.empty()) {
      ++dropped_;
    } else {
      Release(h);
      ++sent;
    }
  }
  Event e = MakeEvent(EventKind::DelayCleared);
  e.count = sent;
  e.dropped = dropped_;
  events_.Emit(std::move(e));
  dropped_ = 0;
  dropReported_ = false;
}

}  // namespace brixola

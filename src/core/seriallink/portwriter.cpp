// The links' way to put an answer on the wire, and the delay fault's hold-back.
#include "seriallink/portwriter.h"

namespace brixola {

void PortWriter::Write(std::string_view bytes, bool discardOut) {
  if (discardOut) port_.PortDiscardOut();
  for (char c : bytes) port_.PortWriteByte(static_cast<uint8_t>(c));
}

void PortWriter::Answer(std::string_view bytes, bool discardIn, bool discardOut) {
  if (discardIn) port_.PortDiscardIn();
  const uint32_t delay = faults_.TakeDelay();
  if (delay == 0 && held_.empty()) {
    Write(bytes, discardOut);
    return;
  }
  uint32_t due = host_.TickCount() + delay;
  // Never before an answer held earlier (compared on the wrapping counter).
  if (!held_.empty() && static_cast<int32_t>(held_.back().dueMs - due) > 0) {
    due = held_.back().dueMs;
  }
  held_.push_back({due, std::string(bytes), discardOut});
  if (delay > 0) {
    Event e = MakeEvent(EventKind::FaultInjected);
    e.fault = Fault::Delay;
    e.target = FaultTarget::Answer;
    e.count = delay;
    events_.Emit(std::move(e));
  }
}

void PortWriter::ReleaseDue() {
  if (held_.empty()) return;
  const uint32_t now = host_.TickCount();
  while (!held_.empty() && static_cast<int32_t>(now - held_.front().dueMs) >= 0) {
    Held h = std::move(held_.front());
    held_.pop_front();
    Write(h.bytes, h.discardOut);
  }
}

}  // namespace brixola

// The poll tick, the only driver of the protocols.
#include <string>

#include "schankanlage.h"

namespace brixola {

void Schankanlage::Timer1Timer() {
  // The block link's wait for the register runs from the moment its answer leaves: while
  // the delay fault holds an answer back, the register cannot have seen it.
  if (writer_.Holding()) {
    blockLink_.HoldCount();
  } else {
    blockLink_.CountDown();
  }
  writer_.ReleaseDue();  // answers held back by the delay fault
  ReadArrivedBytes();
}

void Schankanlage::ReadArrivedBytes() {
  // Each tick, nested ones too, has its own budget and its own invalid bytes.
  std::string InvalidBytes;
  FollowKassenTyp();
  uint16_t budget = port_.PortInCount();
  if (budget > kTickBudget) budget = kTickBudget;

  // A per-byte step may discard the waiting input (SendRaw) and nested ticks consume bytes
  // of this budget, so the count is checked again before every read: the tick never reads a
  // byte that is not waiting.
  for (uint16_t taken = 0; taken < budget && port_.PortInCount() > 0;) {
    uint8_t b = port_.PortReadByte();
    ++taken;
    uint8_t type = Konfig.KassenTyp;
    if (type == 0 || type == 1) {
      if (lineLink_.LineByte(b, InvalidBytes) == LineLink::StepResult::EndLoop) break;
    } else if (type == 2) {
      blockLink_.BlockByte(b, InvalidBytes);
    }
    // Other register types have no protocol: the byte is dropped without trace.
  }

  if (!InvalidBytes.empty()) {
    Event e = MakeEvent(EventKind::InvalidBytes);
    e.inside = linkState_.InFrame != 0;
    e.block = Konfig.KassenTyp == 2;
    e.count = InvalidBytes.size();
    e.bytes = std::move(InvalidBytes);
    events_.Emit(std::move(e));
    port_.PortDiscardIn();
  }

  blockLink_.ApplyTimeout();
}

}  // namespace brixola

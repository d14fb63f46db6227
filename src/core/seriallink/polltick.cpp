// The poll tick, the only driver of the protocols.
#include <string>

#include "schankanlage.h"
#include "support/utils.h"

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
  std::string invalidBytes;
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
      if (lineLink_.LineByte(b, invalidBytes) == LineLink::StepResult::EndLoop) break;
    } else if (type == 2) {
      blockLink_.BlockByte(b, invalidBytes);
    }
    // Other register types have no protocol: the byte is dropped without trace.
  }

  if (!invalidBytes.empty()) {
    AddMessage(linkState_.InFrame != 0 ? "Ungültige Zeichen in Datenstrom :"
                                       : "Ungültige Zeichen ausserhalb Datenstrom :");
    std::string line;
    for (char c : invalidBytes) {
      line += BytesToHex(std::string_view(&c, 1), 1);
      line += ' ';
      if (line.size() > 100) {  // 34 bytes: 102 characters, ending in a blank
        AddMessage(line);
        line.clear();
      }
    }
    if (!line.empty()) AddMessage(line);
    port_.PortDiscardIn();
  }

  blockLink_.ApplyTimeout();
}

}  // namespace brixola

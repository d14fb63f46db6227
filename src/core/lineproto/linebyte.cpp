// Line receiver: the per-byte step of the line protocol.
#include "schankanlage.h"

namespace brixola {

Schankanlage::StepResult Schankanlage::LineByte(uint8_t /*b*/, std::string& /*invalidBytes*/) {
  return StepResult::GoOn;
}

void Schankanlage::StepPollIndicator() {}

}  // namespace brixola

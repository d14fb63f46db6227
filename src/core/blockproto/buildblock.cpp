// Block builder and frame encoder of the block protocol.
#include "schankanlage.h"

namespace brixola {

bool Schankanlage::BuildBlock(uint8_t /*n*/) { return false; }

void Schankanlage::SendBlock(uint16_t /*length*/, CheckWindow /*window*/) {}

}  // namespace brixola

// Block link: the per-byte state machine of the block protocol.
#include "schankanlage.h"

namespace brixola {

void Schankanlage::BlockByte(uint8_t /*b*/, std::string& /*invalidBytes*/) {}

}  // namespace brixola

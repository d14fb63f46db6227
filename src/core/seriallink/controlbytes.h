// Control bytes on the wire, shared by both protocols.
#pragma once

#include <cstdint>

namespace brixola {

inline constexpr uint8_t STX = 2, ETX = 3, EOT = 4, ENQ = 5, ACK = 6, DLE = 16, NAK = 21;

}  // namespace brixola

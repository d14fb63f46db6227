// The block check of a line-protocol telegram: XOR of 3 (it stands for the ETX) and every
// byte of the text, the STX not included. The sender puts all 8 bits on the wire; the
// receiver compares only the low 7 bits of its own value with the byte it received.
#pragma once

#include <cstdint>
#include <string_view>

namespace brixola {

inline uint8_t TelegramLrc(std::string_view text) {
  uint8_t lrc = 3;
  for (char c : text) lrc ^= static_cast<uint8_t>(c);
  return lrc;
}

}  // namespace brixola

// The tests' one independent LRC: the oracle for the core's and the emulator's telegram frames,
// deliberately written another way than the code under test. Bit k of the LRC is the parity of
// bit k over ETX and the text bytes, each bit counted on its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brixola::test {

inline uint8_t OracleLrc(std::string_view text) {
  uint8_t lrc = 0;
  for (int bit = 0; bit < 8; ++bit) {
    int ones = (0x03 >> bit) & 1;
    for (char c : text) ones += (static_cast<unsigned char>(c) >> bit) & 1;
    if (ones % 2 == 1) lrc = static_cast<uint8_t>(lrc | 1 << bit);
  }
  return lrc;
}

// STX text ETX LRC, the LRC from the oracle.
inline std::string OracleTelegram(std::string_view text) {
  std::string frame(1, '\x02');
  frame += text;
  frame += '\x03';
  frame += static_cast<char>(OracleLrc(text));
  return frame;
}

}  // namespace brixola::test

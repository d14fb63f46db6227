// The block frame of the block protocol (register type 2): DLE STX, the data with every DLE
// doubled, the check byte (doubled too if it is DLE), DLE ETX. Pure functions on byte
// strings: no state, no port.
//
// A request block from the register carries the XOR of all its data bytes as its check. The
// simulator's reply blocks carry the XOR over a fixed window of its transmit buffer instead:
// positions 18..29 for the booking reply, 17..21 for the others, positions the reply does not
// send included. The length byte at position 2 is part of the data that the reply's builder
// writes; the frame adds nothing but the framing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frames/controlbytes.h"

namespace brixola::frames {

// The most bytes a block stores between DLE STX and DLE ETX: 199 data bytes and the check.
inline constexpr std::size_t kMaxBlockStored = 200;

// XOR of all bytes, starting from 0: the check of a request block.
uint8_t BlockCheck(std::string_view data);

// The positions (1-based, inclusive) of a transmit buffer that a reply's check covers.
struct CheckWindow {
  std::size_t first, last;
};
inline constexpr CheckWindow kBookingReplyCheck{18, 29};  // the booking reply (job 2)
inline constexpr CheckWindow kShortReplyCheck{17, 21};    // every other reply

// XOR of positions window.first..window.last of `buffer` (position 1 is buffer[0]); positions
// beyond the buffer's end read as 0.
uint8_t WindowCheck(std::string_view buffer, CheckWindow window);

// DLE STX, the data with every DLE doubled, the check byte (doubled if it is DLE), DLE ETX.
std::string EncodeBlock(std::string_view data, uint8_t check);

// A request block: EncodeBlock with BlockCheck of the data.
inline std::string EncodeRequestBlock(std::string_view data) {
  return EncodeBlock(data, BlockCheck(data));
}

// A reply block: positions 1..length of the transmit buffer (at most its size), the check
// over `window` of the whole buffer.
std::string EncodeReplyBlock(std::string_view buffer, std::size_t length, CheckWindow window);

// A block read from a byte string that starts with its DLE STX, as the simulator's block
// receiver takes it. The verdict judges the check of a request block; a reply block's check
// covers its window of the transmit buffer instead (compare gotCheck with WindowCheck). A
// doubled DLE is stored once; a single DLE followed by any byte but ETX is dropped and the
// byte stored; ETX without DLE is stored; DLE STX inside does not restart the block.
struct BlockFrame {
  enum class Verdict {
    Good,         // ended with DLE ETX, the last stored byte is the XOR of the ones before
    BadCheck,     // ended with DLE ETX, the check does not hold
    NoCheckByte,  // DLE STX DLE ETX: nothing stored (refused like a failed check)
    TooLong,      // a byte beyond kMaxBlockStored (refused at once)
    Unfinished,   // the string ends before DLE ETX
    NotABlock,    // the string does not start with DLE STX
  };
  Verdict verdict = Verdict::Unfinished;
  // Good, BadCheck: the stored bytes without the check byte; TooLong, Unfinished: every byte
  // stored so far.
  std::string data;
  uint8_t gotCheck = 0;       // Good, BadCheck: the last stored byte
  uint8_t expectedCheck = 0;  // Good, BadCheck: BlockCheck(data)
  std::size_t length = 0;     // bytes of the string taken: through DLE ETX, or where it stopped
  bool strayDle = false;      // a single DLE followed by a byte other than DLE or ETX was seen
};

BlockFrame DecodeBlock(std::string_view bytes);

}  // namespace brixola::frames

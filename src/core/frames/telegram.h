// The telegram frame of the line protocol (register types 0 and 1): STX, the text, ETX, LRC.
// Pure functions on byte strings: no state, no port.
//
// The LRC is 3 (it stands for the ETX) XORed with every text byte, the STX not included. The
// sender puts all 8 bits of it on the wire; the receiver compares only the low 7 bits of its
// own value with the whole byte it received, so a received LRC with bit 7 set never matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frames/controlbytes.h"

namespace brixola::frames {

// The longest text the receiver gathers; the byte after it starts the text afresh.
inline constexpr std::size_t kMaxTelegramText = 250;

// The LRC of a telegram text, all 8 bits.
uint8_t TelegramLrc(std::string_view text);

// The receiver's verdict on a received LRC: the low 7 bits of the expected value against the
// whole received byte.
constexpr bool LrcAccepted(uint8_t expected, uint8_t got) {
  return (expected & 0x7F) == got;
}

// STX, the text unchanged, ETX, the LRC with all 8 bits.
std::string EncodeTelegram(std::string_view text);

// One piece of a received byte string, as the line receiver takes it apart.
struct LinePiece {
  enum class Kind {
    Telegram,    // STX ... ETX LRC; text and the LRC verdict
    Control,     // ENQ, ACK, NAK or EOT outside a telegram
    Stray,       // any other byte outside a telegram
    Unfinished,  // a telegram the string ends inside of (before or at its LRC)
  };
  Kind kind = Kind::Stray;
  std::string bytes;  // the piece as it came on the wire
  // Telegram and Unfinished: the text gathered. Control bytes inside a telegram are not part
  // of it (the receiver reports them and goes on); a byte beyond kMaxTelegramText starts the
  // text afresh.
  std::string text;
  uint8_t expectedLrc = 0;  // Telegram: TelegramLrc(text)
  uint8_t gotLrc = 0;       // Telegram: the byte after ETX
  bool lrcOk = false;       // Telegram: LrcAccepted(expectedLrc, gotLrc)
  bool overflow = false;    // Telegram and Unfinished: the text started afresh at least once
};

// Takes a byte string apart into pieces, in order; their bytes put together give the string.
std::vector<LinePiece> SplitLine(std::string_view bytes);

}  // namespace brixola::frames

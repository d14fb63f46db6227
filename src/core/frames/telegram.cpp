// The telegram frame of the line protocol.
#include "frames/telegram.h"

namespace brixola::frames {

namespace {
constexpr uint8_t kFirstTextByte = 32;  // bytes below are control bytes
}  // namespace

uint8_t TelegramLrc(std::string_view text) {
  // Starting from ETX counts the terminator in: an empty text gives 3, and "A" (0x41) gives 0x42.
  uint8_t lrc = ETX;
  for (char c : text) lrc ^= static_cast<uint8_t>(c);
  return lrc;
}

std::string EncodeTelegram(std::string_view text) {
  std::string frame;
  frame.reserve(text.size() + 3);
  frame.push_back(static_cast<char>(STX));
  // Nothing is escaped here, so an ETX inside the text would end the telegram early in SplitLine.
  frame.append(text);
  frame.push_back(static_cast<char>(ETX));
  frame.push_back(static_cast<char>(TelegramLrc(text)));
  return frame;
}

std::vector<LinePiece> SplitLine(std::string_view bytes) {
  std::vector<LinePiece> pieces;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    LinePiece piece;
    if (b != STX) {
      const bool control = b == ENQ || b == ACK || b == NAK || b == EOT;
      piece.kind = control ? LinePiece::Kind::Control : LinePiece::Kind::Stray;
      piece.bytes.assign(1, bytes[i]);
      pieces.push_back(std::move(piece));
      ++i;
      continue;
    }
    // A telegram: text up to ETX, then one byte of LRC, whatever it is.
    const std::size_t start = i++;
    bool ended = false;
    while (i < bytes.size()) {
      const auto c = static_cast<uint8_t>(bytes[i++]);
      if (c == ETX) {
        ended = true;
        break;
      }
      // This skips STX as well, so a second STX does not restart the telegram. Skipped bytes stay
      // in `piece.bytes` but do not enter the expected LRC, which is computed from the text alone.
      if (c < kFirstTextByte) continue;
      if (piece.text.size() >= kMaxTelegramText) {
        piece.overflow = true;
        // The byte that did not fit is pushed right after the clear, so after 251 text bytes the
        // text holds just the last one.
        piece.text.clear();
      }
      piece.text.push_back(static_cast<char>(c));
    }
    // A string that stops right at ETX has `ended` set but no LRC byte left, and so counts as
    // Unfinished.
    if (ended && i < bytes.size()) {
      piece.kind = LinePiece::Kind::Telegram;
      piece.expectedLrc = TelegramLrc(piece.text);
      // Taken by position, whatever its value: an LRC that equals STX does not open a new
      // telegram.
      piece.gotLrc = static_cast<uint8_t>(bytes[i++]);
      piece.lrcOk = LrcAccepted(piece.expectedLrc, piece.gotLrc);
    } else {
      piece.kind = LinePiece::Kind::Unfinished;
    }
    // The range runs from the STX through the last byte read, skipped ones included, so the pieces
    // joined together still give the input.
    piece.bytes.assign(bytes.substr(start, i - start));
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

}  // namespace brixola::frames

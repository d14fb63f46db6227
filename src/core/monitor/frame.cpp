#include "monitor/frame.h"

#include "support/utils.h"

namespace brixola::monitor {

std::string_view DirName(Dir dir) {
  switch (dir) {
    case Dir::Rx:
      return "rx";
    case Dir::Tx:
      return "tx";
    case Dir::Event:
      return "event";
  }
  return "";
}

std::string_view KindName(FrameKind kind) {
  switch (kind) {
    case FrameKind::Enq:
      return "ENQ";
    case FrameKind::Ack:
      return "ACK";
    case FrameKind::Nak:
      return "NAK";
    case FrameKind::Eot:
      return "EOT";
    case FrameKind::Telegram:
      return "telegram";
    case FrameKind::Block:
      return "block";
    case FrameKind::Control:
      return "control";
    case FrameKind::Stray:
      return "stray";
    case FrameKind::Port:
      return "port";
  }
  return "";
}

std::string BytesAsText(std::string_view bytes) {
  static constexpr const char* kControlNames[32] = {
      "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
      "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
      "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() + 8);
  std::size_t plain = 0;  // start of the run of bytes shown as themselves
  const auto flush = [&](std::size_t end) {
    if (end > plain) text += WireToUtf8(bytes.substr(plain, end - plain));
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b >= 0x20 && b < 0x7F) continue;
    flush(i);
    plain = i + 1;
    text += '<';
    if (b < 0x20) {
      text += kControlNames[b];
    } else if (b == 0x7F) {
      text += "DEL";
    } else {
      text += kDigits[b >> 4];
      text += kDigits[b & 0xF];
    }
    text += '>';
  }
  flush(bytes.size());
  return text;
}

}  // namespace brixola::monitor

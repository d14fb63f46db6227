// Number and text helpers.
#include "support/utils.h"

#include <cstdint>

namespace brixola {

namespace {
// Indexed by a nibble, 0 to 15. HexByte and HexBytes declare a local table of the same name, which
// hides this one there.
constexpr char kDigits[] = "0123456789ABCDEF";

// Gives 0 to 15, or -1 for a character that is no hex digit. ValInt tests for -1 before it casts
// to unsigned, since the cast would turn it into 0xFFFFFFFF and set every bit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

std::string IntToStrZ(uint16_t number, uint8_t width) {
  std::string text = std::to_string(number);
  // At most one of the two branches runs, and each comparison keeps its unsigned subtraction from
  // wrapping below zero. With width 3, 7 becomes "007" and 1234 becomes "234".
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  if (text.size() > width) text.erase(0, text.size() - width);
  return text;
}

// A result of 0 is ambiguous: it stands for a real zero as well as for refused text. Blanks are
// skipped only in front of the sign, so "- 5" and "5 " both give 0.
int32_t ValInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::string_view rest = text.substr(i);
  std::size_t prefix = 0;
  if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
    prefix = 1;
  } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    prefix = 2;
  }
  if (prefix > 0) {
    // Hexadecimal: the bits of a 32-bit signed number; a sign in front has no effect.
    std::string_view digits = rest.substr(prefix);
    // Eight digits fill 32 bits exactly; a ninth would push the first one out of the value
    // unnoticed.
    if (digits.empty() || digits.size() > 8) return 0;
    uint32_t value = 0;
    for (char c : digits) {
      int v = HexValue(c);
      if (v < 0) return 0;
      value = (value << 4) | static_cast<uint32_t>(v);
    }
    // The bit pattern is kept, so "$FFFFFFFF" gives -1 and "$80000000" gives INT32_MIN.
    return static_cast<int32_t>(value);
  }
  if (rest.empty()) return 0;
  int64_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    // The limit is 2147483648, one above INT32_MAX, because the sign is applied later and
    // "-2147483648" must still pass. Testing after every digit also keeps a long digit string from
    // overflowing the 64-bit value. The check below then refuses 2147483648 without a minus.
    if (value > int64_t{INT32_MAX} + 1) return 0;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return 0;
  return static_cast<int32_t>(value);
}

std::string FormatNum(uint32_t value, uint8_t mode) {
  switch (mode) {
    case 0:
      return std::to_string(value);
    case 1: {
      std::string hex;
      // The test comes last so that 0 still yields a digit. The value 10 gives "A", is padded to
      // "0A" and returned as "0x0A".
      do {
        hex.insert(hex.begin(), kDigits[value & 0xF]);
        value >>= 4;
      } while (value != 0);
      if (hex.size() < 2) hex.insert(hex.begin(), '0');
      return "0x" + hex;
    }
    case 2: {
      std::string bits;
      do {
        bits.insert(bits.begin(), static_cast<char>('0' + (value & 1)));
        value >>= 1;
      } while (value != 0);
      return "b" + bits;
    }
    default:
      return {};
  }
}

std::string BytesToHex(std::string_view bytes, uint8_t count) {
  std::string text;
  std::size_t n = count < bytes.size() ? count : bytes.size();
  text.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    // A plain char may be signed; without the cast, bytes from 0x80 up could give a negative table
    // index.
    auto b = static_cast<uint8_t>(bytes[i]);
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0xF]);
  }
  return text;
}

namespace {
// Windows-1252 code points for the bytes 0x80..0x9F; 0xFFFD where the code page has none.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Three bytes are the longest form written, which covers code points up to 0xFFFF; the largest one
// WireToUtf8 passes is 0xFFFD. For example, 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}
}  // namespace

std::string WireToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto b = static_cast<uint8_t>(c);
    char32_t cp = b;
    // Outside 0x80..0x9F a Windows-1252 byte equals its Unicode code point, so only this range
    // needs the table.
    if (b >= 0x80 && b <= 0x9F) cp = kCp1252High[b - 0x80];
    AppendUtf8(out, cp);
  }
  return out;
}

uint8_t ByteToBcd(uint8_t value) {
  // 42 gives 4 * 16 + 2 = 0x42. From 160 up the sum exceeds 255 and the cast keeps its low 8 bits.
  return static_cast<uint8_t>((value / 10) * 16 + value % 10);
}

uint8_t BcdToByte(uint8_t value) {
  return static_cast<uint8_t>((value >> 4) * 10 + (value & 0xF));
}

std::string HexByte(uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[b >> 4] + kDigits[b & 0xF];
}

std::string HexBytes(std::string_view bytes, std::size_t max) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // substr clamps the length, so the default npos shows everything. The comparison of sizes at the
  // end detects a cut.
  const std::string_view shown = bytes.substr(0, max);
  std::string hex;
  hex.reserve(shown.size() * 3 + 4);
  for (char c : shown) {
    if (!hex.empty()) hex += ' ';
    hex += kDigits[static_cast<uint8_t>(c) >> 4];
    hex += kDigits[static_cast<uint8_t>(c) & 0xF];
  }
  if (shown.size() < bytes.size()) hex += " ...";
  return hex;
}

std::optional<std::string> ParseHexBytes(std::string_view hex) {
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  std::size_t i = 0;
  while (i < hex.size()) {
    if (hex[i] == ' ' || hex[i] == '\t') {
      ++i;
      continue;
    }
    if (i + 1 >= hex.size()) return std::nullopt;
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    // A blank inside a pair counts as a bad digit, so "0 2" is refused while "024B" is accepted.
    // Empty or blank text gives an empty string, not nullopt.
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

std::string QuotedWire(std::string_view text) {
  return "\"" + WireToUtf8(text) + "\"";
}

std::string CountText(uint64_t count, std::string_view singular, std::string_view plural) {
  return std::to_string(count) + ' ' + std::string(count == 1 ? singular : plural);
}

}  // namespace brixola

// Reading the fields of a line-protocol telegram.
#include "lineproto/telegramfield.h"

namespace brixola {

namespace {
constexpr int32_t kNoNumber = 1;  // what a field that is no number reads as

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Digits of `base` up to the end of the text. A field holds at most five characters; longer
// digit runs than an int32 surely holds read as no number.
int32_t Digits(std::string_view digits, int base, bool negative) {
  const std::size_t maxDigits = base == 10 ? 9 : 7;
  if (digits.empty() || digits.size() > maxDigits) return kNoNumber;
  int32_t value = 0;
  for (char c : digits) {
    int d = HexDigit(c);
    if (d < 0 || d >= base) return kNoNumber;
    value = value * base + d;
  }
  return negative ? -value : value;
}
}  // namespace

std::string_view TelegramText(std::string_view text, std::size_t first, std::size_t last) {
  if (first == 0 || last < first || first > text.size()) return {};
  return text.substr(first - 1, last - first + 1);
}

int32_t TelegramNumber(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  std::string_view rest = field.substr(i);
  if (rest.empty()) return kNoNumber;
  if (rest[0] == '+' || rest[0] == '-') return Digits(rest.substr(1), 10, rest[0] == '-');
  if (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X') return Digits(rest.substr(1), 16, false);
  if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    return Digits(rest.substr(2), 16, false);
  }
  return Digits(rest, 10, false);
}

}  // namespace brixola

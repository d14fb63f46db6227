// The fixed-position fields of a line-protocol telegram text. Positions count from 1, as the
// register's job layout does: job letter 1, waiter 2-4, article or table 5-9, sign 10,
// quantity 11-15.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brixola {

// The characters at positions first..last (1-based, inclusive), cut short where the text
// ends; empty when the text ends before `first`. Log lines quote fields this way.
std::string_view TelegramText(std::string_view text, std::size_t first, std::size_t last);

// A field read as a number: leading blanks, then either an optional "+" or "-" and decimal
// digits, or (without a sign) "$", "x", "X", "0x" or "0X" and hexadecimal digits; nothing may
// follow. Anything else, the empty field included, reads as 1 (not 0).
int32_t TelegramNumber(std::string_view field);

// TelegramNumber of TelegramText.
inline int32_t TelegramField(std::string_view text, std::size_t first, std::size_t last) {
  return TelegramNumber(TelegramText(text, first, last));
}

}  // namespace brixola

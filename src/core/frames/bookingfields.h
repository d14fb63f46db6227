// The booking line: the 26 characters the register fetches for each dispensed drink, as a
// telegram text (line protocol) or recoded into the booking reply block (block protocol).
// Every number is right-aligned decimal with leading zeros at a fixed 1-based position:
//
//   1-3 service   4-8 table (4-7 table, 8 seat in table-and-seat mode)   9-13 PLU
//   14-18 quantity   19 "+"   20-26 "0000001"
//
// The queue's builder, the block builder, the monitor and the register emulator all read and
// write the line through this table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frames/blockfields.h"

namespace brixola::frames {

// `count` characters from position `first`.
struct CharField {
  std::size_t first, count;
  constexpr std::size_t Last() const { return first + count - 1; }
};

inline constexpr std::size_t kBookingLineLength = 26;
inline constexpr CharField kLineService{1, 3};
inline constexpr CharField kLineTable{4, 5};      // table-only mode (TischModus 0)
inline constexpr CharField kLineSeatTable{4, 4};  // table-and-seat mode
inline constexpr CharField kLineSeat{8, 1};       // table-and-seat mode
inline constexpr CharField kLinePlu{9, 5};
inline constexpr CharField kLineQuantity{14, 5};
inline constexpr std::size_t kLineSignPos = 19;  // always '+'
inline constexpr char kLineSign = '+';
inline constexpr CharField kLineOne{20, 7};  // always the number 1
inline constexpr uint32_t kLineOneValue = 1;

// The fields of a booking line as numbers. `table` and `seat` as the mode splits characters
// 4 to 8; the seat is 0 in table-only mode.
struct BookingFields {
  uint32_t service = 0;
  uint32_t table = 0;
  uint32_t seat = 0;
  uint32_t plu = 0;
  uint32_t quantity = 0;
  bool operator==(const BookingFields&) const = default;
};

// The line of `fields` for TischModus `tischModus` (0: table only; any other value: table and
// seat). Each number is written as its last `count` digits, zero-padded on the left, so the
// line is always 26 characters; a caller keeps each value within its field.
std::string FormatBookingLine(const BookingFields& fields, uint8_t tischModus);

// The fields of a booking line, or nullopt for a text that is not one: 26 characters, digits
// in every number field, '+' at position 19 and the number 1 at 20-26.
std::optional<BookingFields> ParseBookingLine(std::string_view text, uint8_t tischModus);

// The characters of `field`; an empty text where the line ends before the field does.
constexpr std::string_view FieldText(std::string_view line, CharField field) {
  if (field.first == 0 || field.first > line.size()) return {};
  return line.substr(field.first - 1, field.count);
}

// The booking reply carries four fields of the line as packed BCD, lowest digit pair first.
// Each BCD byte takes two characters of its line field, counted from the field's end; the
// last byte of an odd-length field takes its single leading character. The service's
// hundreds digit (character 1), the quantity's ten-thousands digit (character 14) and
// characters 19 onward are not sent; a table-and-seat line is cut at the same positions.
struct LineToReply {
  CharField line;
  BcdField reply;
};
inline constexpr std::array<LineToReply, 4> kBookingReplyFromLine{{
    {kLineTable, kBookingTable},
    {kLineService, kBookingWaiter},
    {kLineQuantity, kBookingQuantity},
    {kLinePlu, kBookingPlu},
}};
static_assert(
    [] {
      for (const LineToReply& f : kBookingReplyFromLine)
        if (2 * f.reply.count > f.line.count + 1) return false;
      return true;
    }(),
    "every BCD byte of the booking reply takes characters of its line field");

// The characters of `field` that BCD byte `pair` (0: the lowest digit pair) takes; none for a
// pair beyond the field's start.
constexpr CharField PairChars(CharField field, std::size_t pair) {
  if (2 * pair >= field.count) return {field.first, 0};
  const std::size_t last = field.Last() - 2 * pair;
  const std::size_t first = last > field.first ? last - 1 : field.first;
  return {first, last - first + 1};
}

}  // namespace brixola::frames

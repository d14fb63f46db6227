// The booking line's writer and reader.
#include "frames/bookingfields.h"

namespace brixola::frames {

namespace {

// Writes the last `field.count` digits of `value` into `field`, zero-padded on the left.
void PutDigits(std::string& line, CharField field, uint32_t value) {
  // Fills from the right and drops digits that do not fit: 1234 in a three-character field becomes
  // "234".
  for (std::size_t pos = field.Last(); pos >= field.first; --pos, value /= 10)
    line[pos - 1] = static_cast<char>('0' + value % 10);
}

// The number in `field` when every character of it is a decimal digit.
std::optional<uint32_t> Digits(std::string_view line, CharField field) {
  const std::string_view text = FieldText(line, field);
  // FieldText returns fewer characters when the line ends inside the field, so a cut number is
  // refused rather than read as a smaller one.
  if (text.size() != field.count) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // The widest field of the line has 7 digits, so the value stays well within 32 bits.
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

}  // namespace

std::string FormatBookingLine(const BookingFields& fields, uint8_t tischModus) {
  std::string line(kBookingLineLength, '0');
  PutDigits(line, kLineService, fields.service);
  if (tischModus != 0) {
    // Table 12 with seat 3 gives "00123", the same characters as table 123 in table-only mode. The
    // line does not tell the modes apart, so ParseBookingLine needs the same `tischModus`.
    PutDigits(line, kLineSeatTable, fields.table);
    PutDigits(line, kLineSeat, fields.seat);
  } else {
    PutDigits(line, kLineTable, fields.table);
  }
  PutDigits(line, kLinePlu, fields.plu);
  PutDigits(line, kLineQuantity, fields.quantity);
  line[kLineSignPos - 1] = kLineSign;
  PutDigits(line, kLineOne, kLineOneValue);
  return line;
}

std::optional<BookingFields> ParseBookingLine(std::string_view text, uint8_t tischModus) {
  // The length is tested first, which keeps the access to the sign position within the text.
  if (text.size() != kBookingLineLength || text[kLineSignPos - 1] != kLineSign) return std::nullopt;
  // An empty optional also compares unequal to 1, so a non-digit in this field is refused too.
  if (Digits(text, kLineOne) != kLineOneValue) return std::nullopt;
  const bool seats = tischModus != 0;
  const auto service = Digits(text, kLineService);
  const auto table = Digits(text, seats ? kLineSeatTable : kLineTable);
  // Table-only mode supplies a present 0, not an empty optional, so the test for missing fields
  // below does not refuse the line.
  const auto seat = seats ? Digits(text, kLineSeat) : std::optional<uint32_t>(0);
  const auto plu = Digits(text, kLinePlu);
  const auto quantity = Digits(text, kLineQuantity);
  if (!service || !table || !seat || !plu || !quantity) return std::nullopt;
  return BookingFields{*service, *table, *seat, *plu, *quantity};
}

}  // namespace brixola::frames

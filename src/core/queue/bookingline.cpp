// The booking line.
#include "queue/bookingline.h"

#include <algorithm>

#include "support/utils.h"

namespace brixola {

namespace {
constexpr int64_t kMaxPluDigits5 = 99999;  // the line has five digits for the PLU

uint16_t Clamp16(int64_t value, int64_t lo, int64_t hi) {
  return static_cast<uint16_t>(std::clamp(value, lo, hi));
}

// The PLU as exactly five digits; values above 65535 are written as they are, not cut to
// 16 bits (70000 gives "70000").
std::string Plu5(int64_t plu) {
  std::string digits = std::to_string(plu);
  digits.insert(0, 5 - digits.size(), '0');
  return digits;
}
}  // namespace

std::optional<std::string> BookingLine(const BookingEntry& entry, uint8_t kassenTyp,
                                       uint8_t tischModus) {
  // No protocol for these registers: a notice instead of a booking.
  if (kassenTyp >= 3) return "Kasse nicht implementiert !";

  // Each value is held to its field's range, as the field itself does when it loses focus.
  const uint16_t service = Clamp16(entry.service, 1, 99);
  const uint16_t table = Clamp16(entry.table, 0, 9999);
  const uint16_t seat = Clamp16(entry.seat, 0, 9);
  const int64_t plu = std::clamp<int64_t>(entry.plu, 1, 999999);
  const uint16_t quantity = Clamp16(entry.quantity, 1, 99);
  if (plu > kMaxPluDigits5) return std::nullopt;

  std::string line = IntToStrZ(service, 3);
  if (tischModus != 0) {
    line += IntToStrZ(table, 4);
    line += std::to_string(seat);
  } else {
    line += IntToStrZ(table, 5);
  }
  line += Plu5(plu);
  line += IntToStrZ(quantity, 5);
  line += '+';
  line += IntToStrZ(1, 7);
  return line;
}

}  // namespace brixola

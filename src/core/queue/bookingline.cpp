// The booking line.
#include "queue/bookingline.h"

#include <algorithm>

#include "frames/bookingfields.h"

namespace brixola {

namespace {
constexpr int64_t kMaxPluDigits5 = 99999;  // the line has five digits for the PLU

uint32_t Clamp(int64_t value, int64_t lo, int64_t hi) {
  return static_cast<uint32_t>(std::clamp(value, lo, hi));
}
}  // namespace

std::optional<std::string> BookingLine(const BookingEntry& entry, uint8_t kassenTyp,
                                       uint8_t tischModus) {
  // No protocol for these registers: a notice instead of a booking.
  if (kassenTyp >= 3) return "Kasse nicht implementiert !";

  // Each value is held to its field's range, as the field itself does when it loses focus.
  // PLUs above 65535 keep their own five digits (70000 gives "70000").
  const int64_t plu = std::clamp<int64_t>(entry.plu, 1, 999999);
  if (plu > kMaxPluDigits5) return std::nullopt;
  const frames::BookingFields fields{Clamp(entry.service, 1, 99), Clamp(entry.table, 0, 9999),
                                     Clamp(entry.seat, 0, 9), static_cast<uint32_t>(plu),
                                     Clamp(entry.quantity, 1, 99)};
  return frames::FormatBookingLine(fields, tischModus);
}

}  // namespace brixola

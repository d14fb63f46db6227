// Booking entry: the 26-character booking line and the send queue. The register fetches the
// queue oldest first (line protocol: as a telegram text; block protocol: recoded into a
// reply block), so the fixed positions below are what the register reads.
//
//   1-3 service   4-8 table (4-7 table, 8 seat in table-and-seat mode)   9-13 PLU
//   14-18 quantity   19 "+"   20-26 "0000001"
#include <algorithm>
#include <string>
#include <utility>

#include "schankanlage.h"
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

Schankanlage::BookingResult Schankanlage::SendBtnClick(const BookingEntry& entry) {
  std::string line;
  BookingResult result = BookingResult::Queued;

  if (Konfig.KassenTyp >= 3) {
    // No protocol for these registers: a notice instead of a booking; the fields are not read.
    line = "Kasse nicht implementiert !";
    result = BookingResult::Notice;
  } else {
    // Each value is held to its field's range, as the field itself does when it loses focus.
    const uint16_t service = Clamp16(entry.service, 1, 99);
    const uint16_t tisch = Clamp16(entry.tisch, 0, 9999);
    const uint16_t platz = Clamp16(entry.platz, 0, 9);
    const int64_t plu = std::clamp<int64_t>(entry.plu, 1, 999999);
    const uint16_t anzahl = Clamp16(entry.anzahl, 1, 99);

    if (plu > kMaxPluDigits5) {
      AddMessage("PLU " + std::to_string(entry.plu) +
                 " hat mehr als 5 Stellen - Buchung nicht gesendet !");
      return BookingResult::Refused;
    }

    line = IntToStrZ(service, 3);
    if (Konfig.TischModus != 0) {
      line += IntToStrZ(tisch, 4);
      line += std::to_string(platz);
    } else {
      line += IntToStrZ(tisch, 5);
    }
    line += Plu5(plu);
    line += IntToStrZ(anzahl, 5);
    line += '+';
    line += IntToStrZ(1, 7);
  }

  queue_.Append(std::move(line));
  return result;
}

}  // namespace brixola

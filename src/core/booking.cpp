// "an Kasse Senden": the booking entry's line goes to the send queue.
#include <string>
#include <utility>

#include "schankanlage.h"

namespace brixola {

Schankanlage::BookingResult Schankanlage::SendBtnClick(const BookingEntry& entry) {
  std::optional<std::string> line = BookingLine(entry, Konfig.KassenTyp, Konfig.TischModus);
  if (!line) {
    AddMessage("PLU " + std::to_string(entry.plu) +
               " hat mehr als 5 Stellen - Buchung nicht gesendet !");
    return BookingResult::Refused;
  }
  queue_.Append(std::move(*line));
  return Konfig.KassenTyp >= 3 ? BookingResult::Notice : BookingResult::Queued;
}

}  // namespace brixola

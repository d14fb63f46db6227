// Booking entry: the 26-character booking line and the send queue.
#include "schankanlage.h"

namespace brixola {

Schankanlage::BookingResult Schankanlage::SendBtnClick(const BookingEntry& /*entry*/) {
  return BookingResult::Refused;
}

}  // namespace brixola

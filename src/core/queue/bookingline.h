// The booking entry and the 26-character booking line the register fetches from the send
// queue (line protocol: as a telegram text; block protocol: recoded into a reply block), so
// the fixed positions of frames/bookingfields.h are what the register reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brixola {

// The fields of the booking entry as numbers (a front end reads each field's text; what it
// does with a text that is no number is its own rule).
struct BookingEntry {
  int64_t service = 1;   // 1..99
  int64_t table = 0;     // 0..9999
  int64_t seat = 0;      // 0..9, used in table-and-seat mode
  int64_t plu = 1;       // 1..999999; above 99999 it cannot be written and is refused
  int64_t quantity = 1;  // 1..99
};

// What became of a booking entry: a booking line queued, the notice queued instead (register
// types 3 and up), or refused with a log line (nothing queued).
enum class BookingResult { Queued, Notice, Refused };

// The line for the send queue: the booking line, or for register types 3 and up the notice
// "Kasse nicht implementiert !" (the fields are not read). Each value is clamped to its
// field's range first; a PLU above 99999 cannot be written and gives no line.
std::optional<std::string> BookingLine(const BookingEntry& entry, uint8_t kassenTyp,
                                       uint8_t tischModus);

}  // namespace brixola

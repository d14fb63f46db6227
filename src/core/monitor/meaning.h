// What a telegram or a block means, in German like the program's log texts: the register's
// jobs and the simulator's replies and bookings, decoded from their fixed positions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brixola::monitor {

// A telegram text the register sent, read as the job interpreter of register type
// `kassenTyp` (0 or 1) reads it: "Bestellung Kellner 7 Artikel 42 Menge 3", "Datenanforderung",
// "Tisch 12 belegen, Kellner 5", "Kellnerstorno 7", ...
std::string JobMeaning(std::string_view text, uint8_t kassenTyp);

// A booking line the simulator sent, read in the table mode it was written in: "Buchung
// Kellner 5 Tisch 7 Artikel 42 Menge 1", in table-and-seat mode "... Tisch 7 Platz 3 ..."; a
// text that is not a booking line is a "Meldung".
std::string BookingMeaning(std::string_view line, uint8_t tischModus);

// A reply telegram the simulator sent: a cancellation reply or a waiter cancellation reply.
std::string ReplyMeaning(std::string_view text);

// The data of a request block (without its check byte): job code, length byte and fields.
std::string RequestBlockMeaning(std::string_view data);

// The data of a reply block the simulator sent (without its check byte); a booking reply's
// table field read in table mode `tischModus` (in table-and-seat mode its last digit is the
// seat).
std::string ReplyBlockMeaning(std::string_view data, uint8_t tischModus);

}  // namespace brixola::monitor

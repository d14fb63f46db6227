// The words of the monitor's rows, in German like the program's log texts, written from the
// fields the links put on their events: the register's jobs and request blocks, the
// simulator's replies, bookings and reply blocks. Nothing here reads a frame's bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "events/event.h"

namespace brixola::monitor {

// The job of a telegram the register sent, for register type `kassenTyp`: "Bestellung Kellner
// 7 Artikel 42 Menge 3", "Datenanforderung", "Tisch 12 belegen, Kellner 5", "Kellnerstorno 7",
// ... (the numbers as the job interpreter stores them).
std::string JobText(const Event& e, uint8_t kassenTyp);

// A telegram the simulator sent: a booking line (`booking`: "Buchung Kellner 5 Tisch 7 Artikel 42
// Menge 1", in table-and-seat mode "... Tisch 7 Platz 3 ..."), a cancellation reply or a waiter
// cancellation reply; any other text is a "Meldung".
std::string SentTelegramText(const Event& e);

// A request block: "Auftrag 4, Länge 20: Bezug Kellner 5 PLU 42 Menge 3".
std::string RequestBlockText(const Event& e);

// A reply block: "Antwort auf Auftrag 2, Länge 29, Folgenummer 0: Buchung Kellner 1 Tisch 345
// PLU 42 Menge 3".
std::string ReplyBlockText(const Event& e);

}  // namespace brixola::monitor

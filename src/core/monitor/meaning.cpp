/*
 * Turns the raw text of telegrams and the raw bytes of blocks into German phrases. Telegram texts
 * are cut by the small field readers below, which narrow the numbers before anything is decided on
 * them; blocks are read through ByteAt and GetBcd at the positions the frames headers name. The
 * first character or the job code then picks the phrase. The functions keep no state and can be
 * called in any order; the register type and the table mode come from the caller, because the same
 * bytes read differently under each.
 */
#include "monitor/meaning.h"

#include <optional>

#include "frames/blockfields.h"
#include "frames/bookingfields.h"
#include "lineproto/telegramfield.h"

namespace brixola::monitor {

namespace {

using frames::BcdField;
using frames::ByteAt;
using frames::GetBcd;

std::string Num(int64_t v) {
  return std::to_string(v);
}

// The fields as the job interpreter stores them: waiter and article in 16 bits, quantity in
// 8 bits, table in 32 bits signed.
uint16_t Waiter(std::string_view t) {
  return static_cast<uint16_t>(TelegramField(t, 2, 4));
}
uint16_t Article(std::string_view t) {
  // The narrowing is part of the reading: 70000 becomes 4464, and 65536 becomes 0, which
  // JobMeaning treats as a missing article.
  return static_cast<uint16_t>(TelegramField(t, 5, 9));
}
uint8_t Quantity(std::string_view t) {
  // Only the low 8 bits count: 300 becomes 44 and 256 becomes 0.
  return static_cast<uint8_t>(TelegramField(t, 11, 15));
}
int32_t Table(std::string_view t) {
  return TelegramField(t, 5, 9);
}
bool IsCancellation(std::string_view t) {
  // The minus sign is the tenth character. The size test comes first, so a shorter text counts as
  // an order and is never indexed past its end.
  return t.size() >= 10 && t[9] == '-';
}

std::string WaiterArticleQuantity(std::string_view t) {
  return "Kellner " + Num(Waiter(t)) + " Artikel " + Num(Article(t)) + " Menge " + Num(Quantity(t));
}

std::string WaiterCancellation(uint16_t w) {
  // Waiter 124 stands for all waiters in a waiter cancellation; elsewhere the number is printed as
  // it is.
  if (w == 124) return "alle Kellner";
  return Num(w);
}

}  // namespace

std::string JobMeaning(std::string_view text, uint8_t kassenTyp) {
  // Register type 1 knows the extra jobs L, C, D, H and W. For other types these cases break out
  // of the switch and end as "Unbekannter Job".
  const bool ventra = kassenTyp == 1;
  if (text.empty()) return "leere Meldung";
  switch (text[0]) {
    case '/':
      if (IsCancellation(text)) {
        // Tested on the narrowed numbers, and only for cancellations: an order with waiter or
        // article 0 gets no such note.
        if (Waiter(text) == 0 || Article(text) == 0)
          return "Storno " + WaiterArticleQuantity(text) + " (abgelehnt)";
        return "Storno " + WaiterArticleQuantity(text);
      }
      return "Bestellung " + WaiterArticleQuantity(text);
    case 'K':
      return "Datenanforderung";
    case 'L':
      if (ventra) return "Datenanforderung";
      break;
    case 'T': {
      uint16_t w = Waiter(text);
      std::string table = Num(Table(text));
      // Waiter 0 turns the job from occupying the table into freeing it.
      if (w == 0) return "Tisch " + table + " freigeben";
      return "Tisch " + table + " belegen, Kellner " + Num(w);
    }
    case 'Z': {
      uint16_t w = Waiter(text);
      if (w == 0) return "Kellnerstorno 0 (ohne Wirkung)";
      return "Kellnerstorno " + WaiterCancellation(w);
    }
    case 'C':
      if (ventra) return "Abfrage Kellnerdaten";
      break;
    case 'D':
      if (ventra) return "Abfrage alle Kellnerdaten";
      break;
    case 'H':
      if (ventra) return "Betriebsstelle";
      break;
    case 'W':
      if (ventra) return "Kellner an/abmeldung";
      break;
    default:
      break;
  }
  return "Unbekannter Job";
}

namespace {
// "Tisch 7" or, in table-and-seat mode, "Tisch 7 Platz 3".
std::string TableAndSeat(uint32_t table, uint32_t seat, uint8_t tischModus) {
  std::string text = "Tisch " + Num(table);
  if (tischModus != 0) text += " Platz " + Num(seat);
  return text;
}
}  // namespace

std::string BookingMeaning(std::string_view line, uint8_t tischModus) {
  // Empty when the line does not parse as a booking in this table mode; the text is then a plain
  // "Meldung".
  const std::optional<frames::BookingFields> f = frames::ParseBookingLine(line, tischModus);
  if (!f) return "Meldung";
  return "Buchung Kellner " + Num(f->service) + " " + TableAndSeat(f->table, f->seat, tischModus) +
         " Artikel " + Num(f->plu) + " Menge " + Num(f->quantity);
}

std::string ReplyMeaning(std::string_view text) {
  if (!text.empty() && text[0] == '/') {
    // A cancellation reply has no flag for refusal: quantity 0, after the cut to 8 bits, is what
    // marks it.
    if (Quantity(text) == 0)
      return "Antwort Storno abgelehnt, Kellner " + Num(Waiter(text)) + " Artikel " +
             Num(Article(text));
    return "Antwort Storno " + WaiterArticleQuantity(text);
  }
  if (!text.empty() && text[0] == 'Z')
    return "Antwort Kellnerstorno " + WaiterCancellation(Waiter(text));
  return "Meldung";
}

std::string RequestBlockMeaning(std::string_view data) {
  const uint8_t job = ByteAt(data, frames::kJobCodePos);
  std::string head = "Auftrag " + Num(job) + ", Länge " + Num(ByteAt(data, 2)) + ": ";
  switch (job) {
    case 2:
      return head + "Datenanforderung";
    case 3:
      return head + "Kurzanfrage";
    case 4: {
      uint32_t waiter = GetBcd(data, frames::kPostingWaiter);
      uint32_t q = GetBcd(data, frames::kPostingQuantity);
      uint32_t plu = GetBcd(data, frames::kPostingPlu);
      std::string fields = "Kellner " + Num(waiter) + " PLU " + Num(plu) + " Menge ";
      // The quantity field also carries the kind of posting. 1 to 100 is an order; above 1000 it
      // is a cancellation stored as 10000 minus the amount, so 9997 means 3 cancelled. What
      // remains, 0 and 101 to 1000, is shown as having no effect.
      if (q >= 1 && q <= 100) return head + "Bezug " + fields + Num(q);
      if (q > 1000) return head + "Storno " + fields + Num(static_cast<uint16_t>(10000 - q));
      return head + "Bezug " + fields + Num(q) + " (ohne Wirkung)";
    }
    case 5: {
      uint32_t waiter = GetBcd(data, frames::kTableWaiter);
      uint32_t table = GetBcd(data, frames::kTableNumber);
      // Any value but zero occupies the table.
      if (ByteAt(data, frames::kTableOccupyPos) != 0)
        return head + "Tisch " + Num(table) + " belegen, Kellner " + Num(waiter);
      return head + "Tisch " + Num(table) + " freigeben";
    }
    default:
      return head + "unbekannter Auftrag";
  }
}

std::string ReplyBlockMeaning(std::string_view data, uint8_t tischModus) {
  const uint8_t job = ByteAt(data, frames::kJobCodePos);
  std::string head = "Antwort auf Auftrag " + Num(job) + ", Länge " + Num(ByteAt(data, 2)) +
                     ", Folgenummer " + Num(ByteAt(data, 12));
  switch (job) {
    case 2: {
      // Characters 4 to 8 of the line: the table, or the table and its seat.
      const uint32_t field = GetBcd(data, frames::kBookingTable);
      // In mode 0 a field of 73 is table 73; in the other modes it splits into table 7 and seat 3.
      const std::string table = tischModus == 0 ? TableAndSeat(field, 0, 0)
                                                : TableAndSeat(field / 10, field % 10, tischModus);
      return head + ": Buchung Kellner " + Num(GetBcd(data, frames::kBookingWaiter)) + " " + table +
             " PLU " + Num(GetBcd(data, frames::kBookingPlu)) + " Menge " +
             Num(GetBcd(data, frames::kBookingQuantity));
    }
    case 4:
      // The waiter here is a BCD field, while the quantity behind it is a plain binary byte.
      return head + ": Kellner " + Num(GetBcd(data, BcdField{19, 1})) + " Menge " +
             Num(ByteAt(data, 20));
    default:
      return head;
  }
}

}  // namespace brixola::monitor

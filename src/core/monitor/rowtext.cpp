/*
 * Builds the German row texts from the fields of an Event, so that the bytes need not be decoded a
 * second time. Trace calls these functions and adds its own notes, such as the quoted wire text or
 * the check byte. The wording runs parallel to meaning.cpp, which gets its numbers from the bytes;
 * a change to one usually concerns the other. There is no state, and only the register type comes
 * from outside the event.
 */
#include "monitor/rowtext.h"

#include "support/utils.h"

namespace brixola::monitor {

namespace {

std::string Num(int64_t v) {
  return std::to_string(v);
}

// The numbers as the job interpreter stores them: waiter and article in 16 bits, quantity in
// 8 bits.
std::string WaiterArticleQuantity(const Event& e) {
  // The event's numbers may be wider than what the interpreter keeps, so they are cut here: a
  // quantity of 258 is shown as 2.
  return "Kellner " + Num(static_cast<uint16_t>(e.waiter)) + " Artikel " +
         Num(static_cast<uint16_t>(e.article)) + " Menge " + Num(static_cast<uint8_t>(e.quantity));
}

std::string WaiterCancellation(uint16_t w) {
  if (w == 124) return "alle Kellner";
  return Num(w);
}

// "Tisch 7" or, in table-and-seat mode, "Tisch 7 Platz 3".
std::string TableAndSeat(int64_t table, int64_t seat, uint8_t tischModus) {
  std::string text = "Tisch " + Num(table);
  // Mode 0 has no seats, so the seat is ignored there.
  if (tischModus != 0) text += " Platz " + Num(seat);
  return text;
}

}  // namespace

std::string JobText(const Event& e, uint8_t kassenTyp) {
  const bool ventra = kassenTyp == 1;
  // Cut before the comparisons below, so that a waiter of 65536 counts as 0, just as it is
  // printed.
  const auto waiter = static_cast<uint16_t>(e.waiter);
  switch (e.job) {
    case '/':
      // Only Posting::Cancellation changes the word; every other posting reads as an order.
      return (e.posting == Posting::Cancellation ? "Storno " : "Bestellung ") +
             WaiterArticleQuantity(e);
    case 'K':
      return "Datenanforderung";
    case 'L':
      if (ventra) return "Datenanforderung";
      break;
    case 'T':
      if (waiter == 0) return "Tisch " + Num(e.table) + " freigeben";
      return "Tisch " + Num(e.table) + " belegen, Kellner " + Num(waiter);
    case 'Z':
      if (waiter == 0) return "Kellnerstorno 0 (ohne Wirkung)";
      return "Kellnerstorno " + WaiterCancellation(waiter);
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

std::string SentTelegramText(const Event& e) {
  // Tested before the job, since the flag alone makes the event a booking. Its numbers are printed
  // uncut.
  if (e.booking) {
    return "Buchung Kellner " + Num(e.waiter) + " " + TableAndSeat(e.table, e.seat, e.tischModus) +
           " Artikel " + Num(e.article) + " Menge " + Num(e.quantity);
  }
  if (e.job == '/') {
    // Uses the same 8-bit cut as WaiterArticleQuantity, so an accepted reply never shows "Menge
    // 0".
    if (static_cast<uint8_t>(e.quantity) == 0)
      return "Antwort Storno abgelehnt, Kellner " + Num(static_cast<uint16_t>(e.waiter)) +
             " Artikel " + Num(static_cast<uint16_t>(e.article));
    return "Antwort Storno " + WaiterArticleQuantity(e);
  }
  if (e.job == 'Z')
    return "Antwort Kellnerstorno " + WaiterCancellation(static_cast<uint16_t>(e.waiter));
  return "Meldung";
}

std::string RequestBlockText(const Event& e) {
  // For blocks the job is a small number, not a letter as in JobText; Num widens it, so it prints
  // as digits.
  const std::string head = "Auftrag " + Num(e.job) + ", Länge " + Num(e.length) + ": ";
  switch (e.job) {
    case 2:
      return head + "Datenanforderung";
    case 3:
      return head + "Kurzanfrage";
    case 4: {
      const std::string fields =
          "Kellner " + Num(e.waiter) + " PLU " + Num(e.article) + " Menge " + Num(e.quantity);
      // The posting already says which case applies, so no quantity ranges are tested here as in
      // RequestBlockMeaning, and the quantity is printed as the event has it.
      switch (e.posting) {
        case Posting::Cancellation:
          return head + "Storno " + fields;
        case Posting::Ignored:
          return head + "Bezug " + fields + " (ohne Wirkung)";
        case Posting::Order:
        case Posting::None:
          break;
      }
      return head + "Bezug " + fields;
    }
    case 5:
      if (e.occupy) return head + "Tisch " + Num(e.table) + " belegen, Kellner " + Num(e.waiter);
      return head + "Tisch " + Num(e.table) + " freigeben";
    default:
      return head + "unbekannter Auftrag";
  }
}

std::string ReplyBlockText(const Event& e) {
  std::string head = "Antwort auf Auftrag " + Num(e.job) + ", Länge " + Num(e.length) +
                     ", Folgenummer " + Num(e.seq);
  switch (e.job) {
    case 2:
      return head + ": Buchung Kellner " + Num(e.waiter) + " " +
             TableAndSeat(e.table, e.seat, e.tischModus) + " PLU " + Num(e.article) + " Menge " +
             Num(e.quantity);
    case 4:
      return head + ": Kellner " + Num(e.waiter) + " Menge " + Num(e.quantity);
    // Replies to other jobs have no fields to show beyond the head.
    default:
      return head;
  }
}

}  // namespace brixola::monitor

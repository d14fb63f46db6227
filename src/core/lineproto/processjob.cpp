// Job interpreter of the line protocol: carries out one telegram that arrived with a good
// LRC. The first character names the job; the fields sit at fixed positions (see
// telegramfield.h). The jobs keep the ledger, answer with ACK, NAK or a reply telegram, and
// hand the queued bookings to the register when it asks for data.
//
// Numbers the ledger cannot hold: every decision on the wire (the checks for waiter 0 and
// article 0, NAK, the reply texts) is made on the values as the register's layout stores them
// (waiter and article in 16 bits, quantity in 8 bits), but the ledger gets the numbers as read
// from the field. The ledger refuses what it has no cell for, with a log line, so article
// 65537 never lands on article 1 and quantity 256 never becomes 0.
#include <cstdio>
#include <string>
#include <string_view>

#include "lineproto/linelink.h"
#include "lineproto/telegramfield.h"
#include "seriallink/controlbytes.h"
#include "support/utils.h"

namespace brixola {

namespace {

// The fields of an order or cancellation, as read (full) and as stored for the wire.
struct Posting {
  int32_t waiter;    // positions 2-4
  int32_t article;   // positions 5-9
  int32_t quantity;  // positions 11-15
  uint16_t waiter16() const { return static_cast<uint16_t>(waiter); }
  uint16_t article16() const { return static_cast<uint16_t>(article); }
  uint8_t quantity8() const { return static_cast<uint8_t>(quantity); }
};

// A field as the register sent it, for a log line (wire bytes decoded as Windows-1252).
std::string Text(std::string_view text, std::size_t first, std::size_t last) {
  return WireToUtf8(TelegramText(text, first, last));
}

// " : Kellner 007, Artikel 00042, -00003 Stück", the fields quoted as the register sent them.
std::string PostingText(std::string_view text) {
  return " : Kellner " + Text(text, 2, 4) + ", Artikel " + Text(text, 5, 9) + ", " +
         Text(text, 10, 15) + " Stück";
}

// "/%.3d%.5d-%.5d": the cancellation reply.
std::string CancelReply(uint16_t waiter, uint16_t article, uint8_t quantity) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "/%.3d%.5d-%.5d", waiter, article, quantity);
  return buf;
}

// "Z%.3d00000-00000": the waiter cancellation reply.
std::string WaiterCancelReply(uint16_t waiter) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "Z%.3d00000-00000", waiter);
  return buf;
}

}  // namespace

void LineLink::UnknownJob(const std::string& text) {
  parts_.log.AddMessage("Unbekannter Job : " + WireToUtf8(text));
}

// Job "/": an order, or a cancellation when position 10 holds "-".
void LineLink::OrderOrCancel(const std::string& text) {
  const Posting p{TelegramField(text, 2, 4), TelegramField(text, 5, 9),
                  TelegramField(text, 11, 15)};
  const bool cancel = text.size() >= 10 && text[9] == '-';

  if (!cancel) {
    if (p.waiter16() != 0 && p.article16() != 0)
      parts_.belegung.AddQuantity(p.waiter, p.article, p.quantity);
    parts_.port.WriteByte(ACK);  // also when waiter or article is 0
    parts_.log.AddMessage("Bestellung" + PostingText(text));
    return;
  }

  if (p.waiter16() == 0 || p.article16() == 0) {
    parts_.port.WriteByte(NAK);
    return;
  }
  // A cancellation the ledger refuses (more than ordered, or numbers without a cell) is
  // answered with the quantity 0. The ledger changes before the reply goes out; the reply's
  // outcome changes nothing.
  if (parts_.belegung.TakeQuantity(p.waiter, p.article, p.quantity)) {
    parts_.log.AddMessage("Storno" + PostingText(text));
    SendTelegram(CancelReply(p.waiter16(), p.article16(), p.quantity8()));
  } else {
    parts_.log.AddMessage("Storno ERROR" + PostingText(text));
    SendTelegram(CancelReply(p.waiter16(), p.article16(), 0));
  }
}

// Jobs "K" and "L": the register fetches the oldest queued booking.
void LineLink::DataRequest() {
  if (parts_.queue.Empty()) {
    parts_.port.WriteByte(ACK);
    return;
  }
  const uint64_t booking = parts_.queue.FrontId();
  // The booking is wanted as long as it is first: a data request nested in this wait may
  // deliver it, and confirming the settings empties the queue.
  auto first = [this, booking] {
    return !parts_.queue.Empty() && parts_.queue.FrontId() == booking;
  };
  if (!SendTelegram(parts_.queue.Front(), first)) return;  // stays first for the next request
  // The queue may have changed during the wait: a nested data request may have delivered
  // this booking and removed it, or confirming the settings emptied the queue. Only the line
  // that was delivered leaves the queue, never one the register has not seen.
  if (!parts_.queue.Empty() && parts_.queue.FrontId() == booking) parts_.queue.RemoveFirst();
}

// Job "T": a table occupied (waiter not 0) or freed (waiter 0). Register type 0 keeps it in
// the open-tables register; register type 1 only logs it.
void LineLink::TableJob(const std::string& text, bool keepTables) {
  const int32_t waiter = TelegramField(text, 2, 4);
  const bool freed = static_cast<uint16_t>(waiter) == 0;
  if (freed) {
    parts_.log.AddMessage("Tisch Abmelden : Tisch " + Text(text, 5, 9) + " - " + WireToUtf8(text));
  } else {
    parts_.log.AddMessage("Tisch Anmelden : Kellner " + Text(text, 2, 4) + ", Tisch " +
                          Text(text, 5, 9) + " - " + WireToUtf8(text));
  }
  if (keepTables) {
    const int32_t table = TelegramField(text, 5, 9);
    if (freed) {
      parts_.belegung.SetTable(table, 0, 0);
    } else if (waiter >= 1 && waiter <= Ledger::kWaiters) {
      parts_.belegung.SetTable(table, static_cast<uint8_t>(waiter), 1);
    } else {
      // A waiter the table register cannot hold is not cut to 8 bits (that would store
      // another waiter, or free the table).
      parts_.log.AddMessage("Kellner " + std::to_string(waiter) +
                            " nicht im Bereich 1 bis 255 - Tisch " + std::to_string(table) +
                            " nicht belegt !");
    }
  }
  parts_.port.WriteByte(ACK);
}

// Job "Z": cancel everything one waiter ordered, or all waiters (124).
void LineLink::WaiterCancel(const std::string& text) {
  const int32_t waiter = TelegramField(text, 2, 4);
  const uint16_t waiter16 = static_cast<uint16_t>(waiter);
  if (waiter16 == 124) {
    parts_.belegung.ClearQuantities();
    parts_.log.AddMessage("Storno : ALLE Kellner ");
    SendTelegram("Z12400000-00000");
  } else if (waiter16 != 0) {
    parts_.belegung.ClearWaiter(waiter);
    char buf[40];
    std::snprintf(buf, sizeof buf, "Storno : Kellner %.3d", waiter16);
    parts_.log.AddMessage(buf);
    SendTelegram(WaiterCancelReply(waiter16));
  }
  // Waiter 0: nothing at all.
}

void LineLink::ProcessJob(const std::string& telegram) {
  const uint8_t type = parts_.konfig.KassenTyp;
  if (type > 1) return;
  const bool type1 = type == 1;
  // Own copy, whatever nested jobs do: the caller's text may change while a reply waits.
  const std::string text = telegram;  // NOLINT(performance-unnecessary-copy-initialization)

  if (text.empty()) {
    parts_.log.AddMessage("STX ETX empfangen (leere Meldung) !");
    return;
  }
  switch (text[0]) {
    case '/':
      OrderOrCancel(text);
      break;
    case 'C':
      if (type1) {
        parts_.log.AddMessage("Abfrage Kellnerdaten !");
      } else {
        UnknownJob(text);
      }
      break;
    case 'D':
      if (type1) {
        parts_.log.AddMessage("Abfrage alle Kellnerdaten !");
      } else {
        UnknownJob(text);
      }
      break;
    case 'H':
      if (type1) {
        parts_.port.WriteByte(ACK);
        parts_.log.AddMessage("Betriebsstelle !");
      } else {
        UnknownJob(text);
      }
      break;
    case 'K':
      DataRequest();
      break;
    case 'L':
      if (type1) {
        DataRequest();
      } else {
        UnknownJob(text);
      }
      break;
    case 'T':
      TableJob(text, !type1);
      break;
    case 'W':
      if (type1) {
        parts_.port.WriteByte(ACK);
        parts_.log.AddMessage("Kellner an/abmeldung !");
      } else {
        UnknownJob(text);
      }
      break;
    case 'Z':
      WaiterCancel(text);
      break;
    default:
      UnknownJob(text);
      break;
  }
}

}  // namespace brixola

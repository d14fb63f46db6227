// Job interpreter of the line protocol: carries out one telegram that arrived with a good
// LRC. The first character names the job; the fields sit at fixed positions (see
// telegramfield.h). The jobs keep the ledger, answer with ACK, NAK or a reply telegram, and
// hand the queued bookings to the register when it asks for data.
//
// Numbers the ledger cannot hold: every decision on the wire (the checks for waiter 0 and
// article 0, NAK, the reply texts) is made on the values as the register's layout stores them
// (waiter and article in 16 bits, quantity in 8 bits), but the ledger gets the numbers as read
// from the field. The ledger refuses what it has no cell for (the event says so, and the log
// shows it), so article 65537 never lands on article 1 and quantity 256 never becomes 0.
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
struct PostingFields {
  int32_t waiter;    // positions 2-4
  int32_t article;   // positions 5-9
  int32_t quantity;  // positions 11-15
  uint16_t waiter16() const { return static_cast<uint16_t>(waiter); }
  uint16_t article16() const { return static_cast<uint16_t>(article); }
  uint8_t quantity8() const { return static_cast<uint8_t>(quantity); }
};

// An event of a posting job with its fields as read and the telegram.
Event PostingEvent(EventKind kind, const std::string& text, Refusal refusal = Refusal::None) {
  Event e = MakeEvent(kind);
  ReadTelegramFields(e, text);
  e.text = text;
  e.refusal = refusal;
  return e;
}

// The refusal of a ledger result other than Ok.
Refusal RefusalOf(LedgerResult result) {
  switch (result) {
    case LedgerResult::OutOfRange:
      return Refusal::OutOfRange;
    case LedgerResult::Saturated:
      return Refusal::Saturated;
    case LedgerResult::Refused:
      return Refusal::Ledger;
    case LedgerResult::Ok:
      break;
  }
  return Refusal::None;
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
  Event e = MakeEvent(EventKind::JobUnknown);
  ReadTelegramFields(e, text);
  e.text = text;
  Emit(std::move(e));
}

// Job "/": an order, or a cancellation when position 10 holds "-".
void LineLink::OrderOrCancel(const std::string& text) {
  const PostingFields p{TelegramField(text, 2, 4), TelegramField(text, 5, 9),
                        TelegramField(text, 11, 15)};
  const bool cancel = text.size() >= 10 && text[9] == '-';

  if (!cancel) {
    const LedgerResult booked = p.waiter16() == 0 || p.article16() == 0
                                    ? LedgerResult::Refused
                                    : parts_.ledger.AddQuantity(p.waiter, p.article, p.quantity);
    if (booked == LedgerResult::Ok) {
      Emit(PostingEvent(EventKind::OrderBooked, text));
    } else {
      Emit(PostingEvent(EventKind::OrderRefused, text,
                        booked == LedgerResult::Refused ? Refusal::Numbers : RefusalOf(booked)));
    }
    Reply(ACK);  // also when the ledger refused it
    return;
  }

  if (p.waiter16() == 0 || p.article16() == 0) {
    Emit(PostingEvent(EventKind::CancellationRefused, text, Refusal::Numbers));
    Reply(NAK);
    return;
  }
  // A cancellation the ledger refuses (more than ordered, or numbers without a cell) is
  // answered with the quantity 0. The ledger changes before the reply goes out; the reply's
  // outcome changes nothing.
  const LedgerResult taken = parts_.ledger.TakeQuantity(p.waiter, p.article, p.quantity);
  if (taken == LedgerResult::Ok) {
    Emit(PostingEvent(EventKind::CancellationTaken, text));
    SendTelegram(CancelReply(p.waiter16(), p.article16(), p.quantity8()));
  } else {
    Emit(PostingEvent(EventKind::CancellationRefused, text, RefusalOf(taken)));
    SendTelegram(CancelReply(p.waiter16(), p.article16(), 0));
  }
}

// Jobs "K" and "L": the register fetches the oldest queued booking.
void LineLink::DataRequest() {
  if (parts_.queue.Empty()) {
    Reply(ACK);
    return;
  }
  const uint64_t booking = parts_.queue.FrontId();
  // The booking is wanted as long as it is first: a data request nested in this wait may
  // deliver it, and confirming the settings empties the queue.
  auto first = [this, booking] {
    return !parts_.queue.Empty() && parts_.queue.FrontId() == booking;
  };
  const std::string line = parts_.queue.Front();
  if (!SendTelegram(line, first, Role::Booking)) {
    // It stays first for the next request, unless a nested request delivered it meanwhile.
    if (first()) {
      Event e = MakeEvent(EventKind::BookingGivenUp);
      e.text = line;
      Emit(std::move(e));
    }
    return;
  }
  // The queue may have changed during the wait: a nested data request may have delivered
  // this booking and removed it, or confirming the settings emptied the queue. Only the line
  // that was delivered leaves the queue, never one the register has not seen.
  if (first()) {
    Event e = MakeEvent(EventKind::BookingDelivered);
    e.text = line;
    Emit(std::move(e));
    parts_.queue.RemoveFirst();
  }
}

// Job "T": a table occupied (waiter not 0) or freed (waiter 0). Register type 0 keeps it in
// the open-tables register; register type 1 only logs it.
void LineLink::TableJob(const std::string& text, bool keepTables) {
  const int32_t waiter = TelegramField(text, 2, 4);
  const int32_t table = TelegramField(text, 5, 9);
  const bool freed = static_cast<uint16_t>(waiter) == 0;
  const bool held = waiter >= 1 && waiter <= Ledger::kWaiters;
  // A waiter the table register cannot hold is not cut to 8 bits (that would store another
  // waiter, or free the table): the table is refused, and so is a table it has no entry for.
  LedgerResult result = LedgerResult::Ok;
  if (keepTables && freed) {
    result = parts_.ledger.SetTable(table, 0, 0);
  } else if (keepTables && held) {
    result = parts_.ledger.SetTable(table, static_cast<uint8_t>(waiter), 1);
  }
  Event e = MakeEvent(!keepTables                  ? EventKind::JobNoted
                      : result != LedgerResult::Ok ? EventKind::TableRefused
                      : freed                      ? EventKind::TableFreed
                      : held                       ? EventKind::TableOccupied
                                                   : EventKind::TableRefused);
  ReadTelegramFields(e, text);
  e.text = text;
  if (e.kind == EventKind::TableRefused)
    e.refusal = result != LedgerResult::Ok ? Refusal::OutOfRange : Refusal::Numbers;
  Emit(std::move(e));
  Reply(ACK);
}

// Job "Z": cancel everything one waiter ordered, or all waiters (124).
void LineLink::WaiterCancel(const std::string& text) {
  const int32_t waiter = TelegramField(text, 2, 4);
  const uint16_t waiter16 = static_cast<uint16_t>(waiter);
  Event e = MakeEvent(EventKind::WaiterCancelled);
  ReadTelegramFields(e, text);
  e.waiter = waiter16;
  e.text = text;
  if (waiter16 == 124) {
    parts_.ledger.ClearQuantities();
    Emit(std::move(e));
    SendTelegram("Z12400000-00000");
  } else if (waiter16 != 0) {
    if (parts_.ledger.ClearWaiter(waiter) != LedgerResult::Ok) {
      // A waiter outside 1..255: nothing removed; the reply goes out all the same.
      e.kind = EventKind::CancellationRefused;
      e.refusal = Refusal::OutOfRange;
      e.waiter = waiter;
    }
    Emit(std::move(e));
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
    Event e = MakeEvent(EventKind::TelegramRefused);
    e.refusal = Refusal::Empty;
    Emit(std::move(e));
    return;
  }
  // A job of register type 1 that is only logged; some are acknowledged.
  auto noted = [this, &text](bool ack) {
    Event e = MakeEvent(EventKind::JobNoted);
    ReadTelegramFields(e, text);
    e.text = text;
    Emit(std::move(e));
    if (ack) Reply(ACK);
  };
  switch (text[0]) {
    case '/':
      OrderOrCancel(text);
      break;
    case 'C':
    case 'D':
      if (type1) {
        noted(false);
      } else {
        UnknownJob(text);
      }
      break;
    case 'H':
      if (type1) {
        noted(true);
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
        noted(true);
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

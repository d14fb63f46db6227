/*
 * Turns one event of the two register links into German log lines, from none to several. LogEvent
 * is the entry point: it branches on the event's kind, then on refusal, job letter or the block
 * flag, and has the local helpers build the text. Two kinds of value meet in the lines: register
 * text, quoted as it came, and numbers already read from it, printed as integers. Nothing is kept
 * between calls, so only the order of the AddMessage calls within one event matters. The event is
 * read, never changed.
 */
#include "log/eventlog.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "ledger/tablesandquantities.h"
#include "support/utils.h"

namespace brixola {

namespace {

// " : Kellner 007, Artikel 00042, -00003 Stück", the fields quoted as the register sent them.
std::string PostingText(const Event& e) {
  // Quoting shows what the numbers hide: an article field "ABCDE" is no number and reads as 1, but
  // the line still says ABCDE.
  return " : Kellner " + WireToUtf8(e.fields.waiter) + ", Artikel " + WireToUtf8(e.fields.number) +
         ", " + WireToUtf8(e.fields.signedQuantity) + " Stück";
}

// "Tisch Anmelden : Kellner 005, Tisch 00012 - T00500012" or "Tisch Abmelden : ...".
std::string TableJobText(const Event& e) {
  // The same 16-bit test by which TableJob decides that a table is freed, so the line names the
  // action the job took. A waiter field of "000" frees; three blanks read as 1, so that telegram
  // is logged as occupying, with the blanks quoted.
  if (static_cast<uint16_t>(e.waiter) == 0) {
    return "Tisch Abmelden : Tisch " + WireToUtf8(e.fields.number) + " - " + WireToUtf8(e.text);
  }
  return "Tisch Anmelden : Kellner " + WireToUtf8(e.fields.waiter) + ", Tisch " +
         WireToUtf8(e.fields.number) + " - " + WireToUtf8(e.text);
}

// "Kellner 7, Artikel 42": the numbers the ledger had no cell for, as read.
std::string Numbers(const Event& e) {
  // Takes the full 32-bit values, so an article field of 65537 appears as 65537 and not as the 1
  // that its low 16 bits would give.
  return "Kellner " + std::to_string(e.waiter) + ", Artikel " + std::to_string(e.article);
}

// "Storno : Kellner 007" or "Storno : ALLE Kellner ".
std::string WaiterCancellationText(uint16_t waiter) {
  // 124 is the number with which job "Z" addresses all waiters, so it must be caught before the
  // number is formatted. Other values get at least three digits: 7 becomes 007, and a five-digit
  // value is printed whole and still fits the buffer.
  if (waiter == 124) return "Storno : ALLE Kellner ";
  char buf[40];
  std::snprintf(buf, sizeof buf, "Storno : Kellner %.3d", static_cast<int>(waiter));
  return buf;
}

// The block link's table line: "Tisch Belegen -> S: 5 Tisch: 12" or "Tisch Freigeben -> ...".
std::string BlockTableText(const Event& e) {
  // The block link carries its own occupy flag; a waiter of 0 does not decide here, unlike in
  // TableJobText.
  if (e.occupy) {
    return "Tisch Belegen -> S: " + std::to_string(e.waiter) + " Tisch: " + std::to_string(e.table);
  }
  return "Tisch Freigeben -> Tisch: " + std::to_string(e.table);
}

std::string Quoted(std::string_view text) {
  return "Telegramm " + QuotedWire(text);
}

// The second half of an injected fault's line: what it did.
std::string FaultWhat(const Event& e) {
  switch (e.target) {
    case FaultTarget::Poll:
      return "ENQ nicht beantwortet";
    case FaultTarget::Telegram:
      // The parentheses are needed: + binds tighter than ?:, so without them the whole
      // concatenation would become the condition.
      return Quoted(e.text) +
             (e.fault == Fault::Nak ? " mit NAK beantwortet" : " nicht beantwortet");
    case FaultTarget::SentTelegram:
      return Quoted(e.text) + " mit falschem LRC gesendet";
    case FaultTarget::RequestBlock:
      return "Anforderungsblock mit NAK beantwortet";
    case FaultTarget::ReceiveExchange:
      return "Empfangsaustausch (EOT '1' ENQ) nicht beantwortet";
    case FaultTarget::SendExchange:
      return "Sendeaustausch (EOT '0' ENQ) nicht beantwortet";
    case FaultTarget::ReplyBlock:
      return "Block mit falscher Prüfsumme gesendet";
    // Here count is a time in milliseconds; in the delay events below it is a number of answers.
    case FaultTarget::Answer:
      return "Antwort um " + std::to_string(e.count) + " ms verzögert";
  }
  return {};
}

void InvalidBytesLines(const Event& e, MessageLog& log) {
  log.AddMessage(e.inside ? "Ungültige Zeichen in Datenstrom :"
                          : "Ungültige Zeichen ausserhalb Datenstrom :");
  std::string line;
  for (char c : e.bytes) {
    line += BytesToHex(std::string_view(&c, 1), 1);
    line += ' ';
    if (line.size() > 100) {  // 34 bytes: 102 characters, ending in a blank
      log.AddMessage(line);
      line.clear();
    }
  }
  // The rest after the last full line. 40 bytes give the heading, a line of 34 and a line of 6;
  // exactly 34 bytes leave nothing over, and the check prevents an empty log line.
  if (!line.empty()) log.AddMessage(line);
}

// "S: 5 PLU: 42": who and what of a block posting.
std::string BlockWho(const Event& e) {
  return "S: " + std::to_string(e.waiter) + " PLU: " + std::to_string(e.article);
}

}  // namespace

void LogEvent(const Event& e, MessageLog& log) {
  switch (e.kind) {
    case EventKind::TelegramRefused:
      if (e.faulted) return;  // the fault's own line tells what happened
      switch (e.refusal) {
        case Refusal::BadLrc:
          log.AddMessage("LRC falsch");
          return;
        case Refusal::Overflow:
          log.AddMessage("Zeilenüberlauf in Datenstrom !");
          return;
        case Refusal::Empty:
          log.AddMessage("STX ETX empfangen (leere Meldung) !");
          return;
        case Refusal::None:
        case Refusal::Numbers:
        case Refusal::Ledger:
        case Refusal::OutOfRange:
        case Refusal::Saturated:
          return;
      }
      return;
    case EventKind::AnswerReceived:
      // SendTelegram counts its attempts from 1, which leaves 0 free to mean that no telegram was
      // waiting.
      if (e.block || e.attempt == 0) return;  // none waited for it
      if (e.answer == Answer::Ack) {
        log.AddMessage("Meldung abgesetzt \"" + WireToUtf8(e.text) + "\"");
      } else {
        log.AddMessage("NAK erhalten, Sendeversuch" +
                       FormatNum(static_cast<uint32_t>(e.attempt), 0));
      }
      return;
    case EventKind::AttemptTimedOut:
      log.AddMessage("Timeout Antwort, Sendeversuch " +
                     FormatNum(static_cast<uint32_t>(e.attempt), 0));
      return;
    // On the line protocol this event adds nothing: the attempts that failed have already left
    // their own timeout or NAK lines.
    case EventKind::BookingGivenUp:
      if (e.block) {
        log.AddMessage("Buchung nicht bestätigt - bleibt im Sendebuffer : \"" + e.text + "\"");
      }
      return;
    // Comes from a send that found eight others still waiting. It never reached the port, so no
    // attempt lines follow for this telegram.
    case EventKind::SendRefused:
      log.AddMessage("Meldung \"" + WireToUtf8(e.text) +
                     "\" nicht gesendet : zu viele verschachtelte Sendungen !");
      return;
    case EventKind::OrderBooked:
      if (e.block) {
        log.AddMessage("Debit Bezug -> " + BlockWho(e) + " Anz: " + std::to_string(e.quantity));
      } else {
        log.AddMessage("Bestellung" + PostingText(e));
      }
      return;
    // The order line at the end is written whatever the refusal, after an explaining line if there
    // is one. Waiter 0 or article 0 arrives as Numbers and gives the order line alone, worded as
    // for a booked order; the register gets ACK in both cases.
    case EventKind::OrderRefused:
      if (e.refusal == Refusal::OutOfRange) {
        log.AddMessage("Bestellung nicht gebucht : " + Numbers(e) + ", Menge " +
                       std::to_string(e.quantity) + " außerhalb des Bereichs !");
      } else if (e.refusal == Refusal::Saturated) {
        log.AddMessage("Bestellmenge über 255 : " + Numbers(e) + " auf 255 begrenzt !");
      }
      log.AddMessage("Bestellung" + PostingText(e));
      return;
    case EventKind::CancellationTaken:
      if (e.block) {
        log.AddMessage("Storno -> " + BlockWho(e) + " Anz: " + std::to_string(e.quantity));
      } else {
        log.AddMessage("Storno" + PostingText(e));
      }
      return;
    case EventKind::CancellationRefused:
      // Job "Z" shares this kind with the cancellation of a single article but has no article or
      // quantity to quote, so it must branch off first.
      if (e.job == 'Z') {
        log.AddMessage("Kellner " + std::to_string(e.waiter) +
                       " nicht im Bereich 1 bis 255 - ignoriert !");
        // The cast gives the waiter number that the reply telegram carries. A field "-99" is
        // reported above as -99, and here as 65437, just as in the reply.
        log.AddMessage(WaiterCancellationText(static_cast<uint16_t>(e.waiter)));
        return;
      }
      if (e.refusal == Refusal::OutOfRange) {
        log.AddMessage("Storno nicht gebucht : " + Numbers(e) + ", Menge " +
                       std::to_string(e.quantity) + " außerhalb des Bereichs !");
      }
      // A cancellation with waiter 0 or article 0 (Numbers, answered with NAK) writes no line at
      // all; one that is out of range writes two.
      if (e.refusal == Refusal::Ledger || e.refusal == Refusal::OutOfRange)
        log.AddMessage("Storno ERROR" + PostingText(e));
      return;
    case EventKind::WaiterCancelled:
      log.AddMessage(WaiterCancellationText(static_cast<uint16_t>(e.waiter)));
      return;
    case EventKind::TableOccupied:
    case EventKind::TableFreed:
      log.AddMessage(e.block ? BlockTableText(e) : TableJobText(e));
      return;
    case EventKind::TableRefused:
      // OutOfRange means the ledger refused the table number. The two links differ in order: the
      // block link puts the range line before the job line, the line protocol after it.
      if (e.refusal == Refusal::OutOfRange) {
        if (e.block) {
          log.AddMessage(TableOutOfRangeText(e.table));
          log.AddMessage(BlockTableText(e));
        } else {
          log.AddMessage(TableJobText(e));
          log.AddMessage(TableOutOfRangeText(e.table));
        }
        return;
      }
      // What remains is a waiter the table register cannot hold. For "T30000012" the job never
      // asks the ledger, and the second line names waiter 300 and table 12.
      log.AddMessage(TableJobText(e));
      log.AddMessage("Kellner " + std::to_string(e.waiter) +
                     " nicht im Bereich 1 bis 255 - Tisch " + std::to_string(e.table) +
                     " nicht belegt !");
      return;
    case EventKind::JobNoted:
      switch (e.job) {
        case 'C':
          log.AddMessage("Abfrage Kellnerdaten !");
          return;
        case 'D':
          log.AddMessage("Abfrage alle Kellnerdaten !");
          return;
        case 'H':
          log.AddMessage("Betriebsstelle !");
          return;
        case 'W':
          log.AddMessage("Kellner an/abmeldung !");
          return;
        // Register type 1 keeps no tables, but its table jobs are worded like those of type 0.
        case 'T':
          log.AddMessage(TableJobText(e));
          return;
        default:
          return;
      }
    case EventKind::JobUnknown:
      log.AddMessage("Unbekannter Job : " + WireToUtf8(e.text));
      return;
    case EventKind::RequestBlockReceived:
      if (e.check == BlockCheck::TooLong)
        log.AddMessage("Block länger als 200 Bytes - abgewiesen !");
      return;
    case EventKind::InvalidBytes:
      if (e.count > 0) InvalidBytesLines(e, log);  // the tick's report, not a run of it
      return;
    case EventKind::FaultInjected:
      log.AddMessage(FaultLogLine(e.fault, FaultWhat(e)));
      return;
    case EventKind::DelayFull:
      log.AddMessage(FaultLogLine(Fault::Delay, std::to_string(e.count) +
                                                    " Antworten zurückgehalten - weitere "
                                                    "Antworten werden verworfen"));
      return;
    case EventKind::DelayDropped:
      log.AddMessage(FaultLogLine(Fault::Delay, std::to_string(e.count) + " Antworten verworfen"));
      return;
    case EventKind::DelayCleared:
      // The singular is for exactly 1; 0 takes the plural. The answers sent and those dropped are
      // separate counts, so 1 and 2 read "1 zurückgehaltene Antwort gesendet, 2 verworfen".
      log.AddMessage(
          FaultLogLine(Fault::Delay, std::to_string(e.count) +
                                         (e.count == 1 ? " zurückgehaltene Antwort gesendet, "
                                                       : " zurückgehaltene Antworten gesendet, ") +
                                         std::to_string(e.dropped) + " verworfen"));
      return;
    case EventKind::RepeatWhileHeld:
      log.AddMessage(
          FaultLogLine(Fault::Delay,
                       "Telegramm \"" + WireToUtf8(e.text) +
                           "\" wiederholt - Antwort noch zurückgehalten, nicht erneut ausgeführt"));
      return;
    // Kinds without a log line, named one by one instead of under a default, so that a compiler
    // that checks switches over enums can point out a new kind. A telegram sent is silent here
    // because its line comes with the outcome: ACK, NAK or timeout.
    case EventKind::PollAnswered:
    case EventKind::TelegramAccepted:
    case EventKind::ReplySent:
    case EventKind::ReplyRepeated:
    case EventKind::BookingSent:
    case EventKind::BookingRepeated:
    case EventKind::BookingDelivered:
    case EventKind::ExchangeOpened:
    case EventKind::ExchangeCompleted:
    case EventKind::ExchangeAbandoned:
    case EventKind::ExchangeLeftOpen:
    case EventKind::ReplyBlockSent:
    case EventKind::ReplyBlockRepeated:
    case EventKind::InputDiscarded:
    case EventKind::PortOpened:
    case EventKind::PortClosed:
    case EventKind::PortLost:
    case EventKind::PortRetrying:
    case EventKind::PortReopened:
    case EventKind::RegisterTypeChanged:
    case EventKind::PortConnected:
    case EventKind::HeldAnswerSent:
    case EventKind::FrameUnfinished:
    case EventKind::HoldStarted:
    case EventKind::HoldEnded:
      return;
  }
}

}  // namespace brixola

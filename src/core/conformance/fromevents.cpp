// Events as observations.
#include "conformance/fromevents.h"

#include <string>

#include "support/utils.h"

namespace brixola::conformance {

namespace {

std::string Quoted(const std::string& wire) {
  return QuotedWire(wire);
}

// The job of a line telegram by its first character, as the job interpreter tells them
// apart: "/" is an order unless it is a cancellation.
Job LineJob(const Event& e) {
  switch (e.job) {
    case '/':
      return e.posting == Posting::Cancellation ? Job::Cancel : Job::Order;
    case 'K':
      return Job::Fetch;
    case 'T':
      return Job::Table;
    case 'Z':
      return Job::WaiterCancel;
    default:
      return Job::Other;
  }
}

// The job code of a request block: 2 booking request, 3 short, 4 posting, 5 table.
Job BlockJob(uint8_t code) {
  switch (code) {
    case 2:
      return Job::Fetch;
    case 3:
      return Job::Short;
    case 4:
      return Job::Posting;
    case 5:
      return Job::Table;
    default:
      return Job::Other;
  }
}

std::string Fields(const Observation& o) {
  return "Kellner " + std::to_string(o.waiter) + " Artikel " + std::to_string(o.article) +
         " Menge " + std::to_string(o.quantity);
}

}  // namespace

std::optional<Observation> ObservationOf(const Event& e) {
  Observation o;
  o.ms = e.t / 1000;
  o.wire = e.text;
  const std::string attempt = " (Versuch " + std::to_string(e.attempt) + ")";
  switch (e.kind) {
    case EventKind::PollAnswered:
      o.kind = ObservationKind::PollAnswered;
      o.text = "ENQ mit ACK beantwortet";
      return o;
    case EventKind::TelegramAccepted:
      o.kind = ObservationKind::TelegramReceived;
      o.job = LineJob(e);
      if (o.job == Job::Order || o.job == Job::Cancel) {
        o.waiter = static_cast<int>(e.waiter);
        o.article = static_cast<int>(e.article);
        o.quantity = static_cast<int>(e.quantity);
      }
      o.text =
          "Telegramm " + Quoted(e.text) + " empfangen" + (e.faulted ? ", Antwort gestört" : "");
      return o;
    case EventKind::TelegramRefused:
      o.kind = ObservationKind::TelegramRefused;
      o.text = "Telegramm " + Quoted(e.text) + " abgewiesen";
      return o;
    case EventKind::OrderBooked:
      o.kind = ObservationKind::OrderBooked;
      o.job = e.block ? Job::Posting : Job::Order;
      o.waiter = static_cast<int>(e.waiter);
      o.article = static_cast<int>(e.article);
      o.quantity = static_cast<int>(e.quantity);
      o.text = "Bestellung gebucht: " + Fields(o);
      return o;
    case EventKind::BookingSent:
    case EventKind::BookingRepeated:
      o.kind = ObservationKind::BookingSent;
      o.flag = e.kind == EventKind::BookingRepeated;
      o.text = "Buchung " + Quoted(e.text) + " gesendet" + attempt;
      return o;
    case EventKind::ReplySent:
      if (e.answer != Answer::Telegram) return std::nullopt;
      o.kind = ObservationKind::ReplySent;
      o.text = "Antwort " + Quoted(e.text) + " gesendet" + attempt;
      return o;
    case EventKind::ReplyRepeated:
      o.kind = ObservationKind::ReplySent;
      o.flag = true;
      o.text = "Antwort " + Quoted(e.text) + " wiederholt" + attempt;
      return o;
    case EventKind::AnswerReceived:
      // An answer when nothing waited is the findings' business, not a step's.
      if (!e.block && e.attempt == 0) return std::nullopt;
      o.kind = ObservationKind::AnswerReceived;
      o.flag = e.answer == Answer::Ack;
      o.text = e.block ? (o.flag ? "DLE '0' erhalten" : "NAK auf den Antwortblock erhalten")
                       : std::string(o.flag ? "ACK" : "NAK") + " erhalten auf " + Quoted(e.text) +
                             attempt;
      return o;
    case EventKind::AttemptTimedOut:
      o.kind = ObservationKind::AttemptTimedOut;
      o.text = "keine Antwort auf " + Quoted(e.text) + attempt;
      return o;
    case EventKind::BookingDelivered:
      o.kind = ObservationKind::BookingDelivered;
      o.text = "Buchung " + Quoted(e.text) + " abgeholt";
      return o;
    case EventKind::BookingGivenUp:
      o.kind = ObservationKind::BookingGivenUp;
      o.text = "Buchung " + Quoted(e.text) + " nicht abgeholt, bleibt im Sendebuffer";
      return o;
    case EventKind::RequestBlockReceived:
      o.kind = ObservationKind::RequestBlockReceived;
      o.flag = e.check == BlockCheck::Good;
      o.job = BlockJob(e.job);
      o.text = "Anfrageblock Auftrag " + std::to_string(e.job) +
               (o.flag ? ", Prüfsumme gut" : ", abgewiesen");
      return o;
    case EventKind::ReplyBlockSent:
    case EventKind::ReplyBlockRepeated:
      o.kind = ObservationKind::ReplyBlockSent;
      o.flag = e.kind == EventKind::ReplyBlockRepeated;
      o.text = "Antwortblock Nr. " + std::to_string(e.seq) + (o.flag ? " wiederholt" : " gesendet");
      return o;
    case EventKind::ExchangeOpened:
      o.kind = ObservationKind::ExchangeOpened;
      o.flag = e.direction == Direction::RegisterSends;
      o.text = o.flag ? "Austausch eröffnet: Kasse sendet einen Block"
                      : "Austausch eröffnet: Kasse fragt Daten an";
      return o;
    case EventKind::ExchangeCompleted:
      o.kind = ObservationKind::ExchangeCompleted;
      o.text = "Austausch mit EOT abgeschlossen";
      return o;
    case EventKind::ExchangeAbandoned:
      o.kind = ObservationKind::ExchangeAbandoned;
      o.text = "Austausch im Zustand " + std::to_string(e.state) + " abgebrochen";
      return o;
    case EventKind::FaultInjected:
      o.kind = ObservationKind::FaultInjected;
      o.fault = e.fault;
      o.text = "Störung " + std::string(FaultTitle(e.fault)) +
               (e.text.empty() ? std::string() : " auf " + Quoted(e.text));
      return o;
    case EventKind::SendRefused:
    case EventKind::DelayFull:
    case EventKind::DelayDropped:
    case EventKind::DelayCleared:
    case EventKind::RepeatWhileHeld:
    case EventKind::CancellationTaken:
    case EventKind::CancellationRefused:
    case EventKind::WaiterCancelled:
    case EventKind::TableOccupied:
    case EventKind::TableFreed:
    case EventKind::TableRefused:
    case EventKind::JobNoted:
    case EventKind::JobUnknown:
    case EventKind::InvalidBytes:
    case EventKind::InputDiscarded:
    case EventKind::PortOpened:
    case EventKind::PortClosed:
    case EventKind::PortLost:
    case EventKind::PortRetrying:
    case EventKind::PortReopened:
    case EventKind::RegisterTypeChanged:
    case EventKind::PortConnected:
    case EventKind::OrderRefused:
    case EventKind::HeldAnswerSent:
    case EventKind::FrameUnfinished:
      break;
  }
  return std::nullopt;
}

}  // namespace brixola::conformance

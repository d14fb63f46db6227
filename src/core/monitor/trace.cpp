#include "monitor/trace.h"

#include <utility>

#include "frames/block.h"
#include "monitor/meaning.h"
#include "monitor/summary.h"
#include "support/utils.h"

namespace brixola::monitor {

namespace {

constexpr std::size_t kMaxTxMeanings = 64;  // more than a tick ever writes

std::string Hex(uint8_t b) {
  return FormatNum(b, 1);  // "0x48"
}

std::string Quoted(std::string_view text) {
  return "\"" + WireToUtf8(text) + "\"";
}

Counter FaultCounter(Fault f) {
  return static_cast<Counter>(static_cast<std::size_t>(Counter::FaultsNak) +
                              static_cast<std::size_t>(f));
}

}  // namespace

Trace::Trace(Clock clock, WallClock wallClock)
    : clock_(std::move(clock)),
      wallClock_(std::move(wallClock)),
      origin_(clock_()),
      originWallMs_(wallClock_()),
      framer_([this](Frame&& f) { FromFramer(std::move(f)); }) {}

void Trace::SetOn(bool on) {
  if (on_ && !on) {
    framer_.Flush(Now(), 0);
    ReleaseHeld();
  }
  on_ = on;
}

void Trace::Flush() {
  framer_.Flush(Now(), kStaleUs);
  ReleaseHeld();
}

void Trace::InputDropped(uint32_t count) {
  if (!on_) return;
  Event e = MakeEvent(EventKind::InputDiscarded);
  e.count = count;
  EventRow(
      e, FrameKind::Port,
      (count == 1 ? std::string("1 wartendes Byte") : std::to_string(count) + " wartende Bytes") +
          " verworfen",
      false);
}

void Trace::Count(const Event& e) {
  switch (e.kind) {
    case EventKind::PollAnswered:
      counters_.Add(Counter::PollsAnswered);
      return;
    case EventKind::TelegramAccepted:
      counters_.Add(Counter::TelegramsGood);
      return;
    case EventKind::TelegramRefused:
      if (e.refusal == Refusal::BadLrc) counters_.Add(Counter::TelegramsBadLrc);
      if (e.refusal == Refusal::Empty) counters_.Add(Counter::TelegramsGood);  // its LRC was good
      return;
    case EventKind::ReplySent:
      if (e.answer == Answer::Telegram) counters_.Add(Counter::RepliesSent);
      return;
    case EventKind::BookingSent:
      counters_.Add(Counter::BookingsSent);
      return;
    case EventKind::ReplyRepeated:
    case EventKind::BookingRepeated:
    case EventKind::ReplyBlockRepeated:
      counters_.Add(Counter::Resends);
      return;
    case EventKind::ReplyBlockSent:
      counters_.Add(Counter::BlocksSent);
      counters_.Add(e.job == 2 ? Counter::BookingsSent : Counter::RepliesSent);
      return;
    case EventKind::AnswerReceived:
      counters_.Add(e.answer == Answer::Ack ? Counter::AcksReceived : Counter::NaksReceived);
      return;
    case EventKind::AttemptTimedOut:
      counters_.Add(Counter::Timeouts);
      return;
    case EventKind::RequestBlockReceived:
      counters_.Add(e.check == BlockCheck::Good ? Counter::BlocksGood : Counter::BlocksBadCheck);
      return;
    case EventKind::ExchangeAbandoned:
      counters_.Add(Counter::ExchangesAbandoned);
      return;
    case EventKind::InvalidBytes:
      counters_.Add(Counter::StrayBytes, e.count);
      return;
    case EventKind::PortLost:
      counters_.Add(Counter::PortLosses);
      return;
    case EventKind::FaultInjected:
      counters_.Add(FaultCounter(e.fault));
      return;
    case EventKind::DelayFull:
    case EventKind::DelayDropped:
    case EventKind::DelayCleared:
    case EventKind::RepeatWhileHeld:
    case EventKind::BookingDelivered:
    case EventKind::BookingGivenUp:
    case EventKind::SendRefused:
    case EventKind::OrderBooked:
    case EventKind::CancellationTaken:
    case EventKind::CancellationRefused:
    case EventKind::WaiterCancelled:
    case EventKind::TableOccupied:
    case EventKind::TableFreed:
    case EventKind::TableRefused:
    case EventKind::JobNoted:
    case EventKind::JobUnknown:
    case EventKind::ExchangeOpened:
    case EventKind::ExchangeCompleted:
    case EventKind::ExchangeLeftOpen:
    case EventKind::InputDiscarded:
    case EventKind::PortOpened:
    case EventKind::PortClosed:
    case EventKind::PortRetrying:
    case EventKind::PortReopened:
    case EventKind::RegisterTypeChanged:
    case EventKind::PortConnected:
    case EventKind::HoldStarted:
    case EventKind::HoldEnded:
      return;
  }
}

// What a frame of the simulator means, from the event that sent it.
std::optional<Trace::Meaning> Trace::TxMeaning(const Event& e) {
  const bool repeat = e.kind == EventKind::BookingRepeated || e.kind == EventKind::ReplyRepeated ||
                      e.kind == EventKind::ReplyBlockRepeated;
  const std::string again = repeat ? " (Wiederholung)" : "";
  if (e.kind == EventKind::PollAnswered) {
    return Meaning{e.kind, FrameKind::Ack, "", Check::None, false};
  }
  if (e.kind == EventKind::ReplySent) {
    switch (e.answer) {
      case Answer::Ack:
        return Meaning{e.kind, FrameKind::Ack, "", Check::None, false};
      case Answer::Nak:
        return Meaning{e.kind, FrameKind::Nak, e.block ? "NAK: Block abgelehnt" : "", Check::None,
                       true};
      case Answer::DleZero:
        return Meaning{e.kind, FrameKind::Control, "DLE '0': bereit zum Empfang", Check::None,
                       false};
      case Answer::DleOne:
        return Meaning{e.kind, FrameKind::Control, "DLE '1': Block angenommen", Check::None, false};
      case Answer::Telegram:
        return Meaning{e.kind, FrameKind::Telegram, Quoted(e.text) + " " + ReplyMeaning(e.text),
                       Check::None, false};
      case Answer::None:
      case Answer::Eot:
      case Answer::Block:
        return std::nullopt;
    }
    return std::nullopt;
  }
  if (e.kind == EventKind::ReplyRepeated) {
    return Meaning{e.kind, FrameKind::Telegram, Quoted(e.text) + " " + ReplyMeaning(e.text) + again,
                   Check::None, false};
  }
  if (e.kind == EventKind::BookingSent || e.kind == EventKind::BookingRepeated) {
    return Meaning{e.kind, FrameKind::Telegram,
                   Quoted(e.text) + " " + BookingMeaning(e.text, e.tischModus) + again, Check::None,
                   false};
  }
  if (e.kind == EventKind::ReplyBlockSent || e.kind == EventKind::ReplyBlockRepeated) {
    // The text follows from the frame's own bytes (Attach).
    return Meaning{e.kind, FrameKind::Block, again, Check::None, false, e.tischModus};
  }
  if (e.kind == EventKind::ExchangeCompleted) {
    if (e.direction != Direction::RegisterAsks) return std::nullopt;
    return Meaning{e.kind, FrameKind::Eot,
                   e.answer == Answer::Eot ? "EOT: keine Daten" : "EOT: Austausch beendet",
                   Check::None, false};
  }
  { return std::nullopt; }
}

// What a frame of the register means, from the event of the link that read it.
std::optional<Trace::Meaning> Trace::RxMeaning(const Event& e) const {
  if (e.kind == EventKind::TelegramAccepted) {
    return Meaning{e.kind, FrameKind::Telegram,
                   Quoted(e.text) + " " + JobMeaning(e.text, framer_.KassenTyp()), Check::Good,
                   false};
  }
  if (e.kind == EventKind::TelegramRefused) {
    if (e.refusal == Refusal::BadLrc) {
      return Meaning{e.kind, FrameKind::Telegram,
                     Quoted(e.text) + " LRC falsch, erwartet " + Hex(e.expected), Check::Bad, true};
    }
    if (e.refusal == Refusal::Empty) {
      return Meaning{e.kind, FrameKind::Telegram, "\"\" leere Meldung", Check::Good, false};
    }
    return std::nullopt;
  }
  if (e.kind == EventKind::AnswerReceived) {
    if (!e.block) {
      return Meaning{e.kind, e.answer == Answer::Ack ? FrameKind::Ack : FrameKind::Nak, "",
                     Check::None, e.answer == Answer::Nak};
    }
    if (e.answer == Answer::Nak) {
      return Meaning{e.kind, FrameKind::Nak, "NAK: Kasse verlangt den Block noch einmal",
                     Check::None, true};
    }
    return Meaning{e.kind, FrameKind::Control, "DLE '0': Kasse quittiert den Block", Check::None,
                   false};
  }
  if (e.kind == EventKind::RequestBlockReceived) {
    switch (e.check) {
      case BlockCheck::Good:
        return Meaning{e.kind, FrameKind::Block, RequestBlockMeaning(e.bytes) + ", Prüfbyte gut",
                       Check::Good, false};
      case BlockCheck::Bad:
        return Meaning{e.kind, FrameKind::Block,
                       RequestBlockMeaning(e.bytes) + ", Prüfbyte falsch: erwartet " +
                           Hex(e.expected) + ", empfangen " + Hex(e.received),
                       Check::Bad, true};
      case BlockCheck::Empty:
        return Meaning{e.kind, FrameKind::Block, "leerer Block ohne Prüfbyte", Check::Bad, true};
      case BlockCheck::TooLong:
        return Meaning{e.kind, FrameKind::Block, "Block zu lang (mehr als 200 Bytes)", Check::Bad,
                       true};
    }
    return std::nullopt;
  }
  if (e.kind == EventKind::ExchangeOpened) {
    return Meaning{e.kind, FrameKind::Control,
                   e.direction == Direction::RegisterSends ? "EOT '1' ENQ: Kasse sendet einen Block"
                                                           : "EOT '0' ENQ: Kasse fragt Daten an",
                   Check::None, false};
  }
  if (e.kind == EventKind::ExchangeCompleted) {
    if (e.direction != Direction::RegisterSends) return std::nullopt;
    return Meaning{e.kind, FrameKind::Eot, "EOT: Austausch beendet", Check::None, false};
  }
  // The outcome of a telegram's job, where it says more than the job's letter.
  if (e.kind == EventKind::JobNoted) {
    if (e.job != 'T') return std::nullopt;
    const auto waiter = static_cast<uint16_t>(e.waiter);
    const std::string what =
        waiter == 0 ? "Tisch " + std::to_string(e.table) + " freigeben"
                    : "Kellner " + std::to_string(waiter) + ", Tisch " + std::to_string(e.table);
    return Meaning{e.kind, FrameKind::Telegram,
                   Quoted(e.text) + " Tischmeldung " + what + " (nur protokolliert)", Check::Good,
                   false};
  }
  if (e.kind == EventKind::TableRefused) {
    return Meaning{e.kind, FrameKind::Telegram,
                   Quoted(e.text) + " Tisch " + std::to_string(e.table) + " belegen, Kellner " +
                       std::to_string(e.waiter) + " (abgelehnt)",
                   Check::Good, true};
  }
  if (e.kind == EventKind::CancellationRefused) {
    if (e.block) return std::nullopt;
    return Meaning{e.kind, FrameKind::Telegram,
                   Quoted(e.text) + " " + JobMeaning(e.text, framer_.KassenTyp()) +
                       (e.refusal == Refusal::Ledger ? " (nicht gebucht)" : ""),
                   Check::Good, e.refusal == Refusal::Ledger};
  }
  if (e.kind == EventKind::OrderBooked || e.kind == EventKind::CancellationTaken ||
      e.kind == EventKind::WaiterCancelled || e.kind == EventKind::TableOccupied ||
      e.kind == EventKind::TableFreed || e.kind == EventKind::JobUnknown) {
    if (e.block) return std::nullopt;
    return Meaning{e.kind, FrameKind::Telegram, "", Check::Good, false};
  }
  { return std::nullopt; }
}

void Trace::OnEvent(const Event& e) {
  // Port events first: an open starts the clock, whether the trace is on or not.
  if (e.kind == EventKind::PortOpened) {
    if (on_) {
      framer_.Flush(Now(), 0);
      ReleaseHeld();
      framer_.Reset(Now());
    }
    txMeanings_.clear();
    origin_ = clock_();
    originWallMs_ = wallClock_();
    if (on_) {
      const auto offset = static_cast<int16_t>(LocalUtcOffsetMinutes(originWallMs_));
      EventRow(e, FrameKind::Port, "geöffnet " + e.text, false, offset);
    }
    return;
  }
  if (e.kind == EventKind::RegisterTypeChanged) {
    SetKassenTyp(e.toType);
    return;
  }
  if (!on_) return;
  Count(e);

  // Events no frame carries: rows of their own.
  if (e.kind == EventKind::PortLost) {
    EventRow(e, FrameKind::Port, "getrennt " + e.text, true);
    return;
  }
  if (e.kind == EventKind::PortReopened) {
    ReleaseHeld();
    framer_.Reset(Now());
    txMeanings_.clear();
    EventRow(e, FrameKind::Port, "wieder geöffnet " + e.text, false);
    return;
  }
  if (e.kind == EventKind::PortConnected) {
    ReleaseHeld();
    framer_.Reset(Now());
    txMeanings_.clear();
    EventRow(e, FrameKind::Port, e.text, false);
    return;
  }
  if (e.kind == EventKind::HoldStarted) {
    EventRow(e, FrameKind::Port, "Antworten angehalten: Einstellungen offen", false);
    return;
  }
  if (e.kind == EventKind::HoldEnded) {
    EventRow(e, FrameKind::Port, "Antworten wieder frei nach " + std::to_string(e.count) + " ms",
             false);
    return;
  }
  if (e.kind == EventKind::AttemptTimedOut) {
    EventRow(e, FrameKind::Control, "Timeout Antwort, Sendeversuch " + std::to_string(e.attempt),
             true);
    return;
  }
  if (e.kind == EventKind::ExchangeAbandoned) {
    EventRow(e, FrameKind::Control, "Austausch abgebrochen (Timeout)", true);
    return;
  }
  if (e.kind == EventKind::FaultInjected) {
    // A fault that shapes the simulator's next frame marks it; one that leaves the register
    // without an answer is a row.
    if (FaultPolicy::ShapesNextFrame(e.fault)) {
      nextTxFault_ = FaultName(e.fault);
    } else {
      EventRow(e, FrameKind::Control, FaultLogLine(e.fault, "keine Antwort"), false);
    }
    return;
  }

  if (std::optional<Meaning> m = TxMeaning(e)) {
    if (txMeanings_.size() >= kMaxTxMeanings) txMeanings_.pop_front();
    txMeanings_.push_back(std::move(*m));
    return;
  }
  if (std::optional<Meaning> m = RxMeaning(e)) {
    if (!held_ || held_->kind != m->frame) return;
    const bool job = e.kind != EventKind::TelegramAccepted &&
                     e.kind != EventKind::TelegramRefused && e.kind != EventKind::AnswerReceived &&
                     e.kind != EventKind::RequestBlockReceived &&
                     e.kind != EventKind::ExchangeOpened && e.kind != EventKind::ExchangeCompleted;
    // A job's outcome refines the meaning of its telegram; anything else names a frame that
    // has no meaning yet.
    if (job ? !held_->event || heldHasJob_ : held_->event.has_value()) return;
    Attach(*held_, *m);
    heldHasJob_ = job;
  }
}

void Trace::Attach(Frame& f, const Meaning& m) const {
  f.event = m.event;
  if (m.frame == FrameKind::Block && f.dir == Dir::Tx) {
    const frames::BlockFrame bf = frames::DecodeBlock(f.bytes);
    f.text = ReplyBlockMeaning(bf.data, m.tischModus) + ", Prüfbyte " + Hex(bf.gotCheck) + m.text;
  } else if (!m.text.empty()) {
    f.text = m.text;
  }
  if (m.check != Check::None) f.check = m.check;
  f.error = m.error;
}

void Trace::FromFramer(Frame&& f) {
  ReleaseHeld();
  if (f.dir == Dir::Rx) {
    held_ = std::move(f);
    heldHasJob_ = false;
    return;
  }
  if (f.dir == Dir::Tx) {
    // The meaning decided for this frame; ones whose frames never came are passed over.
    while (!txMeanings_.empty()) {
      Meaning m = std::move(txMeanings_.front());
      txMeanings_.pop_front();
      if (m.frame == f.kind) {
        Attach(f, m);
        break;
      }
    }
    if (!nextTxFault_.empty() && f.kind != FrameKind::Stray)
      f.fault = std::exchange(nextTxFault_, {});
  }
  Deliver(std::move(f));
}

void Trace::ReleaseHeld() {
  if (!held_) return;
  Frame f = std::move(*held_);
  held_.reset();
  Deliver(std::move(f));
}

void Trace::Finding(std::string_view key, std::string text) {
  if (!on_) return;
  // Stray bytes and the frame held for its meaning are handed on first: the finding follows
  // what it judges.
  framer_.Flush(Now(), kStaleUs);
  ReleaseHeld();
  Frame f;
  f.t = Now();
  f.tEnd = f.t;
  f.dir = Dir::Event;
  f.kind = FrameKind::Control;
  f.text = std::move(text);
  f.error = true;
  f.finding = std::string(key);
  Deliver(std::move(f));
}

void Trace::EventRow(const Event& e, FrameKind kind, std::string text, bool error,
                     std::optional<int16_t> utcOffsetMinutes) {
  framer_.Flush(Now(), kStaleUs);
  ReleaseHeld();
  Frame f;
  f.t = Now();
  f.tEnd = f.t;
  f.dir = Dir::Event;
  f.kind = kind;
  f.text = std::move(text);
  f.error = error;
  f.event = e.kind;
  if (e.kind == EventKind::FaultInjected) f.fault = FaultName(e.fault);
  f.utcOffsetMinutes = utcOffsetMinutes;
  Deliver(std::move(f));
}

void Trace::Deliver(Frame&& f) {
  f.wallMs = WallMs(f.t);
  for (const auto& sink : sinks_) sink(f);
}

}  // namespace brixola::monitor

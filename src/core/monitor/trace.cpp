/*
 * Turns the events of the links into rows for the sinks and into counts. OnEvent is the entry:
 * openings of the port and changes of the register type take effect even while the trace is off;
 * otherwise an event is counted and then either refines the telegram held in held_ or becomes
 * rows, received bytes before sent ones. An accepted telegram waits in held_ until its job's
 * outcome arrives or another row needs to go out. Findings made meanwhile queue in findings_
 * behind it. The row builders release the held telegram first, and every row leaves through
 * Deliver, so the sinks see them in order.
 */
#include "monitor/trace.h"

#include <utility>

#include "frames/controlbytes.h"
#include "monitor/rowtext.h"
#include "monitor/summary.h"
#include "support/utils.h"

namespace brixola::monitor {

namespace {

Counter FaultCounter(Fault f) {
  // Needs the fault counters to follow FaultsNak in the same order as the values of Fault, counted
  // from 0: the fault with value 2 uses the second counter after FaultsNak. Reordering just one of
  // the enums would book faults under the wrong name.
  return static_cast<Counter>(static_cast<std::size_t>(Counter::FaultsNak) +
                              static_cast<std::size_t>(f));
}

bool Repeat(EventKind kind) {
  return kind == EventKind::BookingRepeated || kind == EventKind::ReplyRepeated ||
         kind == EventKind::ReplyBlockRepeated;
}

// The outcome of a line telegram's job, which names the telegram held for it.
bool JobOutcome(const Event& e) {
  // A block's row goes out as soon as the block is received, so there is nothing held that its
  // job's outcome could refine.
  if (e.block) return false;
  const EventKind k = e.kind;
  return k == EventKind::OrderBooked || k == EventKind::OrderRefused ||
         k == EventKind::CancellationTaken || k == EventKind::CancellationRefused ||
         k == EventKind::WaiterCancelled || k == EventKind::TableOccupied ||
         k == EventKind::TableFreed || k == EventKind::TableRefused || k == EventKind::JobNoted ||
         k == EventKind::JobUnknown;
}

}  // namespace

// The origins are read through the stored clocks, so clock_ and wallClock_ must be declared before
// them in the class: members are initialised in declaration order. Reading both here gives rows a
// time base even before the first PortOpened.
Trace::Trace(Clock clock, WallClock wallClock)
    : clock_(std::move(clock)),
      wallClock_(std::move(wallClock)),
      origin_(clock_()),
      originWallMs_(wallClock_()) {}

void Trace::SetOn(bool on) {
  // Rows still waiting belong to the time the trace was on. Left in place, they would surface
  // among later rows after it is switched on again.
  if (on_ && !on) Flush();
  on_ = on;
}

void Trace::Flush() {
  // Releasing a held telegram delivers the findings behind it as well; the second call covers
  // findings with no telegram held.
  ReleaseHeld();
  DeliverFindings();
}

void Trace::Count(const Event& e) {
  // The switch has no default and names the kinds without a counter at the end, so a compiler can
  // warn when a new EventKind is not handled. OnEvent returns before this while the trace is off,
  // so the counters stand still then.
  switch (e.kind) {
    case EventKind::PollAnswered:
      counters_.Add(Counter::PollsAnswered);
      return;
    case EventKind::TelegramAccepted:
      counters_.Add(Counter::TelegramsGood);
      return;
    case EventKind::TelegramRefused:
      // The remaining refusals, such as a line that is too long, count under neither heading.
      if (e.refusal == Refusal::BadLrc) counters_.Add(Counter::TelegramsBadLrc);
      if (e.refusal == Refusal::Empty) counters_.Add(Counter::TelegramsGood);  // its LRC was good
      return;
    case EventKind::ReplySent:
      // Only telegrams count as replies here; a bare ACK, NAK or DLE sequence does not.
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
      // A reply block is counted twice: once as a block and once by content, where job 2 carries a
      // booking and any other job a reply.
      counters_.Add(e.job == 2 ? Counter::BookingsSent : Counter::RepliesSent);
      return;
    case EventKind::AnswerReceived:
      counters_.Add(e.answer == Answer::Ack ? Counter::AcksReceived : Counter::NaksReceived);
      return;
    case EventKind::AttemptTimedOut:
      counters_.Add(Counter::Timeouts);
      return;
    case EventKind::RequestBlockReceived:
      // Empty and overlong blocks count as bad checks too, since only BlockCheck::Good passes.
      counters_.Add(e.check == BlockCheck::Good ? Counter::BlocksGood : Counter::BlocksBadCheck);
      return;
    case EventKind::ExchangeAbandoned:
      counters_.Add(Counter::ExchangesAbandoned);
      return;
    case EventKind::InvalidBytes:
      // Adds the number of bytes, not one per event.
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
    case EventKind::HeldAnswerSent:
    case EventKind::BookingDelivered:
    case EventKind::BookingGivenUp:
    case EventKind::SendRefused:
    case EventKind::OrderBooked:
    case EventKind::OrderRefused:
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
    case EventKind::FrameUnfinished:
    case EventKind::HoldStarted:
    case EventKind::HoldEnded:
      return;
  }
}

void Trace::OnEvent(const Event& e) {
  // Port events first: an open starts the clock, whether the trace is on or not.
  if (e.kind == EventKind::PortOpened) {
    // Has to happen before origin_ moves: Deliver computes the absolute times from origin_, so a
    // row timed against the old opening would be shifted by the new one.
    if (on_) Flush();
    origin_ = e.t;
    originWallMs_ = wallClock_();
    if (on_) {
      // The offset is looked up for the moment of opening, so that it includes the summer time
      // valid then.
      const auto offset = static_cast<int16_t>(LocalUtcOffsetMinutes(originWallMs_));
      EventRow(e, FrameKind::Port, "geöffnet " + e.text, false, offset);
    }
    return;
  }
  if (e.kind == EventKind::RegisterTypeChanged) {
    // Followed even while the trace is off, because JobText words later telegrams by the register
    // type.
    SetKassenTyp(e.toType);
    return;
  }
  if (!on_) return;
  Count(e);

  // An outcome makes no row of its own; it only completes the telegram already held.
  if (JobOutcome(e)) {
    Refine(e);
  } else {
    RxRows(e);
    if (e.kind == EventKind::HeldAnswerSent) {
      // An answer that was held back is shown as what was decided at the time, say a reply, and
      // not as HeldAnswerSent.
      TxRow(e, e.decided);
    } else if (!e.tx.bytes.empty()) {
      // One event can give two rows: PollAnswered yields the ENQ that came in and then the ACK
      // that went out.
      TxRow(e, e.kind);
    }
  }
}

void Trace::RxRows(const Event& e) {
  if (e.kind == EventKind::PortLost) {
    EventRow(e, FrameKind::Port, "getrennt " + e.text, true);
    return;
  }
  if (e.kind == EventKind::PortReopened) {
    EventRow(e, FrameKind::Port, "wieder geöffnet " + e.text, false);
    return;
  }
  if (e.kind == EventKind::PortConnected) {
    EventRow(e, FrameKind::Port, e.text, false);
    return;
  }
  if (e.kind == EventKind::InputDiscarded) {
    EventRow(e, FrameKind::Port,
             (e.count == 1 ? std::string("1 wartendes Byte")
                           : std::to_string(e.count) + " wartende Bytes") +
                 " verworfen",
             false);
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
    // A fault that leaves the register without an answer: the frame it took (an ENQ, an
    // exchange's opening), then a row of its own. One that shapes a frame of ours is marked
    // on that frame's event.
    if (FaultPolicy::ShapesNextFrame(e.fault)) return;
    if (!e.rx.bytes.empty()) {
      const bool opening =
          e.target == FaultTarget::ReceiveExchange || e.target == FaultTarget::SendExchange;
      Deliver(RxRow(e, opening ? FrameKind::Control : FrameKind::Enq,
                    e.target == FaultTarget::ReceiveExchange ? "EOT '1' ENQ"
                    : e.target == FaultTarget::SendExchange  ? "EOT '0' ENQ"
                                                             : "",
                    std::nullopt));
    }
    EventRow(e, FrameKind::Control, FaultLogLine(e.fault, "keine Antwort"), false);
    return;
  }
  if (e.kind == EventKind::InvalidBytes) {
    // Without bytes there is nothing to show, though Count has already added e.count.
    if (e.rx.bytes.empty()) return;
    {
      Frame f = RxRow(e, FrameKind::Stray, "Ungültige Zeichen", std::nullopt);
      f.error = true;
      Deliver(std::move(f));
    }
    return;
  }
  if (e.kind == EventKind::FrameUnfinished) {
    // The first byte tells an unfinished opening (EOT) from an unfinished block. front() needs at
    // least one byte, so a block event of this kind must carry what was received.
    const bool opening = e.block && static_cast<uint8_t>(e.rx.bytes.front()) == frames::EOT;
    Frame f = RxRow(e,
                    !e.block  ? FrameKind::Telegram
                    : opening ? FrameKind::Control
                              : FrameKind::Block,
                    !e.block  ? "unvollständiges Telegramm"
                    : opening ? "Eröffnung ohne ENQ"
                              : "unvollständiger Block",
                    e.kind);
    f.error = true;
    Deliver(std::move(f));
    return;
  }
  if (e.kind == EventKind::PollAnswered) {
    Deliver(RxRow(e, FrameKind::Enq, "", std::nullopt));  // the ACK's row carries the event
    return;
  }
  if (e.kind == EventKind::TelegramAccepted) {
    Frame f =
        RxRow(e, FrameKind::Telegram, QuotedWire(e.text) + " " + JobText(e, kassenTyp_), e.kind);
    f.check = Check::Good;
    // Not delivered yet: the job's outcome comes as a later event and may change text, kind and
    // error flag. RxRow has just released any earlier telegram, so nothing is overwritten here.
    held_ = std::move(f);
    return;
  }
  if (e.kind == EventKind::TelegramRefused) {
    Frame f;
    if (e.refusal == Refusal::BadLrc) {
      f = RxRow(e, FrameKind::Telegram,
                QuotedWire(e.text) + " LRC falsch, erwartet " + HexByte(e.expected), e.kind);
      f.check = Check::Bad;
      f.error = true;
    } else if (e.refusal == Refusal::Empty) {
      // An empty telegram has a good check and is not marked as an error, which matches its count
      // under TelegramsGood.
      f = RxRow(e, FrameKind::Telegram, "\"\" leere Meldung", e.kind);
      f.check = Check::Good;
    } else {
      // No check is set on this row, so it claims neither a good nor a bad LRC.
      f = RxRow(e, FrameKind::Telegram,
                QuotedWire(e.text) + " Zeilenüberlauf (mehr als 250 Zeichen)", e.kind);
      f.error = true;
    }
    Deliver(std::move(f));
    return;
  }
  if (e.kind == EventKind::AnswerReceived) {
    if (!e.block) {
      // The empty text makes RxRow fall back on the name of the kind.
      Frame f = RxRow(e, e.answer == Answer::Ack ? FrameKind::Ack : FrameKind::Nak, "", e.kind);
      f.error = e.answer == Answer::Nak;
      Deliver(std::move(f));
    } else if (e.answer == Answer::Nak) {
      Frame f = RxRow(e, FrameKind::Nak, "NAK: Kasse verlangt den Block noch einmal", e.kind);
      f.error = true;
      Deliver(std::move(f));
    } else {
      Deliver(RxRow(e, FrameKind::Control, "DLE '0': Kasse quittiert den Block", e.kind));
    }
    return;
  }
  if (e.kind == EventKind::RequestBlockReceived) {
    Frame f;
    switch (e.check) {
      case BlockCheck::Good:
        f = RxRow(e, FrameKind::Block, RequestBlockText(e) + ", Prüfbyte gut", e.kind);
        f.check = Check::Good;
        break;
      case BlockCheck::Bad:
        f = RxRow(e, FrameKind::Block,
                  RequestBlockText(e) + ", Prüfbyte falsch: erwartet " + HexByte(e.expected) +
                      ", empfangen " + HexByte(e.received),
                  e.kind);
        f.check = Check::Bad;
        f.error = true;
        break;
      case BlockCheck::Empty:
        f = RxRow(e, FrameKind::Block, "leerer Block ohne Prüfbyte", e.kind);
        f.check = Check::Bad;
        f.error = true;
        break;
      case BlockCheck::TooLong:
        f = RxRow(e, FrameKind::Block, "Block zu lang (mehr als 200 Bytes)", e.kind);
        f.check = Check::Bad;
        f.error = true;
        break;
    }
    Deliver(std::move(f));
    return;
  }
  if (e.kind == EventKind::ExchangeOpened) {
    Deliver(RxRow(e, FrameKind::Control,
                  e.direction == Direction::RegisterSends ? "EOT '1' ENQ: Kasse sendet einen Block"
                                                          : "EOT '0' ENQ: Kasse fragt Daten an",
                  e.kind));
    return;
  }
  if (e.kind == EventKind::ExchangeCompleted) {
    // Bytes are present only when the EOT came from the register. When the simulator ends the
    // exchange, the EOT is in e.tx and TxRow writes the row.
    if (!e.rx.bytes.empty()) {
      Deliver(RxRow(e, FrameKind::Eot, "EOT: Austausch beendet", e.kind));
    }
    return;
  }
}

void Trace::Refine(const Event& e) {
  // The telegram may already have gone out, for example because another row released it; the
  // outcome then leaves no trace in the rows.
  if (!held_) return;
  const std::string job = QuotedWire(e.text) + " " + JobText(e, kassenTyp_);
  // The row now carries the outcome instead of TelegramAccepted. Outcomes without a branch below,
  // such as OrderBooked, change only this and keep the text.
  held_->event = e.kind;
  if (e.kind == EventKind::JobNoted && e.job == 'T') {
    const auto waiter = static_cast<uint16_t>(e.waiter);
    held_->text =
        QuotedWire(e.text) + " Tischmeldung " +
        (waiter == 0 ? "Tisch " + std::to_string(e.table) + " freigeben"
                     : "Kellner " + std::to_string(waiter) + ", Tisch " + std::to_string(e.table)) +
        " (nur protokolliert)";
  } else if (e.kind == EventKind::TableRefused) {
    // For refused numbers the waiter is printed uncut. JobText cuts it to 16 bits, and a waiter of
    // 65536 would read there as 0 and so as "freigeben".
    held_->text = e.refusal == Refusal::Numbers
                      ? QuotedWire(e.text) + " Tisch " + std::to_string(e.table) +
                            " belegen, Kellner " + std::to_string(e.waiter) + " (abgelehnt)"
                      : job + " (abgelehnt)";
    held_->error = true;
  } else if (e.kind == EventKind::CancellationRefused && e.refusal == Refusal::Numbers) {
    held_->text = job + " (abgelehnt)";
  } else if (e.kind == EventKind::OrderRefused && e.refusal == Refusal::Saturated) {
    held_->text = job + " (auf 255 begrenzt)";
    held_->error = true;
  } else if (e.kind == EventKind::CancellationRefused || e.kind == EventKind::OrderRefused) {
    held_->text = job + " (nicht gebucht)";
    held_->error = true;
  }
  // The row is complete now; this delivers it together with the findings queued behind it.
  ReleaseHeld();
}

void Trace::TxRow(const Event& e, EventKind kind) {
  // The note depends on `kind`, not on e.kind, because for a held answer the caller passes the
  // decided kind.
  const std::string again = Repeat(kind) ? " (Wiederholung)" : "";
  Frame f;
  f.t = Since(e.t);
  // A sent frame has a single time, that of its event, so start and end coincide.
  f.tEnd = f.t;
  f.dir = Dir::Tx;
  f.bytes = e.tx.bytes;
  f.event = kind;
  if (e.faulted) f.fault = std::string(FaultName(e.fault));
  if (kind == EventKind::PollAnswered) {
    f.kind = FrameKind::Ack;
    f.text = "ACK";
  } else if (kind == EventKind::ReplySent) {
    switch (e.answer) {
      case Answer::Ack:
        f.kind = FrameKind::Ack;
        f.text = "ACK";
        break;
      case Answer::Nak:
        f.kind = FrameKind::Nak;
        f.text = e.block ? "NAK: Block abgelehnt" : "NAK";
        // Sending a NAK means something received was turned down, so the row is marked as an
        // error.
        f.error = true;
        break;
      case Answer::DleZero:
        f.kind = FrameKind::Control;
        f.text = "DLE '0': bereit zum Empfang";
        break;
      case Answer::DleOne:
        f.kind = FrameKind::Control;
        f.text = "DLE '1': Block angenommen";
        break;
      case Answer::Telegram:
        f.kind = FrameKind::Telegram;
        f.text = QuotedWire(e.text) + " " + SentTelegramText(e);
        break;
      case Answer::None:
      case Answer::Eot:
      case Answer::Block:
        f.kind = FrameKind::Control;
        break;
    }
  } else if (kind == EventKind::ReplyRepeated || kind == EventKind::BookingSent ||
             kind == EventKind::BookingRepeated) {
    f.kind = FrameKind::Telegram;
    f.text = QuotedWire(e.text) + " " + SentTelegramText(e) + again;
  } else if (kind == EventKind::ReplyBlockSent || kind == EventKind::ReplyBlockRepeated) {
    f.kind = FrameKind::Block;
    f.text = ReplyBlockText(e) + ", Prüfbyte " + HexByte(e.expected) + again;
  } else if (kind == EventKind::ExchangeCompleted) {
    f.kind = FrameKind::Eot;
    // The same EOT ends an exchange in two ways: Answer::Eot says there was nothing to send, any
    // other answer that the exchange ran to its end.
    f.text = e.answer == Answer::Eot ? "EOT: keine Daten" : "EOT: Austausch beendet";
  } else {
    f.kind = FrameKind::Control;
  }
  // A telegram still held came in before this frame was sent and has to reach the sinks first.
  ReleaseHeld();
  Deliver(std::move(f));
}

Frame Trace::RxRow(const Event& e, FrameKind kind, std::string text,
                   std::optional<EventKind> event) {
  // Building a received row thus has a side effect: it sends out the held telegram. Call this only
  // when the new row is really next in order.
  ReleaseHeld();
  Frame f;
  // Starts at the first byte received, so the row's two times span the whole frame.
  f.t = Since(e.rx.first);
  f.tEnd = Since(e.t);  // when the link decided on it: the time its event and findings carry
  f.dir = Dir::Rx;
  f.kind = kind;
  f.bytes = e.rx.bytes;
  f.text = text.empty() ? std::string(KindName(kind)) : std::move(text);
  f.event = event;
  return f;
}

void Trace::Finding(std::string_view key, std::string text) {
  // While the trace is off, findings are dropped and not kept for later.
  if (!on_) return;
  Frame f;
  f.t = Now();
  f.tEnd = f.t;
  f.dir = Dir::Event;
  f.kind = FrameKind::Control;
  f.text = std::move(text);
  f.error = true;
  f.finding = std::string(key);
  // The finding follows what it judges: a telegram held for its job's outcome goes first.
  if (held_) {
    findings_.push_back(std::move(f));
  } else {
    Deliver(std::move(f));
  }
}

void Trace::EventRow(const Event& e, FrameKind kind, std::string text, bool error,
                     std::optional<int16_t> utcOffsetMinutes) {
  // Rows without bytes keep the order too: a timeout, for instance, must not overtake the telegram
  // received before it.
  ReleaseHeld();
  Frame f;
  f.t = Since(e.t);
  f.tEnd = f.t;
  f.dir = Dir::Event;
  f.kind = kind;
  f.text = std::move(text);
  f.error = error;
  f.event = e.kind;
  // Only an injected fault names itself here; a fault that shapes a sent frame is noted by TxRow
  // on that frame.
  if (e.kind == EventKind::FaultInjected) f.fault = FaultName(e.fault);
  f.utcOffsetMinutes = utcOffsetMinutes;
  Deliver(std::move(f));
}

void Trace::ReleaseHeld() {
  if (!held_) return;
  // Moved out and reset before delivery, so held_ is already empty while the sinks run. The reset
  // is needed because an optional that was moved from still counts as holding a value.
  Frame f = std::move(*held_);
  held_.reset();
  Deliver(std::move(f));
  DeliverFindings();
}

void Trace::DeliverFindings() {
  if (findings_.empty()) return;
  // The list is taken over first, so the loop does not run over findings_ while sinks are being
  // called. clear() puts the moved-from vector into a known empty state.
  std::vector<Frame> found = std::move(findings_);
  findings_.clear();
  for (Frame& f : found) Deliver(std::move(f));
}

void Trace::Deliver(Frame&& f) {
  // Absolute times are added only here, from the row's time relative to the opening, which is why
  // origin_ must still be the one the row was timed against.
  f.wallMs = WallMs(f.t);
  f.clockUs = origin_ + f.t;
  for (const auto& sink : sinks_) sink(f);
}

}  // namespace brixola::monitor

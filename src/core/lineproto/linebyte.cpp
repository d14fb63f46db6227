// Line receiver: the per-byte step of the line protocol (register types 0 and 1). It answers
// the register's ENQ polls with ACK, records ACK and NAK for the waiting telegram sender,
// gathers STX text ETX LRC telegrams, checks the LRC and hands good texts to the job
// interpreter, and collects the bytes that fit no rule for the poll tick's report.
#include <cassert>
#include <string>
#include <string_view>

#include "frames/telegram.h"
#include "lineproto/linelink.h"
#include "lineproto/telegramfield.h"
#include "seriallink/controlbytes.h"
#include "support/utils.h"

namespace brixola {

namespace {

// The receiver's state, given by the two flags InFrame and AwaitLrc. While a job runs the
// flags stand at InFrame 0, AwaitLrc 1: bytes then follow the rules for outside a telegram.
enum class ReceiverState : uint8_t {
  Idle = 0,  // InFrame 0: outside a telegram
  Text = 1,  // InFrame 1, AwaitLrc 0: gathering the text up to ETX
  Lrc = 2,   // InFrame 1, AwaitLrc 1: the next byte is the LRC
};

ReceiverState StateOf(uint8_t inFrame, uint8_t awaitLrc) {
  if (inFrame == 0) return ReceiverState::Idle;
  return awaitLrc == 0 ? ReceiverState::Text : ReceiverState::Lrc;
}

constexpr std::size_t kMaxInvalidBytes = 250;  // per tick; more are dropped without trace
constexpr std::size_t kMaxText = 250;          // telegram text; one more is an overflow
constexpr uint8_t kFirstTextByte = 32;         // bytes below are control bytes

// A byte that fits no rule: kept for the tick's report while there is room.
void Invalid(std::string& InvalidBytes, uint8_t b) {
  if (InvalidBytes.size() < kMaxInvalidBytes) InvalidBytes.push_back(static_cast<char>(b));
}

}  // namespace

void ReadTelegramFields(Event& e, std::string_view text) {
  if (text.empty()) return;
  e.job = static_cast<uint8_t>(text[0]);
  e.waiter = TelegramField(text, 2, 4);
  if (text[0] == '/') {
    e.article = TelegramField(text, 5, 9);
    e.quantity = TelegramField(text, 11, 15);
    e.posting = text.size() >= 10 && text[9] == '-' ? Posting::Cancellation : Posting::Order;
  } else if (text[0] == 'T') {
    e.table = TelegramField(text, 5, 9);
  }
  e.fields.waiter = TelegramText(text, 2, 4);
  e.fields.number = TelegramText(text, 5, 9);
  e.fields.signedQuantity = TelegramText(text, 10, 15);
}

LineLink::StepResult LineLink::LineByte(uint8_t b, std::string& InvalidBytes) {
  assert(PollIndex <= 7 && AwaitLrc <= 1 && parts_.link.InFrame <= 1);
  assert(LastReply == 0 || LastReply == ACK || LastReply == NAK);
  // Register type 0 is stricter: an unexpected byte outside a telegram and a text overflow
  // throw away everything still waiting and end the tick's byte loop.
  const bool type0 = parts_.konfig.KassenTyp == 0;

  switch (StateOf(parts_.link.InFrame, AwaitLrc)) {
    case ReceiverState::Idle:
      switch (b) {
        case STX:
          parts_.link.InFrame = 1;
          parts_.link.RxFrame.clear();
          parts_.frames.Begin(b);
          return StepResult::GoOn;
        case EOT:
          if (!type0) Invalid(InvalidBytes, b);
          parts_.frames.Unframed(b);
          return StepResult::GoOn;
        case ENQ:  // the register polls
          if (parts_.faults.TakeOffline(parts_.clock.TickCount(), FaultAim::Poll)) {
            Event e = MakeEvent(EventKind::FaultInjected);
            e.fault = Fault::Offline;
            e.target = FaultTarget::Poll;
            e.rx = parts_.frames.Close(b);
            Emit(std::move(e));
            return StepResult::GoOn;
          }
          {
            Event e = MakeEvent(EventKind::PollAnswered);
            e.rx = parts_.frames.Close(b);
            parts_.port.WriteByte(std::move(e), ACK);
          }
          StepPollIndicator();
          return StepResult::GoOn;
        case ACK:
        case NAK:  // the register's answer to our telegram; the sender watches LastReply
          InvalidBytes.clear();
          LastReply = b;
          {
            Event e = MakeEvent(EventKind::AnswerReceived);
            e.answer = b == ACK ? brixola::Answer::Ack : brixola::Answer::Nak;
            e.rx = parts_.frames.Close(b);
            if (!awaited_.empty() && awaited_.back().reply == 0) {
              // The answer of the innermost waiting telegram. The tick stops here, so the
              // bytes behind the answer are read after the sender has acted on it, as on a
              // line that delivers one byte at a time (a booking leaves the queue before the
              // register's next data request is carried out).
              awaited_.back().reply = b;
              if (awaited_.back().left) {  // else it answers something sent earlier
                e.attempt = awaited_.back().attempt;
                e.text = *awaited_.back().text;
              }
              Emit(std::move(e));
              return StepResult::EndLoop;
            }
            Emit(std::move(e));
          }
          return StepResult::GoOn;
        default:
          Invalid(InvalidBytes, b);
          parts_.frames.Unframed(b);
          if (type0) {
            parts_.frames.ReportUnframed();
            parts_.port.DiscardIn();
            return StepResult::EndLoop;
          }
          return StepResult::GoOn;
      }

    case ReceiverState::Text:
      if (b == ETX) {
        AwaitLrc = 1;
        parts_.frames.Add(b);
        return StepResult::GoOn;
      }
      if (b < kFirstTextByte) {
        // Control bytes inside a telegram are reported, not acted on: no ACK to an ENQ, no
        // change of LastReply. The telegram goes on; they are no part of it.
        Invalid(InvalidBytes, b);
        parts_.frames.Unframed(b);
        return StepResult::GoOn;
      }
      if (parts_.link.RxFrame.size() < kMaxText) {
        parts_.link.RxFrame.push_back(static_cast<char>(b));
        parts_.frames.Add(b);
        return StepResult::GoOn;
      }
      {
        // Overflow: the text restarts with the byte that did not fit.
        Event e = MakeEvent(EventKind::TelegramRefused);
        e.refusal = Refusal::Overflow;
        e.text = parts_.link.RxFrame;
        e.rx = parts_.frames.CloseHere();
        Emit(std::move(e));
        parts_.frames.Begin(b);
        StepResult result = StepResult::GoOn;
        if (type0) {
          parts_.port.DiscardIn();
          result = StepResult::EndLoop;
        }
        parts_.link.RxFrame.assign(1, static_cast<char>(b));
        return result;
      }

    case ReceiverState::Lrc: {
      // Only the low 7 bits of the computed value are compared with the whole received byte,
      // so a received LRC with bit 7 set never matches.
      const uint8_t lrc = frames::TelegramLrc(parts_.link.RxFrame);
      // The receiver is idle again before the job runs: a telegram that the register sends
      // while the job waits for an answer is gathered as usual by the nested ticks, and what
      // they leave behind (a telegram begun) survives the end of the job.
      const std::string job = parts_.link.RxFrame;
      parts_.link.InFrame = 0;
      parts_.link.RxFrame.clear();
      AwaitLrc = 0;
      const bool good = frames::LrcAccepted(lrc, b);
      if (good && !job.empty() && parts_.port.HoldsAnswerTo(job)) {
        // The register repeats a telegram whose answer the delay fault still holds: it has
        // not seen that answer, so this is the same telegram, carried out once.
        Event verdict = MakeEvent(EventKind::TelegramAccepted);
        verdict.faulted = true;
        verdict.text = job;
        verdict.expected = static_cast<uint8_t>(lrc & 0x7F);
        verdict.received = b;
        ReadTelegramFields(verdict, job);
        verdict.rx = parts_.frames.Close(b);
        Emit(std::move(verdict));
        Event repeat = MakeEvent(EventKind::RepeatWhileHeld);
        repeat.text = job;
        Emit(std::move(repeat));
        return StepResult::GoOn;
      }
      const std::optional<Fault> fault = AnswerFault(good, job);
      {
        // The verdict on the telegram; an empty one is refused.
        Event verdict = MakeEvent(good && !job.empty() ? EventKind::TelegramAccepted
                                                       : EventKind::TelegramRefused);
        verdict.refusal = !good ? Refusal::BadLrc : job.empty() ? Refusal::Empty : Refusal::None;
        verdict.expected = static_cast<uint8_t>(lrc & 0x7F);
        verdict.received = b;
        verdict.faulted = fault.has_value();
        verdict.text = job;
        ReadTelegramFields(verdict, job);
        verdict.rx = parts_.frames.Close(b);
        Emit(std::move(verdict));
      }
      if (fault) {
        // The answer was faulted: the job is not carried out, the register will repeat it.
        Event e = MakeEvent(EventKind::FaultInjected);
        e.fault = *fault;
        e.target = FaultTarget::Telegram;
        e.text = job;
        Emit(std::move(e));
        if (*fault == Fault::Nak) Reply(NAK, Fault::Nak);
      } else if (good && (parts_.port.HoldFull() || job.empty())) {
        // The delay fault holds all it may (the register will repeat the telegram), or the
        // telegram is empty (refused above): no answer.
      } else if (good) {
        const PortWriter::AnswerScope answering(parts_.port, job);
        ProcessJob(job);  // the job interpreter owns the answer to a good telegram
      } else {
        Reply(NAK);
      }
      return StepResult::GoOn;
    }
  }
  return StepResult::GoOn;
}

// The faults that take the place of the answer to a telegram: offline (switched off, no
// answer), nak (NAK for a telegram with a good LRC) and silent (no answer).
std::optional<Fault> LineLink::AnswerFault(bool lrcGood, const std::string& job) {
  // An order: "/" without the cancellation's "-" at position 10.
  const bool order = !job.empty() && job[0] == '/' && !(job.size() >= 10 && job[9] == '-');
  const FaultAim what = order ? FaultAim::Order : FaultAim::Any;
  // An outage aimed at an order begins with a good one.
  if (parts_.faults.TakeOffline(parts_.clock.TickCount(), lrcGood ? what : FaultAim::Any))
    return Fault::Offline;
  if (lrcGood && parts_.faults.Take(Fault::Nak, what)) return Fault::Nak;
  if (parts_.faults.Take(Fault::Silent, what)) return Fault::Silent;
  return std::nullopt;
}

void LineLink::Reply(uint8_t b, std::optional<Fault> fault) {
  Event e = MakeEvent(EventKind::ReplySent);
  e.answer = b == ACK ? brixola::Answer::Ack : brixola::Answer::Nak;
  if (fault) {
    e.faulted = true;
    e.fault = *fault;
  }
  parts_.port.WriteByte(std::move(e), b);
}

void LineLink::StepPollIndicator() {
  // One step of a turning bar per poll.
  static constexpr char kBar[8] = {'/', '-', '\\', '|', '/', '-', '\\', '|'};
  const char c = kBar[PollIndex % 8];
  PollIndex = static_cast<uint8_t>(PollIndex + 1);
  if (PollIndex > 7) PollIndex = 0;
  parts_.view.PollIndicatorChanged(c);
}

LineLink::LineLink(const LinkParts& parts)
    : parts_(parts), Timers([&clock = parts.clock] { return clock.TickCount(); }) {}

void LineLink::Reset() {
  PollIndex = 0;
  AwaitLrc = 0;
}

void LineLink::Idle() {
  AwaitLrc = 0;
  LastReply = 0;
  parts_.link.InFrame = 0;
  parts_.link.RxFrame.clear();
  parts_.frames.GiveUp();
}

}  // namespace brixola

// Telegram sender of the line protocol: STX, text, ETX, LRC, with up to three attempts. The
// register's ACK or NAK is not read here: the host's message pump runs complete poll ticks
// while we wait, and the line receiver hands the answer to the innermost waiting telegram.
#include <optional>
#include <string>

#include "frames/bookingfields.h"
#include "frames/telegram.h"
#include "lineproto/linelink.h"
#include "seriallink/controlbytes.h"

namespace brixola {

namespace {
constexpr int kAttempts = 3;
// Timeout slots of the reply waits: slot 1 for the outermost send, the next ones for sends
// nested inside its wait. Nobody else uses them.
constexpr uint8_t kReplySlot = 1;
// Sends waiting below a new one at which the new one is refused. A register that answers
// every reply with a new telegram would otherwise nest waits until the stack runs out.
constexpr std::size_t kMaxWaitingSends = 8;
}  // namespace

bool LineLink::SendTelegram(const std::string& text, const std::function<bool()>& stillWanted,
                            Role role) {
  if (parts_.konfig.KassenTyp > 2) return false;  // no protocol: nothing sent, nothing logged

  // Own copy: the caller's text (a queued booking) may go away while we wait.
  const std::string telegram = text;  // NOLINT(performance-unnecessary-copy-initialization)

  if (awaited_.size() >= kMaxWaitingSends) {
    Event e = MakeEvent(EventKind::SendRefused);
    e.text = telegram;
    Emit(std::move(e));
    return false;
  }
  // This telegram's place among the waiting ones, and its own timeout slot: a nested send
  // neither answers nor re-arms the wait of an outer one.
  awaited_.push_back(Awaited{0, 0, &telegram, false});
  const std::size_t level = awaited_.size() - 1;
  struct Pop {
    std::vector<Awaited>& awaited;
    ~Pop() { awaited.pop_back(); }
  } pop{awaited_};
  const uint8_t slot = static_cast<uint8_t>(kReplySlot + level);

  const std::string frame = frames::EncodeTelegram(telegram);  // the LRC with all 8 bits

  // The wait ends early when the program ends (a queued booking stays queued) or when the
  // caller no longer wants the telegram sent.
  auto wanted = [this, &stillWanted] {
    return !parts_.clock.StopRequested() && (!stillWanted || stillWanted());
  };
  // After a NAK the tick that read it stopped there: what waits behind it came after the
  // answer and is read during the next attempt's wait, so the input is kept.
  auto send = [this](Event decided, const std::string& bytes, bool afterNak,
                     std::optional<Event> fault = {}) {
    if (afterNak) {
      parts_.port.SendKeepingInput(std::move(decided), bytes, std::move(fault));
    } else {
      parts_.port.SendRaw(std::move(decided), bytes, std::move(fault));
    }
  };
  // What the telegram carries, for whoever shows it: a booking line's fields, or a reply's
  // fields in the job layout.
  Event carried;
  if (role == Role::Booking) {
    if (const auto f = frames::ParseBookingLine(telegram, parts_.konfig.TischModus)) {
      carried.booking = true;
      carried.waiter = f->service;
      carried.table = f->table;
      carried.seat = f->seat;
      carried.article = f->plu;
      carried.quantity = f->quantity;
    }
    carried.tischModus = parts_.konfig.TischModus;
  } else {
    ReadTelegramFields(carried, telegram);
  }
  uint8_t reply = 0;
  for (int attempt = 1; attempt <= kAttempts && wanted(); ++attempt) {
    // Each attempt starts afresh, so an answer seen during an earlier one does not count.
    LastReply = 0;
    awaited_[level].reply = 0;
    awaited_[level].attempt = attempt;
    awaited_[level].left = false;
    {
      const bool booking = role == Role::Booking;
      Event e = carried;
      e.kind = attempt == 1 ? (booking ? EventKind::BookingSent : EventKind::ReplySent)
                            : (booking ? EventKind::BookingRepeated : EventKind::ReplyRepeated);
      e.answer = Answer::Telegram;
      e.attempt = attempt;
      e.text = telegram;
      if (parts_.faults.Take(Fault::BadLrc)) {
        e.faulted = true;
        e.fault = Fault::BadLrc;
        // The same frame with bit 0 of the LRC flipped, wrong under either comparison.
        std::string badFrame = frame;
        badFrame.back() = static_cast<char>(badFrame.back() ^ 1);
        Event f = MakeEvent(EventKind::FaultInjected);
        f.fault = Fault::BadLrc;
        f.target = FaultTarget::SentTelegram;
        f.text = telegram;
        send(std::move(e), badFrame, reply == NAK, std::move(f));
      } else {
        send(std::move(e), frame, reply == NAK);
      }
    }
    // The wait for the register's answer runs from the moment the frame leaves: while the
    // delay fault holds it back, the register cannot have seen it, and an ACK or NAK read
    // meanwhile answers something else.
    const uint64_t sent = parts_.port.LastAnswer();
    while (!parts_.port.Left(sent) && wanted()) parts_.clock.PumpMessages();
    if (!wanted()) return false;
    LastReply = 0;
    awaited_[level].reply = 0;
    awaited_[level].left = true;
    Timers.StartTimer(slot, parts_.konfig.Timeout2);
    do {
      parts_.clock.PumpMessages();  // nested poll ticks run here and read the answer
      reply = awaited_[level].reply;
    } while (!Timers.TimerExpired(slot) && reply != ACK && reply != NAK && wanted());
    if (reply != ACK && reply != NAK && !wanted()) return false;

    // An answer read in the pass in which the slot expired still counts. The line receiver
    // reported it (AnswerReceived) as it read it.
    if (reply == ACK) return true;
    if (reply != NAK) {
      Event e = MakeEvent(EventKind::AttemptTimedOut);
      e.attempt = attempt;
      e.text = telegram;
      Emit(std::move(e));
    }
  }
  return false;
}

}  // namespace brixola

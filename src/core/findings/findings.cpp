// The register's mistakes, judged from the core's events.
#include "findings/findings.h"

#include <algorithm>
#include <utility>

#include "support/utils.h"

namespace brixola {

namespace {

// The bytes a finding quotes: at most 16.
constexpr std::size_t kQuotedBytes = 16;

// Whole milliseconds, cut off and not rounded: 1999 us gives "1 ms".
std::string Ms(uint64_t us) {
  return std::to_string(us / 1000) + " ms";
}

// What an order, cancellation or table telegram is, for the text of a finding.
std::optional<std::string> RepeatableJob(const std::string& text) {
  if (text.empty()) return std::nullopt;
  if (text[0] == 'T') return std::string("Tischtelegramm");
  if (text[0] != '/') return std::nullopt;
  // Index 9 is position 10, the sign. A text too short to have one counts as an order.
  return text.size() > 9 && text[9] == '-' ? std::string("Storno") : std::string("Bestellung");
}

// What is wrong with the layout of an order, table or waiter-cancel telegram ("/", "T", "Z"),
// whose fields the job interpreter reads at fixed positions; nothing when it fits or the job
// has no fixed layout.
std::optional<std::string> LayoutMistake(const std::string& text) {
  if (text.empty()) return std::nullopt;
  struct Layout {
    const char* job;
    std::size_t length;
    const char* fields;
  };
  std::optional<Layout> layout;
  if (text[0] == '/') {
    // The choice changes only the wording, since both have 15 characters and the same fields.
    const bool cancel = text.size() >= 10 && text[9] == '-';
    layout = Layout{cancel ? "eines Stornos" : "einer Bestellung", 15,
                    "Kellner an Stelle 2 bis 4, Artikel 5 bis 9, Vorzeichen 10, Menge 11 bis 15"};
  } else if (text[0] == 'T') {
    layout = Layout{"eines Tischauftrags", 9, "Kellner an Stelle 2 bis 4, Tisch 5 bis 9"};
  } else if (text[0] == 'Z') {
    layout = Layout{"eines Kellnerstornos", 4, "Kellner an Stelle 2 bis 4"};
  }
  if (!layout) return std::nullopt;
  std::string wrong;
  // The length is judged first; the characters are looked at only when it fits, because in a text
  // of another length the positions would mean nothing.
  if (text.size() != layout->length) {
    wrong = std::to_string(text.size()) + " Zeichen statt " + std::to_string(layout->length);
  } else {
    // Starts behind the job letter. "/00100012+0000x" fails at index 14 and is reported as "an
    // Stelle 15 keine Ziffer".
    for (std::size_t i = 1; i < text.size(); ++i) {
      const char c = text[i];
      const bool sign = text[0] == '/' && i == 9;
      if (sign ? (c != '+' && c != '-') : (c < '0' || c > '9')) {
        wrong =
            "an Stelle " + std::to_string(i + 1) + (sign ? " kein Vorzeichen" : " keine Ziffer");
        // Only the first wrong position is named.
        break;
      }
    }
  }
  if (wrong.empty()) return std::nullopt;
  return "Telegramm " + QuotedWire(text) + " passt nicht zum Aufbau " + layout->job + ": " + wrong +
         " (" + layout->fields +
         ") - die Schankanlage liest die Felder an festen Stellen, ein "
         "verschobenes Feld wird falsch gebucht";
}

// The longest delay the delay fault can hold an answer back, and a second's slack: a time
// rule near a delayed answer is not judged.
constexpr uint64_t kDelayShadowUs = 61'000'000;

}  // namespace

std::string UnfinishedState(uint8_t blockState) {
  switch (blockState) {
    case 1:
      return "nach EOT kam keine Richtung ('0' oder '1')";
    case 2:
      return "nach EOT und Richtung kam kein ENQ";
    case 11:
    case 12:
    case 13:
      return "nach DLE '0' kam kein vollständiger Anforderungsblock";
    case 19:
      return "nach DLE '1' kam kein EOT";
    case 22:
    case 23:
      return "der Antwortblock wurde weder mit DLE '0' noch mit NAK beantwortet";
    // A state without a sentence of its own still gives a usable text, with its number.
    default:
      return "der Austausch blieb im Zustand " + std::to_string(blockState) + " stehen";
  }
}

FindingsChecker::FindingsChecker(const TKonfig& konfig, Report report)
    : konfig_(konfig), report_(std::move(report)) {}

// A time span is excused when a hold touches it or a delay was injected in it or up to 61 s
// before, since a delay of up to 60 s may still have held back an answer. The comparison guards
// the unsigned subtraction: 100,000,000 us looks back to 39,000,000, while 5,000,000 gives 0 and
// does not wrap.
bool FindingsChecker::ExcusedSince(uint64_t sinceUs) const {
  return HeldSince(sinceUs) ||
         DelayedSince(sinceUs > kDelayShadowUs ? sinceUs - kDelayShadowUs : 0);
}

// OnEvent passes only HoldStarted and HoldEnded, so whatever is not a start is an end. OnEvent
// checks the deadlines before it calls this: at a hold's end held_ is still set there, and no
// repeat is judged before its time has been moved below.
void FindingsChecker::OnHold(const Event& e) {
  if (e.kind == EventKind::HoldStarted) {
    held_ = true;
    return;
  }
  held_ = false;
  lastHoldEndUs_ = e.t;
  // The hold stopped the clock of every repeat the register owes: it has its whole time
  // again from now, since its repeat waited unread at the port.
  for (auto& [text, refused] : awaitingRepeat_) refused.at = std::max(refused.at, e.t);
}

// Forgets what is under way, not what was found: the counts stay, and so do the hold state and the
// times of the last hold and the last delay, which still excuse later findings.
void FindingsChecker::Reset() {
  attemptStart_.clear();
  sentBadLrc_.clear();
  awaitingRepeat_.clear();
  refusedInARow_.clear();
  faultInExchange_ = false;
  replyBadCheck_ = false;
  requestNaked_ = false;
  replyCheckWrong_ = false;
  replyRefused_ = false;
}

void FindingsChecker::Found(FindingKind kind, uint64_t t, std::string text) {
  counts_.Add(kind);
  // A finding is counted even when no report function is set.
  if (report_) report_(Finding{kind, t, std::move(text)});
}

std::optional<uint64_t> FindingsChecker::NextDeadline() const {
  std::optional<uint64_t> next;
  if (held_) return next;  // no clock runs while the simulator holds
  // Widened before the multiplication, so the microseconds are computed in 64 bits: 5000 ms gives
  // 5,000,000.
  const uint64_t limit = static_cast<uint64_t>(repeatWithinMs_) * 1000;
  // Every entry is looked at because the map is keyed by the telegram's text and not by time. The
  // smallest due time is the moment from which CheckDeadlines would act on that entry.
  for (const auto& [text, refused] : awaitingRepeat_) {
    const uint64_t due = refused.at + limit;
    if (!next || due < *next) next = due;
  }
  return next;
}

void FindingsChecker::CheckDeadlines(uint64_t nowUs) {
  if (held_) return;
  const uint64_t limit = static_cast<uint64_t>(repeatWithinMs_) * 1000;
  // The loop header has no increment: erase returns the next entry, and only an entry that is kept
  // is stepped over.
  for (auto it = awaitingRepeat_.begin(); it != awaitingRepeat_.end();) {
    const Refused& r = it->second;
    // An entry is due at exactly its limit, so a caller that wakes at the time NextDeadline gave
    // finds it expired.
    if (r.at + limit > nowUs) {
      ++it;
      continue;
    }
    // After kAttemptsBeforeGivingUp refusals in a row no further repeat is expected. Such an
    // entry, like an excused one, is dropped below without a finding.
    if (r.times < kAttemptsBeforeGivingUp && !ExcusedSince(r.at)) {
      Found(FindingKind::LineNoRepeat, nowUs,
            r.what + " " + QuotedWire(it->first) + " wurde " +
                (r.nak ? "mit NAK abgewiesen" : "nicht beantwortet") +
                " (Störung) und nicht wiederholt: nach " + Ms(nowUs - r.at) +
                " kein neuer Versuch, Grenze " + std::to_string(repeatWithinMs_) +
                " ms (check repeat-within) - die Kasse muss ein abgewiesenes oder unbeantwortetes "
                "Telegramm wiederholen");
    }
    // Must come before the erase below, which destroys the key that `it` refers to.
    refusedInARow_.erase(it->first);
    it = awaitingRepeat_.erase(it);
  }
}

void FindingsChecker::OnEvent(const Event& e) {
  // Deadlines are judged at the event's time before the event itself. With a limit of 5000 ms, a
  // telegram refused at 1.0 s and repeated at 6.5 s is reported as not repeated after 5500 ms;
  // handled the other way round, the late repeat would remove the entry first.
  CheckDeadlines(e.t);
  // Noted before the protocols part, so that a delay can excuse time rules in either of them.
  if (e.kind == EventKind::FaultInjected && e.target == FaultTarget::Answer) lastDelayUs_ = e.t;
  if (e.kind == EventKind::HoldStarted || e.kind == EventKind::HoldEnded) {
    OnHold(e);
    return;
  }
  // A port opened, lost or reopened ends every wait: what the register sent meanwhile never
  // reached the simulator, or its answers never reached the register.
  if (e.kind == EventKind::PortOpened || e.kind == EventKind::PortReopened ||
      e.kind == EventKind::PortLost || e.kind == EventKind::PortClosed ||
      e.kind == EventKind::RegisterTypeChanged) {
    // The event still goes on to the handlers below, which have no branch for these kinds.
    Reset();
  }
  if (BlockProtocol()) {
    BlockEvent(e);
  } else {
    LineEvent(e);
  }
}

// The simulator's own telegrams are tracked by their text from the send to the answer or timeout,
// and the register's refused telegrams by their text from the fault to the repeat. Sending the
// same text again overwrites its entry.
void FindingsChecker::LineEvent(const Event& e) {
  if (e.kind == EventKind::BookingSent || e.kind == EventKind::BookingRepeated ||
      e.kind == EventKind::ReplyRepeated) {
    // Each repeat starts the time anew, so a timeout is measured from the latest attempt and not
    // from the first.
    attemptStart_[e.text] = e.t;
    sentBadLrc_[e.text] = false;  // the fault, if any, is reported after the send
  } else if (e.kind == EventKind::ReplySent) {
    // Only a reply that is itself a telegram waits for ACK or NAK; other answers start no wait.
    if (e.answer == Answer::Telegram) {
      attemptStart_[e.text] = e.t;
      sentBadLrc_[e.text] = false;  // the fault, if any, is reported after the send
    }
  } else if (e.kind == EventKind::FaultInjected) {
    if (e.target == FaultTarget::SentTelegram) {
      sentBadLrc_[e.text] = true;
    } else if (e.target == FaultTarget::Telegram) {
      // Only orders, cancellations and table telegrams owe a repeat. For another text, such as one
      // starting with "Z", a refusal leaves no entry and no deadline.
      if (std::optional<std::string> what = RepeatableJob(e.text)) {
        // The link accepts the repeat's frame before the fault refuses it again: the count of
        // refusals in a row outlives the accepted frame.
        awaitingRepeat_[e.text] =
            Refused{e.t, e.fault == Fault::Nak, *what, ++refusedInARow_[e.text]};
      }
    }
  } else if (e.kind == EventKind::TelegramAccepted) {
    // The telegram has arrived again, so the repeat is no longer owed, even if its layout turns
    // out wrong below.
    awaitingRepeat_.erase(e.text);
    // If the accepted frame is itself faulted, the count stays: the first refusal gives 1, and the
    // refusal of its repeat gives 2. A frame that passes unfaulted ends the row.
    if (!e.faulted) refusedInARow_.erase(e.text);
    if (std::optional<std::string> wrong = LayoutMistake(e.text)) {
      Found(FindingKind::LineBadLayout, e.t, *wrong);
    }
  } else if (e.kind == EventKind::TelegramRefused) {
    // A refusal for another reason is not counted as a finding here.
    if (e.refusal == Refusal::BadLrc) {
      Found(FindingKind::LineBadLrc, e.t,
            "Telegramm " + QuotedWire(e.text) + " mit falschem LRC " + HexByte(e.received) +
                " gesendet, richtig ist " + HexByte(e.expected) +
                " (XOR über Text und ETX) - die Schankanlage hat es mit NAK abgewiesen");
    }
  } else if (e.kind == EventKind::AnswerReceived) {
    const char* answer = e.answer == Answer::Nak ? "NAK" : "ACK";
    // An empty text means that the answer belongs to no telegram the simulator was waiting on.
    if (e.text.empty()) {
      // After a hold, the register may still answer a telegram whose wait the hold cut short.
      const uint64_t holdShadowUs = 3 * static_cast<uint64_t>(konfig_.Timeout2) * 1000;
      // With a Timeout2 of 1000 ms and an event at 10,000,000 us, the excuse is sought from
      // 7,000,000 us on. Early in the run the start is 0, since the unsigned subtraction would
      // wrap.
      if (!ExcusedSince(e.t > holdShadowUs ? e.t - holdShadowUs : 0)) {
        Found(FindingKind::LineUnexpectedAnswer, e.t,
              std::string(answer) +
                  " gesendet, obwohl kein Telegramm der Schankanlage auf Antwort wartete - "
                  "ACK und NAK beantworten nur ein Telegramm der Schankanlage");
      }
      return;
    }
    // NAK is the right answer to a spoiled telegram and gives no finding. The lookup may add an
    // entry for an unknown text; the erase below removes it again.
    if (e.answer == Answer::Ack && sentBadLrc_[e.text]) {
      Found(FindingKind::LineAckedBadLrc, e.t,
            "Telegramm " + QuotedWire(e.text) +
                " mit falschem LRC (absichtlich, Störung falscher LRC) mit ACK angenommen - die "
                "Kasse "
                "muss ein Telegramm mit falschem LRC mit NAK zurückweisen");
    }
    // ACK and NAK both end the wait; a further attempt enters its own start when it is sent.
    attemptStart_.erase(e.text);
    sentBadLrc_.erase(e.text);
  } else if (e.kind == EventKind::AttemptTimedOut) {
    // The start can be unknown, for instance after a Reset during the wait. Then the event's own
    // time serves for the excuse, and the text says "nach Ablauf" in place of a measured time.
    auto start = attemptStart_.find(e.text);
    const uint64_t from = start != attemptStart_.end() ? start->second : e.t;
    if (!ExcusedSince(from)) {
      std::string measured =
          start != attemptStart_.end() ? "nach " + Ms(e.t - from) : std::string("nach Ablauf");
      Found(FindingKind::LineNoAnswer, e.t,
            "Telegramm " + QuotedWire(e.text) + " (Versuch " + std::to_string(e.attempt) +
                ") weder mit ACK noch mit NAK beantwortet: " + measured + " ohne Antwort, Grenze " +
                std::to_string(konfig_.Timeout2) +
                " ms (Timeout2) - die Kasse muss jedes Telegramm der Schankanlage mit ACK oder "
                "NAK beantworten");
    }
    attemptStart_.erase(e.text);
    sentBadLrc_.erase(e.text);
  } else if (e.kind == EventKind::InvalidBytes && e.count > 0) {
    // One finding per event, however many bytes it holds: the text gives the full count but quotes
    // only the first ones.
    Found(
        FindingKind::LineStray, e.t,
        std::to_string(e.count) + " Zeichen (" + HexBytes(e.bytes, kQuotedBytes) + ") " +
            (e.inside ? (e.count == 1 ? "in einem Telegramm, das dort nicht stehen darf"
                                      : "in einem Telegramm, die dort nicht stehen dürfen")
                      : (e.count == 1 ? "außerhalb eines Telegramms, das zu keiner Regel passt"
                                      : "außerhalb eines Telegramms, die zu keiner Regel passen")) +
            " - zwischen Telegrammen sendet die Kasse nur ENQ, ACK, NAK und STX");
  }
}

// The flags gather what happened during an exchange; its completion or abandonment judges them and
// then clears them, so that nothing carries over into the next one.
void FindingsChecker::BlockEvent(const Event& e) {
  if (e.kind == EventKind::ExchangeOpened || e.kind == EventKind::ReplySent) {
    // Despite its name this is the time of the latest step: a reply or a request block sets it
    // again, so the time in a finding runs from there and not from the opening.
    exchangeStart_ = e.t;
  } else if (e.kind == EventKind::FaultInjected) {
    // One injected fault of whatever kind excuses an unfinished exchange; the flags below serve
    // the more specific rules.
    faultInExchange_ = true;
    // replyBadCheck_ stands for a check spoiled on purpose, replyCheckWrong_ for a wrong check
    // from whatever cause.
    if (e.fault == Fault::BadCheck) replyBadCheck_ = replyCheckWrong_ = true;
    if (e.fault == Fault::Nak && e.target == FaultTarget::RequestBlock) requestNaked_ = true;
  } else if (e.kind == EventKind::ReplyBlockSent || e.kind == EventKind::ReplyBlockRepeated) {
    exchangeStart_ = e.t;
    // Cleared with every send, since the repeat of a spoiled block may carry a correct check.
    replyBadCheck_ = false;  // the fault, if any, is reported after the send
    replyCheckWrong_ = e.check == BlockCheck::Bad;
  } else if (e.kind == EventKind::AnswerReceived) {
    // The NAK was justified, so the register is not blamed if the exchange then ends without
    // another answer.
    if (e.answer == Answer::Nak && (replyCheckWrong_ || replyBadCheck_)) replyRefused_ = true;
  } else if (e.kind == EventKind::RequestBlockReceived) {
    exchangeStart_ = e.t;
    requestNaked_ = false;  // a NAK on purpose is reported after the block
    if (e.check == BlockCheck::Bad || e.check == BlockCheck::Empty) {
      Found(FindingKind::BlockBadCheck, e.t,
            std::string("Anforderungsblock ") +
                (e.check == BlockCheck::Empty ? "ohne Prüfsumme" : "mit falscher Prüfsumme") +
                " gesendet - die Prüfsumme ist das XOR der Datenbytes; die Schankanlage hat ihn "
                "mit NAK abgewiesen");
    }
  } else if (e.kind == EventKind::ExchangeCompleted) {
    // Completion means that the register took the reply block. Only replyBadCheck_ counts here,
    // because the text says that the check was wrong on purpose.
    if (replyBadCheck_ && e.direction == Direction::RegisterAsks) {
      Found(FindingKind::BlockAckedBadCheck, e.t,
            "Antwortblock mit falscher Prüfsumme (absichtlich, Störung falsche Prüfsumme) mit DLE "
            "'0' "
            "angenommen - die Kasse muss einen Block mit falscher Prüfsumme mit NAK "
            "zurückweisen");
    }
    faultInExchange_ = false;
    replyBadCheck_ = false;
    requestNaked_ = false;
    replyCheckWrong_ = false;
    replyRefused_ = false;
  } else if (e.kind == EventKind::ExchangeAbandoned) {
    const std::string measured = "nach " + Ms(e.t - exchangeStart_) + " abgebrochen, Grenze " +
                                 std::to_string(konfig_.Timeout1) + " ms (Timeout1)";
    // The states in which, by UnfinishedState, no complete request block has come after DLE '0'.
    const bool waitingForBlock = e.state == 11 || e.state == 12 || e.state == 13;
    // Tested before the general excuse: the NAK fault has also set faultInExchange_, which would
    // otherwise hide the missing repeat.
    if (requestNaked_ && waitingForBlock) {
      Found(FindingKind::BlockNoRepeat, e.t,
            "Anforderungsblock mit NAK abgewiesen (Störung NAK) und nicht wiederholt: " + measured +
                " - die Kasse muss einen abgewiesenen Block erneut senden");
    } else if (replyRefused_ && (e.state == 22 || e.state == 23)) {
      // The register refused a reply block whose check does not fit its bytes, as it must.
    } else if (!faultInExchange_ && !ExcusedSince(exchangeStart_)) {
      // Reached only when no fault was injected in the exchange and no hold or delay touches the
      // time since its last step.
      Found(FindingKind::BlockUnfinished, e.t,
            "Austausch nicht beendet: " + UnfinishedState(e.state) + "; " + measured);
    }
    faultInExchange_ = false;
    replyBadCheck_ = false;
    requestNaked_ = false;
    replyCheckWrong_ = false;
    replyRefused_ = false;
  } else if (e.kind == EventKind::ExchangeLeftOpen) {
    // The direction is that of the new opening, as its digit on the line: '1' when the register
    // sends, '0' when it asks.
    Found(FindingKind::BlockLeftOpen, e.t,
          std::string("nächsten Austausch (EOT '") +
              (e.direction == Direction::RegisterSends ? "1" : "0") +
              "' ENQ) eröffnet, ohne den letzten nach DLE '1' mit EOT abzuschließen: das EOT "
              "schloss den alten Austausch, die Eröffnung ging verloren - die Kasse schließt "
              "jeden Austausch nach DLE '1' mit EOT ab");
  } else if (e.kind == EventKind::InvalidBytes && e.count > 0) {
    Found(FindingKind::BlockStray, e.t,
          std::to_string(e.count) + " Zeichen (" + HexBytes(e.bytes, kQuotedBytes) +
              (e.count == 1 ? ") passt" : ") passen") +
              " zu keinem Zustand des Blockaustauschs - die Kasse sendet nur, was der "
              "Austausch an dieser Stelle erwartet");
  }
}

}  // namespace brixola

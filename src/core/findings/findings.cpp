// The register's mistakes, judged from the core's events.
#include "findings/findings.h"

#include <utility>

#include "support/utils.h"

namespace brixola {

namespace {

// The bytes a finding quotes: at most 16.
constexpr std::size_t kQuotedBytes = 16;

std::string Ms(uint64_t us) {
  return std::to_string(us / 1000) + " ms";
}

// What an order, cancellation or table telegram is, for the text of a finding.
std::optional<std::string> RepeatableJob(const std::string& text) {
  if (text.empty()) return std::nullopt;
  if (text[0] == 'T') return std::string("Tischtelegramm");
  if (text[0] != '/') return std::nullopt;
  return text.size() > 9 && text[9] == '-' ? std::string("Storno") : std::string("Bestellung");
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
    default:
      return "der Austausch blieb im Zustand " + std::to_string(blockState) + " stehen";
  }
}

FindingsChecker::FindingsChecker(const TKonfig& konfig, Report report)
    : konfig_(konfig), report_(std::move(report)) {}

void FindingsChecker::Reset() {
  attemptStart_.clear();
  sentBadLrc_.clear();
  awaitingRepeat_.clear();
  faultInExchange_ = false;
  replyBadCheck_ = false;
  requestNaked_ = false;
}

void FindingsChecker::Found(FindingKind kind, uint64_t t, std::string text) {
  counts_.Add(kind);
  if (report_) report_(Finding{kind, t, std::move(text)});
}

std::optional<uint64_t> FindingsChecker::NextDeadline() const {
  std::optional<uint64_t> next;
  const uint64_t limit = static_cast<uint64_t>(repeatWithinMs_) * 1000;
  for (const auto& [text, refused] : awaitingRepeat_) {
    const uint64_t due = refused.at + limit;
    if (!next || due < *next) next = due;
  }
  return next;
}

void FindingsChecker::CheckDeadlines(uint64_t nowUs) {
  const uint64_t limit = static_cast<uint64_t>(repeatWithinMs_) * 1000;
  for (auto it = awaitingRepeat_.begin(); it != awaitingRepeat_.end();) {
    const Refused& r = it->second;
    if (r.at + limit > nowUs) {
      ++it;
      continue;
    }
    if (!DelayedSince(r.at > kDelayShadowUs ? r.at - kDelayShadowUs : 0)) {
      Found(FindingKind::LineNoRepeat, nowUs,
            r.what + " " + QuotedWire(it->first) + " wurde " +
                (r.nak ? "mit NAK abgewiesen" : "nicht beantwortet") +
                " (Störung) und nicht wiederholt: nach " + Ms(nowUs - r.at) +
                " kein neuer Versuch, Grenze " + std::to_string(repeatWithinMs_) +
                " ms (check repeat-within) - die Kasse muss ein abgewiesenes oder unbeantwortetes "
                "Telegramm wiederholen");
    }
    it = awaitingRepeat_.erase(it);
  }
}

void FindingsChecker::OnEvent(const Event& e) {
  CheckDeadlines(e.t);
  if (e.kind == EventKind::FaultInjected && e.target == FaultTarget::Answer) lastDelayUs_ = e.t;
  if (e.kind == EventKind::PortOpened || e.kind == EventKind::PortReopened ||
      e.kind == EventKind::RegisterTypeChanged) {
    Reset();
  }
  if (BlockProtocol()) {
    BlockEvent(e);
  } else {
    LineEvent(e);
  }
}

void FindingsChecker::LineEvent(const Event& e) {
  if (e.kind == EventKind::BookingSent || e.kind == EventKind::BookingRepeated ||
      e.kind == EventKind::ReplyRepeated) {
    attemptStart_[e.text] = e.t;
    sentBadLrc_[e.text] = false;  // the fault, if any, is reported after the send
  } else if (e.kind == EventKind::ReplySent) {
    if (e.answer == Answer::Telegram) {
      attemptStart_[e.text] = e.t;
      sentBadLrc_[e.text] = false;  // the fault, if any, is reported after the send
    }
  } else if (e.kind == EventKind::FaultInjected) {
    if (e.target == FaultTarget::SentTelegram) {
      sentBadLrc_[e.text] = true;
    } else if (e.target == FaultTarget::Telegram) {
      if (std::optional<std::string> what = RepeatableJob(e.text)) {
        awaitingRepeat_[e.text] = Refused{e.t, e.fault == Fault::Nak, *what};
      }
    }
  } else if (e.kind == EventKind::TelegramAccepted) {
    awaitingRepeat_.erase(e.text);
  } else if (e.kind == EventKind::TelegramRefused) {
    if (e.refusal == Refusal::BadLrc) {
      Found(FindingKind::LineBadLrc, e.t,
            "Telegramm " + QuotedWire(e.text) + " mit falschem LRC " + HexByte(e.received) +
                " gesendet, richtig ist " + HexByte(e.expected) +
                " (XOR über Text und ETX) - die Schankanlage hat es mit NAK abgewiesen");
    }
  } else if (e.kind == EventKind::AnswerReceived) {
    const char* answer = e.answer == Answer::Nak ? "NAK" : "ACK";
    if (e.text.empty()) {
      if (!DelayedSince(e.t > kDelayShadowUs ? e.t - kDelayShadowUs : 0)) {
        Found(FindingKind::LineUnexpectedAnswer, e.t,
              std::string(answer) +
                  " gesendet, obwohl kein Telegramm der Schankanlage auf Antwort wartete - "
                  "ACK und NAK beantworten nur ein Telegramm der Schankanlage");
      }
      return;
    }
    if (e.answer == Answer::Ack && sentBadLrc_[e.text]) {
      Found(FindingKind::LineAckedBadLrc, e.t,
            "Telegramm " + QuotedWire(e.text) +
                " mit falschem LRC (absichtlich, Störung falscher LRC) mit ACK angenommen - die "
                "Kasse "
                "muss ein Telegramm mit falschem LRC mit NAK zurückweisen");
    }
    attemptStart_.erase(e.text);
    sentBadLrc_.erase(e.text);
  } else if (e.kind == EventKind::AttemptTimedOut) {
    auto start = attemptStart_.find(e.text);
    const uint64_t from = start != attemptStart_.end() ? start->second : e.t;
    if (!DelayedSince(from > kDelayShadowUs ? from - kDelayShadowUs : 0)) {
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
    Found(FindingKind::LineStray, e.t,
          std::to_string(e.count) + " Zeichen (" + HexBytes(e.bytes, kQuotedBytes) + ") " +
              (e.inside ? "in einem Telegramm, die dort nicht stehen dürfen"
                        : "außerhalb eines Telegramms, die zu keiner Regel passen") +
              " - zwischen Telegrammen sendet die Kasse nur ENQ, ACK, NAK und STX");
  }
}

void FindingsChecker::BlockEvent(const Event& e) {
  if (e.kind == EventKind::ExchangeOpened || e.kind == EventKind::ReplySent) {
    exchangeStart_ = e.t;
  } else if (e.kind == EventKind::FaultInjected) {
    faultInExchange_ = true;
    if (e.fault == Fault::BadCheck) replyBadCheck_ = true;
    if (e.fault == Fault::Nak && e.target == FaultTarget::RequestBlock) requestNaked_ = true;
  } else if (e.kind == EventKind::ReplyBlockSent || e.kind == EventKind::ReplyBlockRepeated) {
    exchangeStart_ = e.t;
    replyBadCheck_ = false;  // the fault, if any, is reported after the send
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
  } else if (e.kind == EventKind::ExchangeAbandoned) {
    const std::string measured = "nach " + Ms(e.t - exchangeStart_) + " abgebrochen, Grenze " +
                                 std::to_string(konfig_.Timeout1) + " ms (Timeout1)";
    const bool waitingForBlock = e.state == 11 || e.state == 12 || e.state == 13;
    if (requestNaked_ && waitingForBlock) {
      Found(FindingKind::BlockNoRepeat, e.t,
            "Anforderungsblock mit NAK abgewiesen (Störung NAK) und nicht wiederholt: " + measured +
                " - die Kasse muss einen abgewiesenen Block erneut senden");
    } else if (!faultInExchange_ &&
               !DelayedSince(e.t > kDelayShadowUs ? e.t - kDelayShadowUs : 0)) {
      Found(FindingKind::BlockUnfinished, e.t,
            "Austausch nicht beendet: " + UnfinishedState(e.state) + "; " + measured);
    }
    faultInExchange_ = false;
    replyBadCheck_ = false;
    requestNaked_ = false;
  } else if (e.kind == EventKind::InvalidBytes && e.count > 0) {
    Found(FindingKind::BlockStray, e.t,
          std::to_string(e.count) + " Zeichen (" + HexBytes(e.bytes, kQuotedBytes) +
              ") passen zu keinem Zustand des Blockaustauschs - die Kasse sendet nur, was der "
              "Austausch an dieser Stelle erwartet");
  }
}

}  // namespace brixola

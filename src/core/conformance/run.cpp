// The conformance run: the steps' occasions and verdicts.
#include "conformance/run.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace brixola::conformance {

namespace {

// The whole-run steps watch the register's own mistakes of their protocol; the steps of an
// occasion fail on the mistake they provoke.
constexpr std::array kLineOwn = {FindingKind::LineBadLrc, FindingKind::LineStray,
                                 FindingKind::LineUnexpectedAnswer};
constexpr std::array kBlockOwn = {FindingKind::BlockBadCheck, FindingKind::BlockUnfinished,
                                  FindingKind::BlockStray};
constexpr std::array kAckBadLrc = {FindingKind::LineAckedBadLrc};
constexpr std::array kAckBadCheck = {FindingKind::BlockAckedBadCheck};
constexpr std::array kNoRepeat = {FindingKind::LineNoRepeat};
constexpr std::array kNoBlockRepeat = {FindingKind::BlockNoRepeat};
constexpr std::array kNoAnswer = {FindingKind::LineNoAnswer};

bool Watches(StepId id, std::string_view key) {
  std::optional<FindingKind> kind = FindingByKey(key);
  if (!kind) return false;
  auto kinds = WatchedFindings(id);
  return std::find(kinds.begin(), kinds.end(), *kind) != kinds.end();
}

constexpr std::size_t kMaxNotes = 40;
constexpr uint64_t kFindingGraceMs = 1000;  // observations kept per step

std::string Seconds(uint64_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(ms) / 1000.0);
  return buf;
}

std::string OrderText(const Observation& o) {
  return "Kellner " + std::to_string(o.waiter) + " Artikel " + std::to_string(o.article) +
         " Menge " + std::to_string(o.quantity);
}

std::string_view JobText(Job j) {
  switch (j) {
    case Job::Order:
      return "Bestellung";
    case Job::Cancel:
      return "Storno";
    case Job::Fetch:
      return "Datenanforderung";
    case Job::Table:
      return "Tischauftrag";
    case Job::WaiterCancel:
      return "Kellnerstorno";
    case Job::Posting:
      return "Buchungsauftrag";
    case Job::Short:
      return "Kurzauftrag";
    case Job::None:
    case Job::Other:
      break;
  }
  return "Auftrag";
}

bool IsOffline(const StepSpec& s) {
  return s.stimulus == Stimulus::ArmOffline;
}

}  // namespace

std::string_view VerdictText(Verdict v) {
  switch (v) {
    case Verdict::Waiting:
      return "wartet";
    case Verdict::Running:
      return "läuft";
    case Verdict::Passed:
      return "bestanden";
    case Verdict::Failed:
      return "fehlgeschlagen";
    case Verdict::NotReached:
      return "nicht erreicht";
  }
  return "";
}

std::span<const FindingKind> WatchedFindings(StepId id) {
  switch (id) {
    case StepId::NoLineFindings:
      return kLineOwn;
    case StepId::NoBlockFindings:
      return kBlockOwn;
    case StepId::BadLrcBookingRefused:
      return kAckBadLrc;
    case StepId::BadCheckReplyRefused:
      return kAckBadCheck;
    case StepId::NakOrderRepeated:
    case StepId::SilentOrderRepeated:
      return kNoRepeat;
    case StepId::NakBlockResent:
      return kNoBlockRepeat;
    case StepId::LineBookingFetched:
      return kNoAnswer;
    case StepId::PollsAnswered:
    case StepId::LateAnswersAwaited:
    case StepId::OfflineRecovered:
    case StepId::RequestBlockClosed:
    case StepId::SilentExchangeReopened:
    case StepId::BlockBookingFetched:
      break;
  }
  return {};
}

Run::Run(Protocol protocol, Actions& actions, RunOptions options, uint64_t nowMs)
    : protocol_(protocol),
      actions_(actions),
      options_(options),
      plan_(PlanFor(protocol)),
      results_(plan_.size()),
      active_(plan_.size()),
      current_(plan_.size()),
      startMs_(nowMs),
      endMs_(nowMs + options.totalMs),
      lastMs_(nowMs) {
  for (std::size_t i = 0; i < plan_.size(); ++i) results_[i].plannedStep = &plan_[i];
}

bool Run::AllPassed() const {
  return std::all_of(results_.begin(), results_.end(),
                     [](const StepResult& r) { return r.verdict == Verdict::Passed; });
}

void Run::Notify(std::size_t i) {
  if (listener_) listener_(i);
}

std::size_t Run::NextSequential(std::size_t from) const {
  while (from < plan_.size() && plan_[from].wholeRun) ++from;
  return from;
}

void Run::Start(uint64_t nowMs) {
  if (started_) return;
  started_ = true;
  startMs_ = nowMs;
  endMs_ = nowMs + options_.totalMs;
  lastMs_ = nowMs;
  for (std::size_t i = 0; i < plan_.size(); ++i) {
    if (!plan_[i].wholeRun) continue;
    results_[i].verdict = Verdict::Running;
    results_[i].startMs = 0;
    Notify(i);
  }
  StartStep(NextSequential(0), nowMs);
}

void Run::QueueOwnBooking(Active& a) {
  a.plu = nextPlu_++;
  BookingEntry e;
  e.service = kBookingService;
  e.table = kBookingTable;
  e.plu = a.plu;
  e.quantity = 1;
  a.line = actions_.QueueBooking(e);
}

void Run::StartStep(std::size_t i, uint64_t nowMs) {
  current_ = i;
  if (i >= plan_.size()) {
    // Every step of an occasion is done: the whole-run steps are judged now.
    for (std::size_t k = 0; k < plan_.size(); ++k) {
      if (!plan_[k].wholeRun || results_[k].verdict != Verdict::Running) continue;
      if (!trafficSeen_) {
        Conclude(k, Verdict::NotReached, "die Kasse hat während des Laufs nichts gesendet", nowMs);
      } else {
        Conclude(k, Verdict::Passed, "kein solcher Kassenfehler festgestellt", nowMs);
      }
    }
    finished_ = true;
    return;
  }
  std::size_t left = 0;
  for (std::size_t k = i; k < plan_.size(); ++k) left += plan_[k].wholeRun ? 0 : 1;
  const uint64_t remaining = endMs_ > nowMs ? endMs_ - nowMs : 0;
  Active& a = active_[i];
  a = Active{};
  a.deadlineMs = nowMs + remaining / std::max<std::size_t>(left, 1);
  StepResult& r = results_[i];
  r.verdict = Verdict::Running;
  r.startMs = Rel(nowMs);
  const StepSpec& s = plan_[i];
  switch (s.stimulus) {
    case Stimulus::None:
      break;
    case Stimulus::QueueBooking:
      QueueOwnBooking(a);
      break;
    case Stimulus::ArmNak:
      actions_.ArmFault(Fault::Nak, 1);
      break;
    case Stimulus::ArmSilent:
      actions_.ArmFault(Fault::Silent, 1);
      break;
    case Stimulus::ArmBadLrc:
      actions_.ArmFault(Fault::BadLrc, 1);
      QueueOwnBooking(a);
      break;
    case Stimulus::ArmBadCheck:
      actions_.ArmFault(Fault::BadCheck, 1);
      QueueOwnBooking(a);
      break;
    case Stimulus::ArmDelay:
      actions_.ArmFault(Fault::Delay, options_.delayMs);
      break;
    case Stimulus::ArmOffline: {
      // A few seconds, but no more than a third of the step's time, and at least one.
      uint64_t ms = std::min<uint64_t>(options_.offlineMs, (a.deadlineMs - nowMs) / 3);
      uint32_t s = static_cast<uint32_t>(std::max<uint64_t>(ms / 1000, 1));
      actions_.ArmFault(Fault::Offline, s);
      a.markMs = nowMs + s * 1000ULL;
      break;
    }
  }
  Notify(i);
}

void Run::Disarm(const StepSpec& s) {
  switch (s.stimulus) {
    case Stimulus::None:
    case Stimulus::QueueBooking:
      break;
    case Stimulus::ArmNak:
      actions_.ArmFault(Fault::Nak, 0);
      break;
    case Stimulus::ArmSilent:
      actions_.ArmFault(Fault::Silent, 0);
      break;
    case Stimulus::ArmBadLrc:
      actions_.ArmFault(Fault::BadLrc, 0);
      break;
    case Stimulus::ArmBadCheck:
      actions_.ArmFault(Fault::BadCheck, 0);
      break;
    case Stimulus::ArmDelay:
      actions_.ArmFault(Fault::Delay, 0);
      break;
    case Stimulus::ArmOffline:
      actions_.ArmFault(Fault::Offline, 0);
      break;
  }
}

void Run::Conclude(std::size_t i, Verdict v, std::string message, uint64_t nowMs) {
  StepResult& r = results_[i];
  if (r.verdict != Verdict::Running && r.verdict != Verdict::Waiting) return;
  r.verdict = v;
  r.endMs = std::max(Rel(nowMs), r.startMs);
  r.message = std::move(message);
  // The trace rows of the step's time, the last ones first in mind: they show the verdict.
  std::vector<std::string> rows;
  for (auto it = rows_.rbegin(); it != rows_.rend() && rows.size() < options_.evidenceRows; ++it) {
    if (Rel(it->first) < r.startMs) break;
    if (Rel(it->first) <= r.endMs) rows.push_back(it->second);
  }
  std::reverse(rows.begin(), rows.end());
  if (!rows.empty()) {
    r.evidence.push_back("Mitschnitt:");
    for (std::string& row : rows) r.evidence.push_back("  " + std::move(row));
  }
  if (!plan_[i].wholeRun) Disarm(plan_[i]);
  Notify(i);
  if (i == current_) StartStep(NextSequential(i + 1), nowMs);
}

void Run::Note(std::size_t i, const Observation& o) {
  if (o.text.empty()) return;
  StepResult& r = results_[i];
  if (r.evidence.size() >= kMaxNotes) r.evidence.erase(r.evidence.begin());
  r.evidence.push_back(Seconds(Rel(o.ms)) + " s  " + o.text);
}

void Run::TraceRow(uint64_t ms, std::string row) {
  if (!started_ || finished_) return;
  rows_.emplace_back(ms, std::move(row));
  while (rows_.size() > 400) rows_.pop_front();
}

// The same telegram again: the whole text compared, or where an observation carries none, the
// posting's fields.
bool Run::OrderMatches(const Observation& o, const Observation& t) const {
  if (!o.wire.empty() && !t.wire.empty()) return o.wire == t.wire;
  return o.waiter == t.waiter && o.article == t.article && o.quantity == t.quantity;
}

void Run::Observe(const Observation& o) {
  if (!started_ || finished_) return;
  lastMs_ = std::max(lastMs_, o.ms);
  // Anything the register started itself shows that it is there.
  if (o.kind == ObservationKind::PollAnswered || o.kind == ObservationKind::TelegramReceived ||
      o.kind == ObservationKind::TelegramRefused ||
      o.kind == ObservationKind::RequestBlockReceived || o.kind == ObservationKind::ExchangeOpened)
    trafficSeen_ = true;
  for (std::size_t i = 0; i < plan_.size(); ++i) {
    if (plan_[i].wholeRun && results_[i].verdict == Verdict::Running) JudgeWholeRun(i, o);
  }
  if (current_ < plan_.size()) Judge(current_, o);
  if (o.kind == ObservationKind::TelegramReceived ||
      (o.kind == ObservationKind::RequestBlockReceived && o.flag)) {
    lastReceived_ = o;
    haveReceived_ = true;
  }
  Tick(o.ms);
}

void Run::JudgeWholeRun(std::size_t i, const Observation& o) {
  if (o.kind != ObservationKind::Finding) return;
  if (!Watches(plan_[i].id, o.key)) return;
  StepResult& r = results_[i];
  r.findings.push_back(o.key + ": " + o.text);
  Note(i, o);
  Conclude(i, Verdict::Failed, "Kassenfehler: " + o.text, o.ms);
}

// One step of an occasion: what the observation means for it.
void Run::Judge(std::size_t i, const Observation& o) {
  using K = ObservationKind;
  const StepSpec& s = plan_[i];
  Active& a = active_[i];
  StepResult& r = results_[i];
  if (o.kind == K::Finding) {
    Note(i, o);
    // A finding counts against the step once its occasion came; one before that belongs to
    // what went before.
    if (Watches(s.id, o.key) && a.phase >= 1) {
      r.findings.push_back(o.key + ": " + o.text);
      Conclude(i, Verdict::Failed, "Kassenfehler: " + o.text, o.ms);
    }
    return;
  }
  switch (s.id) {
    case StepId::PollsAnswered:
      if (o.kind == K::PollAnswered) {
        Note(i, o);
        Conclude(i, Verdict::Passed, "Abfrage der Kasse beantwortet", o.ms);
      }
      return;

    case StepId::LineBookingFetched:
    case StepId::BlockBookingFetched: {
      const bool ours = a.line.empty() || o.wire == a.line;
      if (o.kind == K::BookingSent && ours) {
        Note(i, o);
        a.phase = 1;
        a.markMs = o.ms;
      } else if (o.kind == K::BookingDelivered && ours) {
        Note(i, o);
        Conclude(i, Verdict::Passed,
                 "Buchung (PLU " + std::to_string(a.plu) + ") abgeholt und einmal quittiert", o.ms);
      } else if (a.phase == 1 && o.kind == K::AnswerReceived && !o.flag && ours &&
                 s.id == StepId::LineBookingFetched) {
        Note(i, o);
        Conclude(i, Verdict::Failed,
                 "die Kasse hat die fehlerfreie Buchung (PLU " + std::to_string(a.plu) +
                     ") mit NAK abgewiesen; erwartet ACK",
                 o.ms);
      } else if (a.phase == 1 && o.kind == K::AttemptTimedOut && ours) {
        Note(i, o);
        Conclude(i, Verdict::Failed,
                 "die Kasse hat auf die Buchung (PLU " + std::to_string(a.plu) +
                     ") nicht geantwortet; erwartet ACK",
                 o.ms);
      }
      return;
    }

    case StepId::BadLrcBookingRefused:
      if (a.phase == 0 && o.kind == K::FaultInjected && o.fault == Fault::BadLrc) {
        Note(i, o);
        a.phase = 1;
        a.markMs = o.ms;
      } else if (a.phase == 1 && o.kind == K::AnswerReceived) {
        Note(i, o);
        if (o.flag) {
          Conclude(i, Verdict::Failed,
                   "die Kasse hat ein Telegramm mit falschem LRC mit ACK quittiert; erwartet NAK",
                   o.ms);
        } else {
          a.phase = 2;
        }
      } else if (a.phase == 1 && o.kind == K::AttemptTimedOut) {
        Note(i, o);
        Conclude(i, Verdict::Failed,
                 "die Kasse hat auf das Telegramm mit falschem LRC nicht geantwortet; erwartet NAK",
                 o.ms);
      } else if (a.phase == 2 && o.kind == K::AnswerReceived) {
        Note(i, o);
        if (o.flag) {
          Conclude(i, Verdict::Passed,
                   "falscher LRC mit NAK abgewiesen, die gute Kopie mit ACK quittiert", o.ms);
        } else if (++a.count >= 3) {
          Conclude(i, Verdict::Failed,
                   "die Kasse hat auch die fehlerfreie Wiederholung mit NAK abgewiesen", o.ms);
        }
      } else if (a.phase == 2 && o.kind == K::AttemptTimedOut) {
        Note(i, o);
        Conclude(i, Verdict::Failed,
                 "die Kasse hat auf die fehlerfreie Wiederholung nicht geantwortet; erwartet ACK",
                 o.ms);
      }
      return;

    case StepId::NakOrderRepeated:
    case StepId::SilentOrderRepeated: {
      const Fault want = s.id == StepId::NakOrderRepeated ? Fault::Nak : Fault::Silent;
      const char* how = want == Fault::Nak ? "NAK" : "Schweigen";
      if (a.phase == 0 && a.rearm && o.kind == K::TelegramReceived) {
        // The other job's repeat came (its answer was decided already): the next telegram
        // gets the fault.
        a.rearm = false;
        actions_.ArmFault(want, 1);
        return;
      }
      if (a.phase == 0 && o.kind == K::FaultInjected && o.fault == want) {
        Note(i, o);
        if (!haveReceived_ || lastReceived_.job != Job::Order ||
            (!o.wire.empty() && o.wire != lastReceived_.wire)) {
          // Another job got it: armed again once that job was sent again, until an order
          // gets it.
          a.rearm = true;
          return;
        }
        a.phase = 1;
        a.markMs = o.ms;
        a.target = lastReceived_;
        a.before = actions_.Quantity(a.target.waiter, a.target.article);
      } else if (a.phase == 1 && o.kind == K::OrderBooked && OrderMatches(o, a.target)) {
        Note(i, o);
        const int after = actions_.Quantity(a.target.waiter, a.target.article);
        const int expected = std::min(255, a.before + a.target.quantity);
        if (after != expected) {
          Conclude(i, Verdict::Failed,
                   "Bestellmengen nach der Wiederholung von " + OrderText(a.target) +
                       ": erwartet " + std::to_string(expected) + ", ist " + std::to_string(after),
                   o.ms);
          return;
        }
        a.phase = 2;
        a.markMs = o.ms;
      } else if (a.phase == 2 && o.kind == K::OrderBooked && OrderMatches(o, a.target)) {
        Note(i, o);
        Conclude(i, Verdict::Failed,
                 "die Bestellung " + OrderText(a.target) + " nach " + how +
                     " zweimal gebucht (zweite Buchung " + std::to_string(o.ms - a.markMs) +
                     " ms nach der ersten)",
                 o.ms);
      } else if (a.phase >= 1 && o.kind == K::TelegramReceived) {
        Note(i, o);
      }
      return;
    }

    case StepId::LateAnswersAwaited:
      if (o.kind == K::TelegramReceived && o.job == Job::Order) {
        Note(i, o);
        if (a.phase >= 1 && OrderMatches(o, a.target) && o.ms - a.target.ms < options_.delayMs) {
          Conclude(i, Verdict::Failed,
                   "die Kasse hat die Bestellung " + OrderText(o) + " nach " +
                       std::to_string(o.ms - a.target.ms) + " ms wiederholt, bevor die um " +
                       std::to_string(options_.delayMs) + " ms verzögerte Antwort kam",
                   o.ms);
          return;
        }
        if (a.phase == 0) {
          a.phase = 1;
          a.target = o;
          a.before = actions_.Quantity(o.waiter, o.article);
        } else if (a.phase == 1 && OrderMatches(o, a.target)) {
          a.target.ms = o.ms;
        }
      } else if (a.phase == 1 && o.kind == K::OrderBooked && OrderMatches(o, a.target)) {
        Note(i, o);
        a.phase = 2;
        a.markMs = o.ms;
      } else if (a.phase == 2 && o.kind == K::OrderBooked && OrderMatches(o, a.target)) {
        Note(i, o);
        Conclude(i, Verdict::Failed,
                 "die Bestellung " + OrderText(a.target) +
                     " wurde bei verzögerter Antwort zweimal gebucht",
                 o.ms);
      }
      return;

    case StepId::OfflineRecovered:
      if (o.kind == K::FaultInjected && o.fault == Fault::Offline) {
        if (++a.count <= 3) Note(i, o);
      } else if (a.phase == 1 && (o.kind == K::PollAnswered || o.kind == K::TelegramReceived)) {
        Note(i, o);
        a.phase = 2;
      } else if (a.phase == 2 && o.kind == K::OrderBooked) {
        Note(i, o);
        Conclude(i, Verdict::Passed,
                 "nach der Auszeit wieder angefragt; Bestellung " + OrderText(o) + " gebucht",
                 o.ms);
      }
      return;

    case StepId::RequestBlockClosed:
      if (o.kind == K::RequestBlockReceived && o.flag) {
        Note(i, o);
        a.phase = 1;
      } else if (a.phase == 1 && o.kind == K::ExchangeCompleted) {
        Note(i, o);
        Conclude(i, Verdict::Passed, "Anfrageblock angenommen, Austausch mit EOT abgeschlossen",
                 o.ms);
      } else if (a.phase == 1 && o.kind == K::ExchangeAbandoned) {
        Note(i, o);
        Conclude(i, Verdict::Failed,
                 "der Austausch nach dem Anfrageblock wurde nicht abgeschlossen: " + o.text, o.ms);
      }
      return;

    case StepId::NakBlockResent:
      if (a.phase == 0 && o.kind == K::FaultInjected && o.fault == Fault::Nak) {
        Note(i, o);
        a.phase = 1;
        a.markMs = o.ms;
        a.target = lastReceived_;
      } else if (a.phase == 1 && o.kind == K::RequestBlockReceived) {
        Note(i, o);
        if (o.flag && o.job == a.target.job) {
          Conclude(i, Verdict::Passed,
                   std::string(JobText(o.job)) + " nach NAK erneut gesendet (" +
                       std::to_string(o.ms - a.markMs) + " ms)",
                   o.ms);
        }
      }
      return;

    case StepId::BadCheckReplyRefused:
      if (a.phase == 0 && o.kind == K::FaultInjected && o.fault == Fault::BadCheck) {
        Note(i, o);
        a.phase = 1;
        a.markMs = o.ms;
      } else if (a.phase == 1 && o.kind == K::AnswerReceived) {
        Note(i, o);
        if (o.flag) {
          Conclude(i, Verdict::Failed,
                   "die Kasse hat den Antwortblock mit falscher Prüfsumme mit DLE '0' "
                   "quittiert; erwartet NAK",
                   o.ms);
        }
      } else if (a.phase == 1 && o.kind == K::ReplyBlockSent && o.flag) {
        Note(i, o);
        a.phase = 2;
      } else if (a.phase == 1 && o.kind == K::ExchangeCompleted) {
        Note(i, o);
        Conclude(i, Verdict::Failed,
                 "der Austausch wurde ohne Wiederholung des verfälschten Antwortblocks "
                 "abgeschlossen; erwartet NAK",
                 o.ms);
      } else if (a.phase >= 1 && o.kind == K::ExchangeAbandoned) {
        Note(i, o);
        Conclude(i, Verdict::Failed,
                 "der Austausch nach dem verfälschten Antwortblock blieb unvollendet: " + o.text,
                 o.ms);
      } else if (a.phase == 2 && o.kind == K::ExchangeCompleted) {
        Note(i, o);
        Conclude(i, Verdict::Passed,
                 "falsche Prüfsumme mit NAK abgewiesen, die gute Kopie mit DLE '0' quittiert",
                 o.ms);
      }
      return;

    case StepId::SilentExchangeReopened:
      if (a.phase == 0 && o.kind == K::FaultInjected && o.fault == Fault::Silent) {
        Note(i, o);
        a.phase = 1;
        a.markMs = o.ms;
      } else if (a.phase == 1 && o.kind == K::ExchangeOpened) {
        Note(i, o);
        a.phase = 2;
      } else if (a.phase == 2 && o.kind == K::ExchangeCompleted) {
        Note(i, o);
        Conclude(i, Verdict::Passed,
                 "Austausch nach " + std::to_string(o.ms - a.markMs) +
                     " ms erneut eröffnet und abgeschlossen",
                 o.ms);
      }
      return;

    case StepId::NoLineFindings:
    case StepId::NoBlockFindings:
      return;
  }
}

void Run::Tick(uint64_t nowMs) {
  if (!started_ || finished_) return;
  lastMs_ = std::max(lastMs_, nowMs);
  // Each pass may end one step and start the next; a step that ends at once is handled by the
  // next pass.
  for (int guard = 0; guard < 64 && !finished_; ++guard) {
    if (current_ >= plan_.size()) {
      StartStep(current_, nowMs);
      return;
    }
    const std::size_t before = current_;
    TimeOut(current_, nowMs);
    if (current_ == before && !finished_) return;
  }
}

// Time-driven verdicts of the running step.
void Run::TimeOut(std::size_t i, uint64_t nowMs) {
  const StepSpec& s = plan_[i];
  Active& a = active_[i];
  const bool late = nowMs >= a.deadlineMs;
  // The findings checker judges a missing repeat at the same limit; a second more lets its
  // finding, which names what was missed, come first.
  const uint64_t repeatBy = a.markMs + options_.repeatWithinMs + kFindingGraceMs;
  if (s.id == StepId::NakOrderRepeated || s.id == StepId::SilentOrderRepeated) {
    const char* how = s.id == StepId::NakOrderRepeated ? "NAK" : "Schweigen";
    if (a.phase == 1 && nowMs >= repeatBy) {
      Conclude(i, Verdict::Failed,
               "die Kasse hat die Bestellung " + OrderText(a.target) + " nach " + how +
                   " nicht innerhalb von " + std::to_string(options_.repeatWithinMs) +
                   " ms wiederholt",
               nowMs);
      return;
    }
    if (a.phase == 2 && (nowMs >= a.markMs + options_.settleMs || late)) {
      Conclude(
          i, Verdict::Passed,
          "Bestellung " + OrderText(a.target) + " nach " + how + " wiederholt und einmal gebucht",
          nowMs);
      return;
    }
  } else if (s.id == StepId::LateAnswersAwaited) {
    if (a.phase == 2 && (nowMs >= a.markMs + options_.delayMs + options_.settleMs || late)) {
      Conclude(i, Verdict::Passed,
               "Bestellung " + OrderText(a.target) + " trotz " + std::to_string(options_.delayMs) +
                   " ms später Antwort einmal gebucht",
               nowMs);
      return;
    }
  } else if (s.id == StepId::OfflineRecovered) {
    if (a.phase == 0 && nowMs >= a.markMs) a.phase = 1;
  } else if (s.id == StepId::NakBlockResent || s.id == StepId::SilentExchangeReopened) {
    if (a.phase == 1 && nowMs >= repeatBy) {
      Conclude(i, Verdict::Failed,
               s.id == StepId::NakBlockResent
                   ? "die Kasse hat den mit NAK beantworteten Block nicht innerhalb von " +
                         std::to_string(options_.repeatWithinMs) + " ms erneut gesendet"
                   : "die Kasse hat den unbeantworteten Austausch nicht innerhalb von " +
                         std::to_string(options_.repeatWithinMs) + " ms erneut eröffnet",
               nowMs);
      return;
    }
  }
  if (!late) return;
  if (IsOffline(s) && a.phase == 0) a.phase = 1;
  // The time is up: an occasion that came and was not followed through is a failure; one that
  // never came leaves the step not reached.
  if (a.phase == 0) {
    Conclude(i, Verdict::NotReached, "der Anlass kam nicht in der Zeit des Schritts", nowMs);
    return;
  }
  if (s.id == StepId::OfflineRecovered) {
    Conclude(i, Verdict::NotReached,
             a.phase == 1 ? "die Kasse hat nach der Auszeit nicht wieder angefragt"
                          : "nach der Auszeit kam keine Bestellung",
             nowMs);
  } else if (s.id == StepId::LateAnswersAwaited) {
    Conclude(i, Verdict::NotReached,
             "die Bestellung bei verzögerter Antwort wurde in der Zeit des "
             "Schritts nicht gebucht",
             nowMs);
  } else if (s.id == StepId::RequestBlockClosed) {
    Conclude(i, Verdict::Failed, "der Austausch nach dem Anfrageblock wurde nicht abgeschlossen",
             nowMs);
  } else {
    Conclude(i, Verdict::Failed, "die Kasse hat den Schritt in seiner Zeit nicht zu Ende geführt",
             nowMs);
  }
}

void Run::Abort(uint64_t nowMs, std::string_view why) {
  if (finished_) return;
  lastMs_ = std::max(lastMs_, nowMs);
  for (std::size_t i = 0; i < plan_.size(); ++i) {
    StepResult& r = results_[i];
    if (r.verdict == Verdict::Waiting) r.startMs = Rel(nowMs);
    if (r.verdict == Verdict::Waiting || r.verdict == Verdict::Running) {
      const std::size_t keep = current_;
      current_ = plan_.size() + 1;  // no next step starts
      Conclude(i, Verdict::NotReached, std::string(why), nowMs);
      current_ = keep;
    }
  }
  current_ = plan_.size();
  finished_ = true;
}

}  // namespace brixola::conformance

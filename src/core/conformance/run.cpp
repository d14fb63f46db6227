// The conformance run: the steps' occasions, rounds and verdicts.
#include "conformance/run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "support/utils.h"

namespace brixola::conformance {

namespace {

// The limit that Note holds a step's evidence to. KeepRows and the lines for further failures are
// appended without looking at it, so the list can grow beyond 40.
constexpr std::size_t kMaxNotes = 40;
// The findings checker judges a missing repeat at the same limit; a second more lets its
// finding, which names what was missed, come first.
constexpr uint64_t kFindingGraceMs = 1000;
// A round needs at least this much of the run's time left to start.
constexpr uint64_t kShortestRoundMs = 3000;

// A moment on the events' clock as the trace writes it: seconds with six decimals.
std::string At(uint64_t us) {
  // The clock counts microseconds: 12500000 becomes "12.500000 s". All six decimals stay, so a
  // moment in a message can be found again in the trace.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.6f s", static_cast<double>(us) / 1e6);
  return buf;
}

std::string Ms(uint64_t us) {
  // Cuts off and does not round: 1999 microseconds give "1 ms".
  return std::to_string(us / 1000) + " ms";
}

std::string Quoted(const std::string& wire) {
  return QuotedWire(wire);
}

// An order by its telegram alone (an event without the telegram's fields): "/" without the
// cancellation's "-" at position 10.
bool IsOrderText(const std::string& text) {
  // Position 10 is index 9, so the length is tested first. A text that starts with "/" but is
  // shorter than 10 bytes therefore counts as an order.
  return !text.empty() && text[0] == '/' && !(text.size() >= 10 && text[9] == '-');
}

// A line order carried out and answered ACK: booked, or refused by the ledger (the register
// did its part either way; a saturated cell holds 255).
bool OrderCarriedOut(const Event& e) {
  return e.kind == EventKind::OrderBooked || e.kind == EventKind::OrderRefused;
}

std::string OrderFields(int waiter, int article, int quantity) {
  return "Kellner " + std::to_string(waiter) + " Artikel " + std::to_string(article) + " Menge " +
         std::to_string(quantity);
}

// The result is a piece of a German sentence. It has to read well both after the order's text in a
// note and after "wurde um" and a time in Finish's message.
std::string FaultDoing(Fault f) {
  switch (f) {
    case Fault::Nak:
      return "mit NAK abgewiesen";
    case Fault::Silent:
      return "nicht beantwortet (Störung Stille)";
    case Fault::Offline:
      return "während der Auszeit nicht beantwortet";
    case Fault::Delay:
    case Fault::BadLrc:
    case Fault::BadCheck:
      break;
  }
  return "nicht angenommen";
}

// An unknown number gets the general word. That includes 0, which the NAK step stores when no good
// request block has been received yet.
std::string_view JobText(uint8_t blockJob) {
  switch (blockJob) {
    case 2:
      return "Buchungsanfrage";
    case 3:
      return "Kurzauftrag";
    case 4:
      return "Buchungsauftrag";
    case 5:
      return "Tischauftrag";
    default:
      return "Auftrag";
  }
}

bool Contains(std::span<const FindingKind> kinds, FindingKind k) {
  return std::find(kinds.begin(), kinds.end(), k) != kinds.end();
}

// The register's own traffic: it shows that it is there.
bool SignOfLife(const Event& e) {
  using K = EventKind;
  if (e.kind == K::PollAnswered || e.kind == K::TelegramAccepted || e.kind == K::TelegramRefused ||
      e.kind == K::RequestBlockReceived || e.kind == K::ExchangeOpened ||
      e.kind == K::RepeatWhileHeld) {
    return true;
  }
  // A line answer counts only with an attempt number above 0, the same condition JudgeCopy sets
  // for an answer to a booking.
  if (e.kind == K::AnswerReceived) return e.block || e.attempt > 0;
  // The outage or a silence swallowed something the register sent.
  return e.kind == K::FaultInjected &&
         (e.target == FaultTarget::Poll || e.target == FaultTarget::Telegram ||
          e.target == FaultTarget::ReceiveExchange || e.target == FaultTarget::SendExchange);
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

std::string_view TimingKey(Timing t) {
  switch (t) {
    case Timing::AnswerLatency:
      return "answer_latency";
    case Timing::RepeatAfterNak:
      return "repeat_after_nak";
    case Timing::RepeatAfterSilence:
      return "repeat_after_silence";
    case Timing::PollInterval:
      return "poll_interval";
  }
  return "";
}

std::string_view TimingTitle(Timing t) {
  switch (t) {
    case Timing::AnswerLatency:
      return "Antwortzeit";
    case Timing::RepeatAfterNak:
      return "Wiederholung nach NAK";
    case Timing::RepeatAfterSilence:
      return "Wiederholung nach Stille";
    case Timing::PollInterval:
      return "Abfrageabstand";
  }
  return "";
}

// Nearest rank, so the result is a value that was really measured. With 10, 20, 30, 40, 50 the p50
// rank is ceil(2.5) = 3, which gives 30, and the p95 rank is ceil(4.75) = 5, which gives 50. The
// samples are taken by value because sorting must not disturb the caller's order.
double Percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const double rank = std::ceil(p / 100.0 * static_cast<double>(samples.size()));
  // The rank counts from one, the index from zero. A p of 0 gives rank 0, which has to become
  // index 0 and not wrap around.
  const std::size_t i = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
  return samples[std::min(i, samples.size() - 1)];
}

// results_ is sized from plan_, so plan_ must be declared before it in the class. The quiet time
// is totalMs / 60 held between two bounds: with quietMs at 2000, a run of 60000 ms gets 1000 and a
// run of 12000 ms gets 500 in place of 200. The inner minimum keeps the lower bound from passing
// the upper one when quietMs is itself below 500.
Run::Run(Protocol protocol, Actions& actions, RunOptions options, uint64_t nowMs)
    : protocol_(protocol),
      actions_(actions),
      options_(options),
      plan_(PlanFor(protocol)),
      results_(plan_.size()),
      startMs_(nowMs),
      endMs_(nowMs + options.totalMs),
      lastMs_(nowMs) {
  // A short run cannot give every faulted step its quiet seconds: a sixtieth of the run, at
  // least half a second.
  options_.quietMs = static_cast<uint32_t>(std::clamp<uint64_t>(
      options_.totalMs / 60, std::min<uint64_t>(500, options_.quietMs), options_.quietMs));
  // From here on plan_[i] and results_[i] belong together, and the methods pass only the index
  // around.
  for (std::size_t i = 0; i < plan_.size(); ++i) results_[i].plannedStep = &plan_[i];
}

// A step that was not reached counts against this too, so a run without any failure can still
// return false.
bool Run::AllPassed() const {
  return std::all_of(results_.begin(), results_.end(),
                     [](const StepResult& r) { return r.verdict == Verdict::Passed; });
}

void Run::Notify(std::size_t i) {
  if (listener_) listener_(i);
}

// Only the first call has an effect. The end set here is provisional: it limits the wait for a
// silent register, and BeginJudging moves it once the register shows itself. Occasion steps stay
// Waiting and are not even queued until then.
void Run::Start(uint64_t nowMs) {
  if (started_) return;
  started_ = true;
  startMs_ = nowMs;
  rowsFromMs_ = nowMs;
  endMs_ = nowMs + options_.totalMs;
  lastMs_ = nowMs;
  for (std::size_t i = 0; i < plan_.size(); ++i) {
    if (!plan_[i].WholeRun()) continue;
    results_[i].verdict = Verdict::Running;
    Notify(i);
  }
}

// The register showed itself: its time starts now.
void Run::BeginJudging(uint64_t ms) {
  lifeMs_ = ms;
  // The full time counts from the first sign of life. With totalMs at 60000 and a start at 0, a
  // register that first polls at 20000 is judged until 80000.
  endMs_ = ms + options_.totalMs;
  nextStartMs_ = ms;
  // The first pass: the occasion steps in plan order. Duties and whole-run steps never enter the
  // queue, as they are judged from the event and finding handlers.
  for (std::size_t i = 0; i < plan_.size(); ++i) {
    if (!plan_[i].WholeRun()) queue_.push_back(i);
  }
  passes_ = 1;
}

void Run::QueueOwnBooking(Round& a) {
  // Each booking takes the next PLU, so its telegram can be told from the one queued in the round
  // before.
  a.plu = nextPlu_++;
  BookingEntry e;
  e.service = kBookingService;
  e.table = kBookingTable;
  e.plu = a.plu;
  e.quantity = 1;
  // The returned text is how the round recognises its own booking: the judging methods compare
  // event texts with it and pass over other bookings. An empty text switches this filter off, and
  // then any booking is taken as the round's own.
  a.line = actions_.QueueBooking(e);
}

void Run::StartNext(uint64_t nowMs) {
  // One round at a time, not before the quiet time is over, and not before the register has shown
  // itself. Tick calls this each time, so a start that is refused now is simply tried again later.
  if (current_ || nowMs < nextStartMs_ || !lifeMs_) return;
  // The times are unsigned, so a moment past the end has to give 0 and not a huge remainder.
  const uint64_t left = endMs_ > nowMs ? endMs_ - nowMs : 0;
  if (queue_.empty()) {
    // Another round of the steps of an occasion while time is left.
    if (left < kShortestRoundMs + options_.quietMs) return;
    for (std::size_t i = 0; i < plan_.size(); ++i) {
      if (!plan_[i].WholeRun()) queue_.push_back(i);
    }
    ++passes_;
  }
  const std::size_t i = queue_.front();
  // The step stays at the head of the queue, so nothing behind it starts either and the run waits
  // for its end. A step that only queues a booking is not held back by the short time.
  if (plan_[i].Faulted() && left < kShortestRoundMs) return;
  // Has to happen before StartRound, which counts this step separately from those still in the
  // queue when it divides the time.
  queue_.pop_front();
  StartRound(i, nowMs);
}

void Run::StartRound(std::size_t i, uint64_t nowMs) {
  const uint64_t left = endMs_ > nowMs ? endMs_ - nowMs : 0;
  // The time left is split evenly over this step and those still queued: 60000 ms with 5 more
  // waiting gives 10000 ms. Time that a quick round leaves over goes to the later ones, and
  // stepMaxMs caps the share.
  const uint64_t share = left / std::max<std::size_t>(queue_.size() + 1, 1);
  current_ = i;
  round_ = Round{};
  round_.startMs = nowMs;
  round_.deadlineMs = nowMs + std::min<uint64_t>(share, options_.stepMaxMs);
  StepResult& r = results_[i];
  // Only the first round sets the start. In later rounds the verdict reached so far stays visible
  // while the step is tried again.
  if (r.verdict == Verdict::Waiting) {
    r.verdict = Verdict::Running;
    r.startMs = Rel(nowMs);
  }
  const PlannedStep& s = plan_[i];
  const bool line = protocol_ == Protocol::Line;
  switch (s.stimulus) {
    case Stimulus::None:
      break;
    case Stimulus::QueueBooking:
      QueueOwnBooking(round_);
      break;
    case Stimulus::ArmNak:
      // The count is 1, so on the line protocol the fault is aimed at an order; a poll in between
      // must not use it up.
      actions_.ArmFault(Fault::Nak, 1, line ? FaultAim::Order : FaultAim::Any);
      break;
    case Stimulus::ArmSilent:
      actions_.ArmFault(Fault::Silent, 1, line ? FaultAim::Order : FaultAim::RegisterAsks);
      break;
    case Stimulus::ArmBadLrc:
      // The fault is armed before the booking is queued, so that it is in place when the booking
      // goes out. The bad-check case below keeps the same order.
      actions_.ArmFault(Fault::BadLrc, 1, FaultAim::Any);
      QueueOwnBooking(round_);
      break;
    case Stimulus::ArmBadCheck:
      actions_.ArmFault(Fault::BadCheck, 1, FaultAim::Any);
      QueueOwnBooking(round_);
      break;
    case Stimulus::ArmDelay:
      // For a delay the number is the time in milliseconds, not a count as in the cases above, so
      // the fault lasts until Disarm takes it back.
      actions_.ArmFault(Fault::Delay, options_.delayMs, FaultAim::Any);
      break;
    case Stimulus::ArmOffline: {
      // A few seconds, but no more than a third of the round's time, and at least one.
      const uint64_t ms = std::min<uint64_t>(options_.offlineMs, (round_.deadlineMs - nowMs) / 3);
      // Whole seconds, rounded down. With offlineMs at 3000 and 6000 ms for the round, a third is
      // 2000 ms and the outage lasts 2 s; with 2000 ms for the round the third would round to 0
      // and is raised to 1 s.
      const auto secs = static_cast<uint32_t>(std::max<uint64_t>(ms / 1000, 1));
      round_.offlineSecs = secs;
      if (line) {
        // The outage begins with the register's next poll or order, never inside the repeats
        // of a data request, so that it meets the register's next order, which must come
        // again after the outage.
        actions_.ArmFault(Fault::Offline, secs, FaultAim::PollOrOrder);
        break;
      }
      actions_.ArmFault(Fault::Offline, secs, FaultAim::Any);
      SystemOff(nowMs);
      break;
    }
  }
  Notify(i);
}

void Run::SystemOff(uint64_t nowMs) {
  // While this phase lasts, findings do not fail the round and RoundTimeOut waits for markMs. An
  // outage of 3 s that begins at 10000 ends at 13000; with repeatWithinMs at 5000 the deadline
  // becomes at least 19500. That is 500 ms after the limit for the comeback, so the verdict that
  // names the missing comeback is given before the general timeout.
  round_.phase = Phase::SystemOff;
  round_.markMs = nowMs + round_.offlineSecs * 1000ULL;  // the system's return
  // The return and the register's comeback need their time after the outage.
  round_.deadlineMs =
      std::max(round_.deadlineMs, round_.markMs + options_.repeatWithinMs + kFindingGraceMs + 500);
}

// Arming with 0 takes back whatever the round did not use up. Without it, a fault whose occasion
// never came would hit the traffic of a later step.
void Run::Disarm(const PlannedStep& s) {
  switch (s.stimulus) {
    case Stimulus::None:
    case Stimulus::QueueBooking:
      break;
    case Stimulus::ArmNak:
      actions_.ArmFault(Fault::Nak, 0, FaultAim::Any);
      break;
    case Stimulus::ArmSilent:
      actions_.ArmFault(Fault::Silent, 0, FaultAim::Any);
      break;
    case Stimulus::ArmBadLrc:
      actions_.ArmFault(Fault::BadLrc, 0, FaultAim::Any);
      break;
    case Stimulus::ArmBadCheck:
      actions_.ArmFault(Fault::BadCheck, 0, FaultAim::Any);
      break;
    case Stimulus::ArmDelay:
      actions_.ArmFault(Fault::Delay, 0, FaultAim::Any);
      break;
    case Stimulus::ArmOffline:
      actions_.ArmFault(Fault::Offline, 0, FaultAim::Any);
      break;
  }
}

void Run::KeepRows(StepResult& r) {
  // The trace rows of the round's time, the last ones first in mind: they show the verdict.
  std::vector<std::string> rows;
  // While a round runs, its start is the limit. EndRound has already cleared current_ when it
  // calls Fail, so it passes the round's start through rowsFromMs_ and sets that back afterwards.
  const uint64_t from = current_ ? round_.startMs : rowsFromMs_;
  // Walks from the newest row back, stops at the count limit or at the first row before the limit
  // in time, and then turns the rows round so that they read in order of time.
  for (auto it = rows_.rbegin(); it != rows_.rend() && rows.size() < options_.evidenceRows; ++it) {
    if (it->first < from) break;
    rows.push_back(it->second);
  }
  std::reverse(rows.begin(), rows.end());
  if (rows.empty()) return;
  r.evidence.push_back("Mitschnitt:");
  for (std::string& row : rows) r.evidence.push_back("  " + std::move(row));
}

// The first failure keeps its message and its trace rows; a later one only adds a line of
// evidence. An earlier pass is overwritten, which the quantity check and Finish need when they
// find a lost order after its round had passed.
void Run::Fail(std::size_t i, std::string message, uint64_t nowMs) {
  StepResult& r = results_[i];
  if (r.verdict != Verdict::Failed) {
    r.message = std::move(message);
    KeepRows(r);
  } else {
    r.evidence.push_back("weiterer Fehler: " + message);
  }
  r.verdict = Verdict::Failed;
  r.endMs = std::max(Rel(nowMs), r.startMs);
  Notify(i);
}

// The end time moves on even when an earlier failure keeps the verdict, because the step did run
// until now.
void Run::Pass(std::size_t i, std::string message, uint64_t nowMs) {
  StepResult& r = results_[i];
  r.endMs = std::max(Rel(nowMs), r.startMs);
  if (r.verdict == Verdict::Failed) return;  // a failure stays
  r.verdict = Verdict::Passed;
  r.message = std::move(message);
  Notify(i);
}

void Run::EndRound(Verdict v, std::string message, uint64_t nowMs) {
  if (!current_) return;
  // Copied before current_ is cleared, because the rest of the method still needs the index.
  const std::size_t i = *current_;
  StepResult& r = results_[i];
  const PlannedStep& s = plan_[i];
  // The round is over before anything else happens: disarming a fault reports events that
  // come back here.
  rowsFromMs_ = round_.startMs;
  current_.reset();
  // Quiet seconds after a faulted step and before the next one.
  nextStartMs_ =
      nowMs +
      (s.Faulted() || (!queue_.empty() && plan_[queue_.front()].Faulted()) ? options_.quietMs : 0);
  if (v == Verdict::Passed) {
    ++r.rounds;
    ++r.roundsPassed;
    Pass(i, std::move(message), nowMs);
  } else if (v == Verdict::Failed) {
    ++r.rounds;
    Fail(i, std::move(message), nowMs);
  } else {
    // The round counts as neither passed nor judged, and the verdict does not change: a step that
    // passed before stays passed, and one still Running is settled by Finish. The message is kept
    // only as long as no round of the step was judged.
    ++r.roundsNotReached;
    r.endMs = std::max(Rel(nowMs), r.startMs);
    if (r.rounds == 0) r.message = std::move(message);
    Notify(i);
  }
  rowsFromMs_ = startMs_;
  // Comes last because it can call back into this object. By then the verdict is stored, current_
  // is empty and the quiet time is set, so an event raised here cannot count against the finished
  // round.
  Disarm(s);
}

void Run::Note(std::size_t i, uint64_t us, std::string text) {
  StepResult& r = results_[i];
  // The oldest line goes first, so the notes nearest to the verdict survive in a step with many
  // rounds.
  if (r.evidence.size() >= kMaxNotes) r.evidence.erase(r.evidence.begin());
  r.evidence.push_back(At(us) + "  " + std::move(text));
}

void Run::TraceRow(uint64_t ms, std::string row) {
  if (!started_ || finished_) return;
  rows_.emplace_back(ms, std::move(row));
  while (rows_.size() > 400) rows_.pop_front();
}

// A sample counts for the whole run, and also for the step whose round is open at that moment,
// even if that step did not cause it.
void Run::Sample(Timing t, double ms) {
  timings_.Add(t, ms);
  if (current_) results_[*current_].timings.Add(t, ms);
}

// ---- what the events show --------------------------------------------------------------------

void Run::OnEvent(const Event& e) {
  if (!started_ || finished_) return;
  const uint64_t ms = e.t / 1000;
  // The latest moment seen, from whichever source; an event that arrives with an earlier time does
  // not set it back.
  lastMs_ = std::max(lastMs_, ms);
  // Comes before the judging, so the event that shows the register is judged itself: the first
  // answered poll starts the run's time and passes polls_answered at once.
  if (SignOfLife(e)) {
    if (!lifeMs_) BeginJudging(ms);
    lastLifeMs_ = ms;
  }
  // Before the first sign of life only the time matters; nothing is measured or judged.
  if (!lifeMs_) {
    Tick(ms);
    return;
  }
  Measure(e);
  // Must run before JudgeRound, which may end the round, while a newly dropped order needs
  // current_ to know its step. When a repeated order is booked with a wrong quantity, this call
  // fails the step first, and the pass JudgeRound then gives leaves the failure standing.
  TrackDropped(e);
  for (std::size_t i = 0; i < plan_.size(); ++i) {
    if (plan_[i].kind == StepKind::Duty) JudgeDuty(i, e);
  }
  if (current_) JudgeRound(e);
  // Stored after the judging, so that while a later fault event is handled this still holds the
  // telegram accepted before it. The dropped order's waiter, article and quantity are read from
  // there.
  if (e.kind == EventKind::TelegramAccepted) lastAccepted_ = e;
  if (e.kind == EventKind::RequestBlockReceived && e.check == BlockCheck::Good)
    lastRequestJob_ = e.job;
  Tick(ms);
}

void Run::OnFinding(const Finding& f) {
  if (!started_ || finished_) return;
  const uint64_t ms = f.t / 1000;
  lastMs_ = std::max(lastMs_, ms);
  const std::string key(FindingKey(f.kind));
  for (std::size_t i = 0; i < plan_.size(); ++i) {
    const PlannedStep& s = plan_[i];
    // Watched steps fail on their findings at any time, without a look at the running round. An
    // occasion step is left out here and handled below.
    if (!s.WholeRun() || !Contains(s.failsOn, f.kind)) continue;
    results_[i].findings.push_back(key + ": " + f.text);
    Note(i, f.t, "Kassenfehler: " + f.text);
    Fail(i, "Kassenfehler: " + f.text, ms);
  }
  if (current_) {
    const std::size_t i = *current_;
    // Each finding is noted with the running step, whether or not it belongs to that step's list;
    // only a listed one can end the round.
    Note(i, f.t, "Kassenfehler: " + f.text);
    // A finding counts against the round once its occasion came; one before that belongs to
    // what went before.
    if (Contains(plan_[i].failsOn, f.kind) && round_.phase != Phase::AwaitOccasion &&
        round_.phase != Phase::SystemOff) {
      results_[i].findings.push_back(key + ": " + f.text);
      EndRound(Verdict::Failed, "Kassenfehler: " + f.text, ms);
    }
  }
  Tick(ms);
}

void Run::Measure(const Event& e) {
  const bool telegramOut = e.kind == EventKind::BookingSent ||
                           e.kind == EventKind::BookingRepeated ||
                           e.kind == EventKind::ReplyRepeated ||
                           (e.kind == EventKind::ReplySent && e.answer == Answer::Telegram);
  if (!e.block && telegramOut) {
    // Keyed by the telegram's text, and a repeat overwrites the time, so the latency counts from
    // the last copy sent: sent at 2000000 and answered at 2012000 gives 12 ms.
    sentUs_[e.text] = e.t;
  } else if (e.kind == EventKind::ReplyBlockSent || e.kind == EventKind::ReplyBlockRepeated) {
    replyBlockUs_ = e.t;
  } else if (e.kind == EventKind::AnswerReceived) {
    if (e.block) {
      if (replyBlockUs_)
        Sample(Timing::AnswerLatency, static_cast<double>(e.t - *replyBlockUs_) / 1000.0);
      // Cleared after use, so a second answer without a new reply block gives no sample.
      replyBlockUs_.reset();
    } else if (auto it = sentUs_.find(e.text); it != sentUs_.end()) {
      Sample(Timing::AnswerLatency, static_cast<double>(e.t - it->second) / 1000.0);
      sentUs_.erase(it);
    }
  } else if (e.kind == EventKind::AttemptTimedOut) {
    // A copy that got no answer must not lend its start time to an answer that arrives after the
    // timeout.
    sentUs_.erase(e.text);
  }
  // Polls: the interval between two answered polls.
  if (e.kind == EventKind::PollAnswered) {
    if (lastPollUs_) Sample(Timing::PollInterval, static_cast<double>(e.t - *lastPollUs_) / 1000.0);
    lastPollUs_ = e.t;
  } else if (e.kind == EventKind::FaultInjected && e.target == FaultTarget::Poll) {
    lastPollUs_.reset();  // an outage is no interval of the register's
  }
  // Block repeats: the request block after our NAK, the opening after our silence.
  if (e.kind == EventKind::FaultInjected && e.target == FaultTarget::RequestBlock) {
    blockNakUs_ = e.t;
  } else if (e.kind == EventKind::RequestBlockReceived && blockNakUs_) {
    // The next request block ends the wait, even one with a bad check, because what is measured is
    // how soon the register sends again.
    Sample(Timing::RepeatAfterNak, static_cast<double>(e.t - *blockNakUs_) / 1000.0);
    blockNakUs_.reset();
  } else if (e.kind == EventKind::FaultInjected &&
             (e.target == FaultTarget::ReceiveExchange || e.target == FaultTarget::SendExchange)) {
    openingSilenceUs_ = e.t;
  } else if (e.kind == EventKind::ExchangeOpened && openingSilenceUs_) {
    Sample(Timing::RepeatAfterSilence, static_cast<double>(e.t - *openingSilenceUs_) / 1000.0);
    openingSilenceUs_.reset();
  }
}

// Every order the simulator dropped or refused on purpose, until it is booked.
void Run::TrackDropped(const Event& e) {
  if (e.kind == EventKind::FaultInjected && e.target == FaultTarget::Telegram &&
      IsOrderText(e.text)) {
    for (Dropped& d : dropped_) {
      // The same order was dropped once more, as in an outage that swallows several repeats. The
      // record stays single: atUs keeps the first drop for the messages, while lastUs moves on so
      // that the repeat time counts from the latest one.
      if (!d.booked && d.text == e.text) {
        d.lastUs = e.t;
        d.fault = e.fault;
        return;
      }
    }
    if (!current_) return;  // not the run's doing
    Dropped d;
    d.text = e.text;
    // The fields are taken only if the last accepted telegram has the same text; otherwise they
    // would describe another order.
    if (lastAccepted_.text == e.text) {
      d.waiter = static_cast<int>(lastAccepted_.waiter);
      d.article = static_cast<int>(lastAccepted_.article);
      d.quantity = static_cast<int>(lastAccepted_.quantity);
    }
    d.atUs = d.lastUs = e.t;
    d.fault = e.fault;
    d.step = *current_;
    // The ledger before the order counted. The check at the booking builds on this number, so it
    // must be read now and not when the repeat arrives.
    d.before = actions_.Quantity(d.waiter, d.article);
    dropped_.push_back(std::move(d));
    return;
  }
  for (Dropped& d : dropped_) {
    if (d.booked) continue;
    if (e.kind == EventKind::TelegramAccepted && e.text == d.text && !e.faulted) {
      // A repeat of the dropped telegram.
      Sample(d.fault == Fault::Nak ? Timing::RepeatAfterNak : Timing::RepeatAfterSilence,
             static_cast<double>(e.t - d.lastUs) / 1000.0);
    } else if (OrderCarriedOut(e) && !e.block && e.waiter == d.waiter && e.article == d.article) {
      if (e.text != d.text) {
        // Another order of the same cell: what it added (a refused one added nothing but the
        // part up to 255 of a saturated one).
        if (e.kind == EventKind::OrderBooked || e.refusal == Refusal::Saturated)
          d.othersBooked += static_cast<int>(e.quantity);
        continue;
      }
      d.booked = true;
      const int after = actions_.Quantity(d.waiter, d.article);
      // What the cell must hold if the order was booked once: 4 before, 2 from other orders and 3
      // from this one make 9. The ledger stops at 255, so 250 before and 10 ordered make 255.
      const int expected = std::min(255, d.before + d.othersBooked + d.quantity);
      if (!d.ledgerBroken && after != expected) {
        Fail(d.step,
             "Bestellmengen nach der Wiederholung von " + Quoted(d.text) + " (" +
                 OrderFields(d.waiter, d.article, d.quantity) + "): erwartet " +
                 std::to_string(expected) + ", ist " + std::to_string(after),
             e.t / 1000);
      }
    } else if ((e.kind == EventKind::CancellationTaken && e.waiter == d.waiter &&
                e.article == d.article) ||
               e.kind == EventKind::WaiterCancelled) {
      // After a cancellation the sum above no longer holds, so the quantity is not compared any
      // more; the order must still be booked. A WaiterCancelled event has this effect for
      // whichever waiter it comes.
      d.ledgerBroken = true;
    }
  }
}

void Run::JudgeDuty(std::size_t i, const Event& e) {
  const PlannedStep& s = plan_[i];
  StepResult& r = results_[i];
  // A failed duty is settled. A passed one is still watched below, because a later broken exchange
  // can turn it to failed.
  if (r.verdict == Verdict::Failed) return;
  if (s.id == StepId::PollsAnswered) {
    if (e.kind == EventKind::PollAnswered && r.verdict != Verdict::Passed) {
      r.startMs = Rel(e.t / 1000);
      Note(i, e.t, "ENQ mit ACK beantwortet");
      Pass(i, "Abfrage der Kasse um " + At(e.t) + " beantwortet", e.t / 1000);
    }
  } else if (s.id == StepId::RequestBlockClosed) {
    if (e.kind == EventKind::RequestBlockReceived && e.check == BlockCheck::Good) {
      // Remembered until the exchange is completed: the pass needs both, in this order. The flag
      // is cleared again on completion, so an exchange without a good block cannot use the block
      // of an earlier one.
      sawRequestBlock_ = true;
    } else if (e.kind == EventKind::ExchangeCompleted && e.direction == Direction::RegisterSends &&
               sawRequestBlock_) {
      sawRequestBlock_ = false;
      if (r.verdict != Verdict::Passed) {
        r.startMs = Rel(e.t / 1000);
        Note(i, e.t, "Austausch mit EOT abgeschlossen");
        Pass(i, "Anfrageblock angenommen, Austausch um " + At(e.t) + " mit EOT abgeschlossen",
             e.t / 1000);
      }
    } else if (e.kind == EventKind::ExchangeAbandoned && e.state == 19) {
      // This fails the duty even after a pass: one abandoned exchange outweighs the good ones
      // before it.
      Note(i, e.t, "Austausch abgebrochen: nach DLE '1' kam kein EOT");
      Fail(i,
           "nach DLE '1' kam kein EOT: der Austausch wurde um " + At(e.t) +
               " nach Ablauf der Wartezeit abgebrochen",
           e.t / 1000);
    }
  }
}

// ---- the steps of an occasion ----------------------------------------------------------------

// The rule for a copy of ours corrupted on purpose (a booking with a wrong LRC, a reply block
// with a wrong check byte): the register refuses it with NAK and takes the good copy that
// follows with its acknowledgement. The protocol's events are mapped to the rule's moments.
void Run::JudgeCopy(const Event& e) {
  // Moves the round from AwaitOccasion over Hit (corrupted copy out) to Refused (NAK received) and
  // ends it with the answer to the good copy. One set of rules serves both protocols; the
  // constants below translate the events and the wording.
  const bool line = protocol_ == Protocol::Line;
  const std::size_t i = *current_;
  Round& a = round_;
  const std::string what = line ? "die Buchung " + Quoted(a.text) : std::string("den Antwortblock");
  const std::string ack = line ? "ACK" : "DLE '0'";
  const std::string corrupted = line ? "mit falschem LRC" : "mit falscher Prüfsumme";
  // The moments, as the protocol shows them.
  const bool ours = !line || a.line.empty() || e.text == a.line;
  const bool sent =
      ours &&
      (line ? e.kind == EventKind::BookingSent || e.kind == EventKind::BookingRepeated
            : e.kind == EventKind::ReplyBlockSent || e.kind == EventKind::ReplyBlockRepeated);
  const bool corrupt = e.kind == EventKind::FaultInjected &&
                       e.fault == (line ? Fault::BadLrc : Fault::BadCheck) &&
                       (!line || a.line.empty() || e.text == a.line);
  // On the line protocol the answer must carry the round's own text and an attempt number; on the
  // block protocol any answer to a block counts.
  const bool answer =
      e.kind == EventKind::AnswerReceived && e.block == !line && ours && (!line || e.attempt > 0);
  const bool silence =
      line ? e.kind == EventKind::AttemptTimedOut && ours : e.kind == EventKind::ExchangeAbandoned;
  // Which attempt the moment belongs to (the block protocol has one copy out at a time).
  const int attempt = line ? e.attempt : 0;

  if (sent) {
    // Line events bring their own attempt number; for blocks the copies are counted here. If the
    // first block is the corrupted one, both counters stand at 1, and the good copy raises
    // sentAttempt to 2, which is how the two are told apart below.
    a.sentAttempt = line ? e.attempt : a.sentAttempt + 1;
    // Until the fault is seen, each copy sent may turn out to be the corrupted one, so its time
    // goes to textUs. Copies after it are good ones and set goodUs.
    if (a.phase == Phase::AwaitOccasion) {
      a.textUs = e.t;
      if (line) a.text = e.text;
    } else {
      a.goodUs = e.t;
    }
    return;
  }
  if (a.phase == Phase::AwaitOccasion && corrupt) {
    a.phase = Phase::Hit;
    a.markMs = e.t / 1000;
    // Relies on the sent event coming before the fault event of the same copy; sentAttempt then
    // names the corrupted copy.
    a.attempt = a.sentAttempt;
    Note(i, e.t,
         (line ? "Buchung " + Quoted(a.text) + " (Versuch " + std::to_string(a.attempt) + ")"
               : std::string("Antwortblock")) +
             " " + corrupted + " gesendet um " + At(a.textUs) + " (Störung)");
    return;
  }
  // The block protocol has one copy out at a time: an answer belongs to the last one sent.
  const bool toCorrupted = line ? attempt == a.attempt : a.sentAttempt == a.attempt;
  if (a.phase == Phase::Hit && toCorrupted && answer) {
    if (e.answer == Answer::Ack) {
      Note(i, e.t, ack + " auf die verfälschte Kopie");
      EndRound(Verdict::Failed,
               "die Kasse hat " + what + " " + corrupted + " (gesendet um " + At(a.textUs) +
                   ") um " + At(e.t) + " mit " + ack + " quittiert; erwartet NAK",
               e.t / 1000);
    } else {
      Note(i, e.t, "NAK auf die verfälschte Kopie");
      a.phase = Phase::Refused;
    }
  } else if (a.phase == Phase::Hit && toCorrupted && silence) {
    Note(i, e.t, "keine Antwort auf die verfälschte Kopie");
    EndRound(Verdict::Failed,
             "die Kasse hat auf " + what + " " + corrupted + " (gesendet um " + At(a.textUs) +
                 ") geschwiegen: bis " + At(e.t) + " weder NAK noch " + ack + "; erwartet NAK",
             e.t / 1000);
  } else if (a.phase == Phase::Refused && !toCorrupted && answer) {
    if (e.answer == Answer::Ack) {
      Note(i, e.t, ack + " auf die gute Kopie");
      EndRound(Verdict::Passed,
               std::string(line ? "falscher LRC" : "falsche Prüfsumme") +
                   " mit NAK abgewiesen, die gute Kopie (gesendet um " + At(a.goodUs) + ") um " +
                   At(e.t) + " mit " + ack + " quittiert",
               e.t / 1000);
    } else {
      Note(i, e.t, "NAK auf die gute Kopie");
      EndRound(Verdict::Failed,
               "die Kasse hat auch die fehlerfreie Wiederholung (gesendet um " + At(a.goodUs) +
                   ") um " + At(e.t) + " mit NAK abgewiesen; erwartet " + ack,
               e.t / 1000);
    }
  } else if (a.phase == Phase::Refused && !toCorrupted && silence) {
    EndRound(Verdict::Failed,
             "die Kasse hat auf die fehlerfreie Wiederholung (gesendet um " + At(a.goodUs) +
                 ") geschwiegen: bis " + At(e.t) + " kein " + ack,
             e.t / 1000);
  }
}

void Run::JudgeRound(const Event& e) {
  Round& a = round_;
  const uint64_t ms = e.t / 1000;
  // JudgeOccasion may move the phase or end the round, so the phase is kept from before to notice
  // the moment the occasion came.
  const Phase before = a.phase;
  JudgeOccasion(e);
  // Once the occasion came, the round lasts at least as long as its rules need.
  if (current_ && before == Phase::AwaitOccasion && a.phase != Phase::AwaitOccasion) {
    // With repeatWithinMs 5000, delayMs 500, settleMs 1000 and the grace of 1000, an occasion at
    // 20000 keeps the round open until at least 27500. Without this an occasion late in the round
    // would fail a register that is still within its limit.
    a.deadlineMs = std::max(a.deadlineMs, ms + options_.repeatWithinMs + options_.delayMs +
                                              options_.settleMs + kFindingGraceMs);
  }
}

void Run::JudgeOccasion(const Event& e) {
  const std::size_t i = *current_;
  const PlannedStep& s = plan_[i];
  Round& a = round_;
  const uint64_t ms = e.t / 1000;
  switch (s.id) {
    case StepId::PollsAnswered:
    case StepId::RequestBlockClosed:
    case StepId::NoLineFindings:
    case StepId::NoBlockFindings:
      return;

    case StepId::LineBookingFetched:
    case StepId::BlockBookingFetched: {
      const bool ours = a.line.empty() || e.text == a.line;
      if (!ours) return;
      if (e.kind == EventKind::BookingSent || e.kind == EventKind::BookingRepeated) {
        // A repeated sending lands here as well and renews time and attempt, so the messages below
        // name the copy that was sent last.
        a.phase = Phase::Hit;
        a.textUs = e.t;
        a.attempt = e.attempt;
        Note(i, e.t,
             "Buchung " + Quoted(e.text) + " gesendet (Versuch " + std::to_string(e.attempt) + ")");
      } else if (e.kind == EventKind::BookingDelivered) {
        Note(i, e.t, "Buchung abgeholt");
        EndRound(Verdict::Passed,
                 "Buchung (PLU " + std::to_string(a.plu) + ") um " + At(e.t) +
                     " abgeholt und einmal quittiert",
                 ms);
      } else if (e.kind == EventKind::BookingGivenUp) {
        EndRound(Verdict::Failed,
                 "die Kasse hat die Buchung (PLU " + std::to_string(a.plu) +
                     ") nicht abgenommen; sie bleibt im Sendebuffer",
                 ms);
      } else if (a.phase == Phase::Hit && e.kind == EventKind::AnswerReceived && !e.block &&
                 e.answer == Answer::Nak) {
        // The booking was sent without a fault, so the first NAK already fails the round, and so
        // does the first silence below; no further attempt is waited for.
        EndRound(Verdict::Failed,
                 "die Kasse hat die fehlerfreie Buchung " + Quoted(e.text) + " (Versuch " +
                     std::to_string(e.attempt) + ", gesendet um " + At(a.textUs) + ") um " +
                     At(e.t) + " mit NAK abgewiesen; erwartet ACK",
                 ms);
      } else if (a.phase == Phase::Hit && e.kind == EventKind::AttemptTimedOut) {
        EndRound(Verdict::Failed,
                 "die Kasse hat auf die Buchung " + Quoted(e.text) + " (Versuch " +
                     std::to_string(e.attempt) + ", gesendet um " + At(a.textUs) +
                     ") geschwiegen: bis " + At(e.t) + " weder ACK noch NAK; erwartet ACK",
                 ms);
      }
      return;
    }

    case StepId::BadLrcBookingRefused:
    case StepId::BadCheckReplyRefused:
      JudgeCopy(e);
      return;

    case StepId::NakOrderRepeated:
    case StepId::SilentOrderRepeated: {
      const Fault want = s.id == StepId::NakOrderRepeated ? Fault::Nak : Fault::Silent;
      const std::string how = want == Fault::Nak ? "NAK" : "Stille";
      // The fault's kind and target must both fit, and the text must be an order. Faults on polls
      // or on other telegrams leave the round waiting.
      if (a.phase == Phase::AwaitOccasion && e.kind == EventKind::FaultInjected &&
          e.target == FaultTarget::Telegram && e.fault == want && IsOrderText(e.text)) {
        a.phase = Phase::Hit;
        a.markMs = ms;
        a.text = e.text;
        a.textUs = e.t;
        a.waiter = static_cast<int>(lastAccepted_.waiter);
        a.article = static_cast<int>(lastAccepted_.article);
        a.quantity = static_cast<int>(lastAccepted_.quantity);
        Note(i, e.t, "Bestellung " + Quoted(e.text) + " " + FaultDoing(want));
      } else if (a.phase == Phase::Hit && e.kind == EventKind::TelegramAccepted &&
                 e.text == a.text && !e.faulted) {
        // Not passed yet: a repeat that was only accepted must still be booked. The event must be
        // free of a fault, since a repeat dropped again is no progress.
        a.phase = Phase::Repeated;
        Note(i, e.t,
             "Bestellung " + Quoted(e.text) + " nach " + Ms(e.t - a.textUs) + " wiederholt");
      } else if (a.phase == Phase::Repeated && OrderCarriedOut(e) && e.text == a.text) {
        Note(i, e.t, "Bestellung gebucht: " + OrderFields(a.waiter, a.article, a.quantity));
        EndRound(Verdict::Passed,
                 "Bestellung " + Quoted(a.text) + " nach " + how + " (" + At(a.textUs) +
                     ") wiederholt und um " + At(e.t) + " einmal gebucht",
                 ms);
      }
      return;
    }

    case StepId::LateAnswersAwaited:
      // Only an order opens this round, as the step is about booking twice; other telegrams get
      // their late answers without being judged.
      if (a.phase == Phase::AwaitOccasion && e.kind == EventKind::TelegramAccepted &&
          e.posting == Posting::Order && !e.faulted) {
        a.phase = Phase::Hit;
        a.text = e.text;
        a.textUs = e.t;
        a.waiter = static_cast<int>(e.waiter);
        a.article = static_cast<int>(e.article);
        a.quantity = static_cast<int>(e.quantity);
        Note(i, e.t, "Bestellung " + Quoted(e.text) + " empfangen, Antwort verzögert");
      } else if (a.phase != Phase::AwaitOccasion && e.kind == EventKind::RepeatWhileHeld &&
                 e.text == a.text) {
        Note(i, e.t, "Bestellung wiederholt, Antwort noch zurückgehalten");
        EndRound(Verdict::Failed,
                 "die Kasse hat die Bestellung " + Quoted(a.text) + " (empfangen um " +
                     At(a.textUs) + ") um " + At(e.t) + " wiederholt, " + Ms(e.t - a.textUs) +
                     " danach und bevor die um " + std::to_string(options_.delayMs) +
                     " ms verzögerte Antwort kam",
                 ms);
      } else if (a.phase == Phase::Hit && OrderCarriedOut(e) && e.text == a.text) {
        Note(i, e.t, "Bestellung gebucht: " + OrderFields(a.waiter, a.article, a.quantity));
        // The round goes on after the booking. RoundTimeOut passes it only after delayMs plus
        // settleMs without a repeat, because a double sending would show just then.
        a.phase = Phase::Booked;
        a.markMs = ms;
      }
      return;

    case StepId::OfflineRecovered: {
      const bool swallowed = e.kind == EventKind::FaultInjected && e.fault == Fault::Offline;
      // The call moves the phase, so the same event also enters the next branch and is noted as
      // the first thing the outage swallowed.
      if (a.phase == Phase::AwaitOccasion && swallowed) SystemOff(ms);  // the aimed outage began
      if (a.phase == Phase::SystemOff && swallowed) {
        // A register that keeps polling makes many of these events; three notes show the outage
        // without pushing out other evidence.
        if (++a.offlineFaults <= 3) {
          Note(i, e.t,
               "Störung Ausfall: " + (e.text.empty() ? std::string("Abfrage") : Quoted(e.text)) +
                   " nicht beantwortet");
        }
      } else if (a.phase == Phase::SystemBack &&
                 (e.kind == EventKind::PollAnswered ||
                  (e.kind == EventKind::TelegramAccepted && !e.faulted))) {
        // Not a pass yet: RoundTimeOut first looks whether the orders the outage swallowed have
        // been booked.
        a.phase = Phase::RegisterBack;
        Note(i, e.t, "die Kasse ist wieder da, " + Ms(e.t - a.markMs * 1000) + " nach der Auszeit");
      }
      return;
    }

    case StepId::NakBlockResent:
      if (a.phase == Phase::AwaitOccasion && e.kind == EventKind::FaultInjected &&
          e.fault == Fault::Nak && e.target == FaultTarget::RequestBlock) {
        a.phase = Phase::Hit;
        a.markMs = ms;
        a.textUs = e.t;
        // The job number stands for the refused block; the repeat is recognised by the same number
        // and a good check. It comes from the last good request block, or is 0 when there was
        // none.
        a.job = lastRequestJob_.value_or(0);
        Note(i, e.t, std::string(JobText(a.job)) + " mit NAK abgewiesen (Störung)");
      } else if (a.phase == Phase::Hit && e.kind == EventKind::RequestBlockReceived &&
                 e.check == BlockCheck::Good && e.job == a.job) {
        Note(i, e.t, std::string(JobText(e.job)) + " erneut empfangen");
        EndRound(Verdict::Passed,
                 std::string(JobText(e.job)) + " nach NAK (" + At(a.textUs) + ") um " + At(e.t) +
                     " erneut gesendet (" + Ms(e.t - a.textUs) + ")",
                 ms);
      }
      return;

    case StepId::SilentExchangeReopened:
      if (a.phase == Phase::AwaitOccasion && e.kind == EventKind::FaultInjected &&
          e.fault == Fault::Silent && e.target == FaultTarget::SendExchange) {
        a.phase = Phase::Hit;
        a.markMs = ms;
        a.textUs = e.t;
        Note(i, e.t, "Antwortabfrage EOT '0' ENQ nicht beantwortet (Störung Stille)");
      } else if (a.phase == Phase::Hit && e.kind == EventKind::ExchangeOpened) {
        if (e.direction == Direction::RegisterAsks) {
          // Reopening is only half the duty. The round passes with the completed exchange and
          // fails if it is abandoned.
          a.phase = Phase::Repeated;
          Note(i, e.t, "Antwortabfrage nach " + Ms(e.t - a.textUs) + " erneut eröffnet");
        } else {
          // The reply the register asked for was never fetched: it went on to the next job.
          Note(i, e.t, "Austausch in der anderen Richtung (EOT '1' ENQ) eröffnet");
          EndRound(Verdict::Failed,
                   "die Kasse hat die unbeantwortete Antwortabfrage (EOT '0' ENQ um " +
                       At(a.textUs) + ") nicht erneut eröffnet, sondern um " + At(e.t) +
                       " einen Austausch in der anderen Richtung (EOT '1' ENQ); erwartet "
                       "dieselbe Richtung innerhalb von " +
                       std::to_string(options_.repeatWithinMs) + " ms",
                   ms);
        }
      } else if (a.phase == Phase::Repeated && e.kind == EventKind::ExchangeCompleted) {
        EndRound(Verdict::Passed,
                 "Antwortabfrage nach Stille (" + At(a.textUs) + ") erneut eröffnet und um " +
                     At(e.t) + " abgeschlossen",
                 ms);
      } else if (a.phase == Phase::Repeated && e.kind == EventKind::ExchangeAbandoned) {
        EndRound(Verdict::Failed,
                 "die erneut eröffnete Antwortabfrage wurde nicht abgeschlossen (abgebrochen um " +
                     At(e.t) + ")",
                 ms);
      }
      return;
  }
}

void Run::Tick(uint64_t nowMs) {
  if (!started_ || finished_) return;
  lastMs_ = std::max(lastMs_, nowMs);
  // The end of the run comes before the round's own limits: a round still open then is closed as
  // not reached, not as failed.
  if (nowMs >= endMs_) {
    Finish(nowMs, {});
    return;
  }
  // Timeouts first, so that a round that ends now can make room for the next one in the same call
  // when no quiet time is due.
  if (current_) RoundTimeOut(nowMs);
  StartNext(nowMs);
}

// Time-driven verdicts of the running round.
void Run::RoundTimeOut(uint64_t nowMs) {
  const std::size_t i = *current_;
  const PlannedStep& s = plan_[i];
  Round& a = round_;
  const bool late = nowMs >= a.deadlineMs;
  // The latest moment for the register's reaction. For a fault at 10000 and a limit of 5000 ms
  // this is 16000; the extra second leaves the first word to the findings checker. Only meaningful
  // once markMs has been set by the occasion.
  const uint64_t repeatBy = a.markMs + options_.repeatWithinMs + kFindingGraceMs;
  if (s.id == StepId::NakOrderRepeated || s.id == StepId::SilentOrderRepeated) {
    if (a.phase == Phase::Hit && nowMs >= repeatBy) {
      EndRound(Verdict::Failed,
               "die Kasse hat die Bestellung " + Quoted(a.text) + " nach " +
                   (s.id == StepId::NakOrderRepeated ? "NAK" : "Stille") + " (" + At(a.textUs) +
                   ") nicht innerhalb von " + std::to_string(options_.repeatWithinMs) +
                   " ms wiederholt",
               nowMs);
      return;
    }
    if (a.phase == Phase::Repeated && nowMs >= repeatBy) {
      EndRound(Verdict::Failed,
               "die Bestellung " + Quoted(a.text) + " wurde wiederholt, aber nicht gebucht", nowMs);
      return;
    }
  } else if (s.id == StepId::LateAnswersAwaited) {
    // The delayed answer is out by then and settleMs has passed without a repeat; a repeat seen
    // earlier would have ended the round already.
    if (a.phase == Phase::Booked && nowMs >= a.markMs + options_.delayMs + options_.settleMs) {
      EndRound(Verdict::Passed,
               "Bestellung " + Quoted(a.text) + " trotz " + std::to_string(options_.delayMs) +
                   " ms später Antwort einmal gebucht",
               nowMs);
      return;
    }
  } else if (s.id == StepId::OfflineRecovered) {
    if (a.phase == Phase::AwaitOccasion && nowMs >= lastLifeMs_ + options_.repeatWithinMs) {
      // A register that fell silent before the outage began never meets it.
      EndRound(Verdict::Failed,
               "die Kasse hat seit " + At(lastLifeMs_ * 1000) + " " +
                   std::to_string(options_.repeatWithinMs) +
                   " ms lang weder angefragt noch ein Telegramm gesendet; die Auszeit wartete "
                   "auf ihre nächste Abfrage oder Bestellung",
               nowMs);
      return;
    }
    // The clock moves this phase, not an event: a silent register sends nothing that could
    // announce the end of the outage.
    if (a.phase == Phase::SystemOff && nowMs >= a.markMs) a.phase = Phase::SystemBack;
    if (a.phase == Phase::SystemBack && nowMs >= repeatBy) {
      EndRound(Verdict::Failed,
               "die Kasse hat nach dem Ende der Auszeit (" + At(a.markMs * 1000) + ") " +
                   std::to_string(options_.repeatWithinMs) +
                   " ms lang weder angefragt noch ein Telegramm gesendet",
               nowMs);
      return;
    }
    if (a.phase == Phase::RegisterBack) {
      // Every order the outage swallowed must come again and be booked.
      const Dropped* open = nullptr;
      for (const Dropped& d : dropped_) {
        // Only orders that this round's outage swallowed and that are still not booked. Older
        // rounds of the same step are kept out by the start time, and Finish settles what they
        // left open.
        if (d.step == i && !d.booked && d.fault == Fault::Offline && d.atUs / 1000 >= a.startMs)
          open = &d;
      }
      if (open == nullptr) {
        EndRound(Verdict::Passed,
                 "nach der Auszeit (Ende " + At(a.markMs * 1000) +
                     ") wieder angefragt; keine Bestellung verloren",
                 nowMs);
        return;
      }
      // The register is back but an order is still missing, so the round stays open until the same
      // limit that applies to the comeback.
      if (nowMs >= repeatBy) {
        EndRound(Verdict::Failed,
                 "die Bestellung " + Quoted(open->text) + " (" +
                     OrderFields(open->waiter, open->article, open->quantity) +
                     "), die während der Auszeit um " + At(open->atUs) +
                     " unbeantwortet blieb, wurde nicht wiederholt und fehlt in den "
                     "Bestellmengen",
                 nowMs);
        return;
      }
    }
  } else if (s.id == StepId::NakBlockResent) {
    if (a.phase == Phase::Hit && nowMs >= repeatBy) {
      EndRound(Verdict::Failed,
               "die Kasse hat den mit NAK (" + At(a.textUs) +
                   ") beantworteten Block nicht innerhalb von " +
                   std::to_string(options_.repeatWithinMs) + " ms erneut gesendet",
               nowMs);
      return;
    }
  } else if (s.id == StepId::SilentExchangeReopened) {
    if (a.phase == Phase::Hit && nowMs >= repeatBy) {
      EndRound(Verdict::Failed,
               "die Kasse hat die unbeantwortete Antwortabfrage (EOT '0' ENQ um " + At(a.textUs) +
                   ") nicht innerhalb von " + std::to_string(options_.repeatWithinMs) +
                   " ms erneut eröffnet",
               nowMs);
      return;
    }
  }
  // The rules above have their own limits and more precise messages, so the general deadline is
  // looked at last.
  if (!late) return;
  // The round's time is up: an occasion that never came leaves the round not reached; one
  // that came and was not followed through is a failure.
  if (a.phase == Phase::AwaitOccasion) {
    EndRound(Verdict::NotReached, "der Anlass kam nicht in der Zeit des Schritts", nowMs);
    return;
  }
  // The deadline arrived before the settling time was over. The order is booked and no repeat was
  // seen, so the round passes.
  if (a.phase == Phase::Booked) {
    EndRound(Verdict::Passed,
             "Bestellung " + Quoted(a.text) + " trotz später Antwort einmal gebucht", nowMs);
    return;
  }
  if (s.id == StepId::LateAnswersAwaited) {
    // The occasion came but its order was not booked in time. This leaves the step without a
    // judgement, unlike the other steps, where an unfinished occasion is a failure.
    EndRound(Verdict::NotReached,
             "die Bestellung bei verzögerter Antwort wurde in der Zeit des Schritts nicht "
             "gebucht",
             nowMs);
  } else {
    EndRound(Verdict::Failed, "die Kasse hat den Schritt in seiner Zeit nicht zu Ende geführt",
             nowMs);
  }
}

// An empty reason means that the time ran out, a given one that the run was broken off. The
// difference decides below whether a duty that was never done is a failure.
void Run::Finish(uint64_t nowMs, std::string_view why) {
  if (finished_) return;
  lastMs_ = std::max(lastMs_, nowMs);
  // Closed first, so that the rules below find no running round and its fault is disarmed.
  if (current_) {
    const std::string text =
        why.empty() ? std::string("die Zeit des Laufs war um, bevor der Schritt zu Ende kam")
                    : std::string(why);
    EndRound(Verdict::NotReached, text, nowMs);
  }
  // Nothing lost may pass: every order dropped or refused on purpose is booked by now, unless
  // it was dropped so late that the register had no time to send it again.
  for (const Dropped& d : dropped_) {
    // An order dropped at 58000 may be repeated until 63000 with a limit of 5000 ms; if the run
    // ends at 60000, its absence proves nothing and it is passed over.
    if (d.booked || d.lastUs / 1000 + options_.repeatWithinMs > nowMs) continue;
    // This can turn a step that passed into a failed one, which is intended: a lost order
    // outweighs the round's verdict.
    Fail(d.step,
         "die Bestellung " + Quoted(d.text) + " (" + OrderFields(d.waiter, d.article, d.quantity) +
             ") wurde um " + At(d.atUs) + " " + FaultDoing(d.fault) +
             " und bis zum Ende des Laufs nicht gebucht (Bestellmengen)",
         nowMs);
  }
  const std::string judged = std::to_string(lifeMs_ ? (nowMs - *lifeMs_) / 1000 : 0);
  const std::string total = std::to_string((nowMs - startMs_) / 1000);
  for (std::size_t i = 0; i < plan_.size(); ++i) {
    const PlannedStep& s = plan_[i];
    StepResult& r = results_[i];
    if (r.verdict == Verdict::Failed || r.verdict == Verdict::Passed) {
      // A watched step lasts as long as the run, so its end moves here; an occasion step keeps the
      // end of its last round.
      if (s.WholeRun()) r.endMs = std::max(Rel(nowMs), r.startMs);
      continue;
    }
    r.endMs = std::max(Rel(nowMs), r.startMs);
    if (s.kind == StepKind::Duty) {
      // A run that was broken off cannot show that the register would never have done its duty, so
      // the step is not reached. At the natural end the same silence is a failure.
      if (!why.empty()) {
        r.verdict = Verdict::NotReached;
        r.message = std::string(why);
      } else {
        r.verdict = Verdict::Failed;
        r.message =
            !lifeMs_
                ? "die Kasse hat während des ganzen Laufs (" + total +
                      " s) nichts gesendet; sie muss von sich aus " +
                      (s.id == StepId::PollsAnswered ? "mit ENQ anfragen" : "Austausche eröffnen")
            : s.id == StepId::PollsAnswered
                ? "die Kasse hat in " + judged +
                      " s kein ENQ gesendet; sie muss von sich aus anfragen"
                : "die Kasse hat in " + judged + " s keinen Anfrageblock mit EOT abgeschlossen";
        // No round is open and rowsFromMs_ stands at the start of the run, so this keeps the last
        // rows of the whole run.
        KeepRows(r);
      }
    } else if (s.kind == StepKind::WholeRun) {
      // Finding no mistakes means something only if the register sent anything and was watched to
      // the end; otherwise the step stays without a judgement.
      if (lifeMs_ && why.empty()) {
        r.verdict = Verdict::Passed;
        r.message = "kein solcher Kassenfehler festgestellt";
      } else {
        r.verdict = Verdict::NotReached;
        r.message =
            why.empty() ? "die Kasse hat während des Laufs nichts gesendet" : std::string(why);
      }
    } else {
      r.verdict = Verdict::NotReached;
      // A message left by a round that was not reached is more precise and is kept.
      if (r.message.empty()) {
        r.message = !lifeMs_      ? "die Kasse hat während des Laufs nichts gesendet"
                    : why.empty() ? "der Anlass kam nicht in der Zeit des Laufs"
                                  : std::string(why);
      }
    }
    Notify(i);
  }
  // From here on events, findings, trace rows and ticks are ignored, so the results no longer
  // change.
  finished_ = true;
}

void Run::Abort(uint64_t nowMs, std::string_view why) {
  if (finished_) return;
  // An empty reason must be replaced, because Finish would take it for the natural end and fail
  // the duties.
  Finish(nowMs, why.empty() ? std::string_view("der Lauf wurde abgebrochen") : why);
}

}  // namespace brixola::conformance

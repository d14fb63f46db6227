// The conformance run: carries out the plan of one protocol on a clock the caller drives (the
// front end's timer, a test's hand), judged by the core's typed events and the findings on the
// register's mistakes. Each step of an occasion provokes it through the simulator's own means
// (a fault armed, a booking queued), watches the events that follow and gives the round's
// verdict; duties and the register's own mistakes are watched for the whole run.
//
// Time: the run judges the register for its total time, counted from the register's first
// sign of life (a run whose register never shows one ends after the total time from the
// start). The steps of an occasion run once in the plan's order, each with an even share of
// what is left; then the steps of an occasion run again in rounds while time is left, with
// quiet seconds before each faulted step, so that one fault's recovery is never read as the
// next one's occasion. A step fails when any of its rounds failed, passes when a round passed
// and none failed, and is "nicht erreicht" when its occasion never came. Every order the
// simulator dropped or refused on purpose must be booked exactly once by the end; if not, the
// step that dropped it fails and names it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conformance/plan.h"
#include "events/event.h"
#include "faults/faults.h"
#include "findings/findings.h"
#include "queue/bookingline.h"

namespace brixola::conformance {

enum class Verdict : uint8_t { Waiting, Running, Passed, Failed, NotReached };

// "wartet", "läuft", "bestanden", "fehlgeschlagen", "nicht erreicht".
std::string_view VerdictText(Verdict v);

// What the run asks of the simulator.
class Actions {
 public:
  virtual ~Actions() = default;
  // Arms `f` with `value` (occurrences, seconds or milliseconds as `fault ...` takes them),
  // aimed at `aim`; 0 disarms it.
  virtual void ArmFault(Fault f, uint32_t value, FaultAim aim) = 0;
  // Queues a booking as "an Kasse Senden" does; the line queued (empty when none was).
  virtual std::string QueueBooking(const BookingEntry& entry) = 0;
  // BestellMengen: the quantity of `article` booked for `waiter`.
  virtual int Quantity(int waiter, int article) const = 0;
};

struct RunOptions {
  uint64_t totalMs = 300'000;      // --conformance-time: how long the register is judged
  uint32_t delayMs = 500;          // the late-answers step's delay
  uint32_t offlineMs = 3000;       // the offline step's time without the system
  uint32_t repeatWithinMs = 5000;  // a repeat (or the return after an outage) within this
  uint32_t settleMs = 1000;        // after a late answer: how long no repeat may follow
  uint32_t quietMs = 2000;         // nothing armed before a faulted step (a run shorter than
                                   // two minutes gets a sixtieth of its time, at least 0.5 s)
  uint32_t stepMaxMs = 30'000;     // the longest a round waits for its occasion
  std::size_t evidenceRows = 12;   // trace rows kept per step for the report
};

// What register developers tune, measured on the wire (milliseconds).
enum class Timing : uint8_t {
  AnswerLatency,       // the register's ACK or NAK (DLE '0' or NAK) after our telegram
  RepeatAfterNak,      // its telegram or block again after our NAK
  RepeatAfterSilence,  // its telegram or opening again after our silence
  PollInterval,        // between two of its polls with nothing else between
};
inline constexpr std::size_t kTimings = 4;
// "answer_latency", "repeat_after_nak", "repeat_after_silence", "poll_interval".
std::string_view TimingKey(Timing t);
// "Antwortzeit", "Wiederholung nach NAK", "Wiederholung nach Stille", "Abfrageabstand".
std::string_view TimingTitle(Timing t);

struct TimingSamples {
  std::array<std::vector<double>, kTimings> ms;
  void Add(Timing t, double v) { ms[static_cast<std::size_t>(t)].push_back(v); }
  const std::vector<double>& Of(Timing t) const { return ms[static_cast<std::size_t>(t)]; }
};

// The p-th percentile (0..100, nearest rank) of `samples`; 0 when there are none.
double Percentile(std::vector<double> samples, double p);

struct StepResult {
  const PlannedStep* plannedStep = nullptr;
  Verdict verdict = Verdict::Waiting;
  uint64_t startMs = 0;  // since the run's start: the first round's start
  uint64_t endMs = 0;    // ... and the last round's end
  int rounds = 0;        // rounds whose occasion came (judged)
  int roundsPassed = 0;
  int roundsNotReached = 0;
  std::string message;                // German: why it passed, failed or was not reached
  std::vector<std::string> findings;  // "KEY: text" of the findings that failed it
  std::vector<std::string> evidence;  // what was observed, then the trace rows
  TimingSamples timings;              // measured while the step ran
  double Seconds() const { return static_cast<double>(endMs - startMs) / 1000.0; }
};

// The booking the run queues for its steps: waiter (service) 99, table 99, a PLU of its own.
inline constexpr int kBookingService = 99;
inline constexpr int kBookingTable = 99;
inline constexpr int kBookingPluBase = 9900;

class Run {
 public:
  using Listener = std::function<void(std::size_t step)>;

  Run(Protocol protocol, Actions& actions, RunOptions options, uint64_t nowMs);

  Protocol protocol() const { return protocol_; }
  const RunOptions& options() const { return options_; }

  // Told of every change of a step's verdict (and of new evidence while it runs).
  void SetListener(Listener l) { listener_ = std::move(l); }

  // Starts watching; the steps start with the register's first sign of life.
  void Start(uint64_t nowMs);
  // An event of the core (its time `e.t` in microseconds of the run's clock).
  void OnEvent(const Event& e);
  // A finding on the register's mistakes.
  void OnFinding(const Finding& f);
  // A row of the wire trace ("0.123456 rx 05 ENQ"), kept as evidence for the step it falls in.
  void TraceRow(uint64_t ms, std::string row);
  // Lets time pass: rounds whose time ran out are judged, the next one starts, the run ends.
  void Tick(uint64_t nowMs);
  // Ends the run now: what is not judged yet is "nicht erreicht" with `why`.
  void Abort(uint64_t nowMs, std::string_view why);

  bool Finished() const { return finished_; }
  bool AllPassed() const;
  std::span<const StepResult> Results() const { return results_; }
  // The step whose round runs now; nullopt between rounds.
  std::optional<std::size_t> Current() const { return current_; }
  uint64_t ElapsedMs() const { return lastMs_ - startMs_; }
  // Since the register's first sign of life (0 before it).
  uint64_t JudgedMs() const { return lifeMs_ ? lastMs_ - *lifeMs_ : 0; }
  // How many passes over the steps of an occasion began (the first one included).
  int Passes() const { return passes_; }
  const TimingSamples& Timings() const { return timings_; }

 private:
  // Where a round stands; which of them a step uses is its own business (below).
  enum class Phase : uint8_t {
    AwaitOccasion,  // nothing happened yet
    Hit,            // the occasion came: the fault hit, the booking went out, the order came
    Refused,        // the corrupted copy got NAK: the good copy's answer is awaited
    Repeated,       // the register sent it again: its booking (or the exchange's end) awaited
    Booked,         // booked: no repeat may follow while the late answer settles
    SystemOff,      // the outage runs
    SystemBack,     // the outage ended: the register's return is awaited
    RegisterBack,   // the register is back: the orders the outage dropped are awaited
  };
  struct Round {
    Phase phase = Phase::AwaitOccasion;
    uint64_t startMs = 0;
    uint64_t deadlineMs = 0;
    uint64_t markMs = 0;  // the occasion's moment (the fault, the booking, the return)
    std::string text;     // the telegram or booking line the occasion concerns
    uint64_t textUs = 0;  // when it went out or came in
    int attempt = 0;      // the corrupted copy: its attempt (line) or number (block)
    int sentAttempt = 0;  // the last copy sent
    uint64_t goodUs = 0;  // when the good copy went out
    uint8_t job = 0;      // the job of a request block
    int plu = 0;          // the run's own booking
    std::string line;     // ... as it stands in the send queue
    int before = 0;       // BestellMengen of the order's waiter and article at the occasion
    int waiter = 0, article = 0, quantity = 0;
    int offlineFaults = 0;
    uint32_t offlineSecs = 0;  // the outage's length
  };
  // An order telegram the simulator dropped or refused on purpose.
  struct Dropped {
    std::string text;
    int waiter = 0, article = 0, quantity = 0;
    uint64_t atUs = 0;    // when it was dropped first
    uint64_t lastUs = 0;  // the last fault on it
    Fault fault = Fault::Nak;
    std::size_t step = 0;       // the step whose round dropped it
    int before = 0;             // BestellMengen at the drop
    int othersBooked = 0;       // quantities of other orders of the same cell booked since
    bool ledgerBroken = false;  // a cancellation touched the cell since: no sum to compare
    bool booked = false;
  };

  void BeginJudging(uint64_t ms);
  void StartNext(uint64_t nowMs);
  void StartRound(std::size_t i, uint64_t nowMs);
  // The outage has begun: the round waits for the system's return and the register's.
  void SystemOff(uint64_t nowMs);
  void EndRound(Verdict v, std::string message, uint64_t nowMs);
  void Fail(std::size_t i, std::string message, uint64_t nowMs);
  void Pass(std::size_t i, std::string message, uint64_t nowMs);
  void Finish(uint64_t nowMs, std::string_view why);
  void Notify(std::size_t i);
  void Note(std::size_t i, uint64_t us, std::string text);
  void KeepRows(StepResult& r);
  void Disarm(const PlannedStep& s);
  void QueueOwnBooking(Round& a);
  uint64_t Rel(uint64_t ms) const { return ms >= startMs_ ? ms - startMs_ : 0; }

  void Measure(const Event& e);
  void TrackDropped(const Event& e);
  void JudgeDuty(std::size_t i, const Event& e);
  void JudgeRound(const Event& e);
  void JudgeOccasion(const Event& e);
  void JudgeCopy(const Event& e);
  void RoundTimeOut(uint64_t nowMs);
  void Sample(Timing t, double ms);

  Protocol protocol_;
  Actions& actions_;
  RunOptions options_;
  std::span<const PlannedStep> plan_;
  std::vector<StepResult> results_;
  std::optional<std::size_t> current_;  // the step whose round runs
  Round round_;
  std::deque<std::size_t> queue_;  // the steps still to run in this pass
  int passes_ = 0;
  uint64_t startMs_;
  uint64_t endMs_;
  uint64_t lastMs_;
  uint64_t nextStartMs_ = 0;
  uint64_t rowsFromMs_ = 0;  // the trace rows kept for a verdict outside a round start here
  std::optional<uint64_t> lifeMs_;
  uint64_t lastLifeMs_ = 0;  // the register's last sign of life
  bool started_ = false;
  bool finished_ = false;
  int nextPlu_ = kBookingPluBase;
  bool sawRequestBlock_ = false;  // request_block_closed: a good request block came
  std::deque<std::pair<uint64_t, std::string>> rows_;  // recent trace rows
  std::vector<Dropped> dropped_;
  Event lastAccepted_;  // the last telegram accepted (its fields)
  // Timing: when each telegram of ours went out (by text), the last reply block, the last
  // poll, the last NAK or silence on a request block or an opening.
  std::map<std::string, uint64_t> sentUs_;
  std::optional<uint64_t> replyBlockUs_, lastPollUs_, blockNakUs_, openingSilenceUs_;
  std::optional<uint8_t> lastRequestJob_;
  TimingSamples timings_;
  Listener listener_;
};

}  // namespace brixola::conformance

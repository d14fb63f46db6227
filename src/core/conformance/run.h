// The conformance run: carries out the plan of one protocol, one step after another, on a
// clock the caller drives (the front end's timer, a test's hand). Each step provokes its
// occasion through the simulator's own means (a fault armed, a booking queued), watches the
// observations that follow and gives its verdict. A step whose occasion never comes in its
// time is "nicht erreicht", never passed.
//
// Time: the run has a total time; a step that waits for its occasion gets an even share of
// what is left when it starts, so that a register that does nothing ends the run within the
// total time and a quick register leaves more time to the steps after.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conformance/observation.h"
#include "conformance/plan.h"
#include "faults/faults.h"
#include "findings/findingkind.h"
#include "queue/bookingline.h"

namespace brixola::conformance {

enum class Verdict : uint8_t { Waiting, Running, Passed, Failed, NotReached };

// "wartet", "läuft", "bestanden", "fehlgeschlagen", "nicht erreicht".
std::string_view VerdictText(Verdict v);

// What the run asks of the simulator.
class Actions {
 public:
  virtual ~Actions() = default;
  // Arms `f` with `value` (occurrences, seconds or milliseconds as `fault ...` takes them);
  // 0 disarms it.
  virtual void ArmFault(Fault f, uint32_t value) = 0;
  // Queues a booking as "an Kasse Senden" does; the line queued (empty when none was).
  virtual std::string QueueBooking(const BookingEntry& entry) = 0;
  // BestellMengen: the quantity of `article` booked for `waiter`.
  virtual int Quantity(int waiter, int article) const = 0;
};

struct RunOptions {
  uint64_t totalMs = 300'000;      // --conformance-time
  uint32_t delayMs = 500;          // the late-answers step's delay
  uint32_t offlineMs = 3000;       // the offline step's time without the system
  uint32_t repeatWithinMs = 5000;  // a repeat after NAK or silence must come within this
  uint32_t settleMs = 1000;        // after a booking: a second booking within this is a double
  std::size_t evidenceRows = 12;   // trace rows kept per step for the report
};

struct StepResult {
  const StepSpec* plannedStep = nullptr;
  Verdict verdict = Verdict::Waiting;
  uint64_t startMs = 0;  // since the run's start
  uint64_t endMs = 0;
  std::string message;                // German: why it passed, failed or was not reached
  std::vector<std::string> findings;  // "KEY: text" of the findings that failed it
  std::vector<std::string> evidence;  // what was observed, then the trace rows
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

  // Starts the first step (and the whole-run steps).
  void Start(uint64_t nowMs);
  // An observation from the links, the findings or the ledger; `o.ms` is on the run's clock.
  void Observe(const Observation& o);
  // A row of the wire trace ("0.123456 rx 05 ENQ"), kept as evidence for the step it falls in.
  void TraceRow(uint64_t ms, std::string row);
  // Lets time pass: steps whose time ran out are judged, the next one starts.
  void Tick(uint64_t nowMs);
  // Ends the run now: the running step and those not started are "nicht erreicht".
  void Abort(uint64_t nowMs, std::string_view why);

  bool Finished() const { return finished_; }
  // The step of an occasion that runs now; the plan's size when none is left.
  std::size_t Current() const { return current_; }
  bool AllPassed() const;
  std::span<const StepResult> Results() const { return results_; }
  uint64_t ElapsedMs() const { return lastMs_ - startMs_; }

 private:
  struct Active {
    int phase = 0;
    uint64_t markMs = 0;  // the moment of the occasion (the fault, the booking)
    uint64_t deadlineMs = 0;
    Observation target;  // the order or request the occasion hit
    int before = 0;      // BestellMengen before the repeat was booked
    int count = 0;
    bool rearm = false;  // another job got the fault: armed again once it was repeated
    int plu = 0;         // the run's own booking
    std::string line;    // ... as it stands in the send queue
  };

  void StartStep(std::size_t i, uint64_t nowMs);
  void Judge(std::size_t i, const Observation& o);
  void JudgeWholeRun(std::size_t i, const Observation& o);
  void TimeOut(std::size_t i, uint64_t nowMs);
  void Conclude(std::size_t i, Verdict v, std::string message, uint64_t nowMs);
  void Notify(std::size_t i);
  void Note(std::size_t i, const Observation& o);
  void Disarm(const StepSpec& plannedStep);
  void QueueOwnBooking(Active& a);
  std::size_t NextSequential(std::size_t from) const;
  uint64_t Rel(uint64_t ms) const { return ms - startMs_; }
  bool OrderMatches(const Observation& o, const Observation& target) const;

  Protocol protocol_;
  Actions& actions_;
  RunOptions options_;
  std::span<const StepSpec> plan_;
  std::vector<StepResult> results_;
  std::vector<Active> active_;
  std::size_t current_;  // the sequential step running; plan_.size() when none is left
  uint64_t startMs_;
  uint64_t endMs_;
  uint64_t lastMs_;
  bool started_ = false;
  bool finished_ = false;
  bool trafficSeen_ = false;  // anything of the register at all, for the whole-run steps
  Observation lastReceived_;  // the last telegram or request block of the register
  bool haveReceived_ = false;
  int nextPlu_ = kBookingPluBase;
  std::deque<std::pair<uint64_t, std::string>> rows_;  // recent trace rows
  Listener listener_;
};

// The findings a whole-run step watches, and those that fail a step of an occasion when they
// come while it runs.
std::span<const FindingKind> WatchedFindings(StepId id);

}  // namespace brixola::conformance

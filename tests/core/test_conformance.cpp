// The conformance run on a hand-driven clock, fed with the core's events and findings as the
// links report them: each step's occasion and verdict, the time that starts with the register's
// first sign of life, duties that fail when never done, orders dropped on purpose that must be
// booked by the end, the texts of the verdicts, the timings, and the report's XML and summary.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "conformance/report.h"
#include "conformance/run.h"

namespace brixola::conformance {
namespace {

// One recorded ArmFault call. The tests read the records in order, so `armed.back()` is the latest
// call, including a call with value 0 that takes a fault back.
struct Arming {
  Fault fault;
  uint32_t value;
  FaultAim aim;
};

// Stands in for the side that arms faults, queues bookings and keeps the ordered quantities. It
// decides nothing itself: it records the calls of the run, and the tests fill its ledger through
// Feed or by hand.
struct FakeActions : Actions {
  void ArmFault(Fault f, uint32_t value, FaultAim aim) override {
    armed.push_back({f, value, aim});
  }
  // The returned text has to match what the tests later feed as Sent and Answered: PLU 9901 gives
  // "booking 9901", the text used in the events of the bad-LRC step.
  std::string QueueBooking(const BookingEntry& e) override {
    queued.push_back(e);
    return "booking " + std::to_string(e.plu);
  }
  // A pair of waiter and article that was never booked counts as 0. The lookup uses find, because
  // operator[] would insert an entry and cannot be called in a const method.
  int Quantity(int waiter, int article) const override {
    auto it = quantities.find({waiter, article});
    return it == quantities.end() ? 0 : it->second;
  }
  // Counts calls with exactly this fault and value. Arming and disarming are thus counted apart:
  // after a finished NAK step, value 1 and value 0 have one call each.
  int Armings(Fault f, uint32_t value) const {
    int n = 0;
    for (const Arming& a : armed) n += a.fault == f && a.value == value ? 1 : 0;
    return n;
  }
  std::vector<Arming> armed;
  std::vector<BookingEntry> queued;
  // The ledger, keyed by waiter and article. It is public so that a test can give it a starting
  // stock or change it without an event.
  std::map<std::pair<int, int>, int> quantities;
};

Event Ev(EventKind k) {
  return MakeEvent(k);
}
// Lays out an order telegram in fixed widths: waiter 7, article 42, quantity 3 becomes
// "/00700042+00003". The failure messages quote this text, so the expected strings in the tests
// depend on this layout.
std::string OrderText(int w, int a, int q) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "/%03d%05d+%05d", w, a, q);
  return buf;
}
// An order as it arrives at the link. Where a fault hits the order, the tests set `faulted` and
// feed an Injected event with the same text straight after it; the repeat is then fed unfaulted.
Event Accepted(int w, int a, int q, bool faulted = false) {
  Event e = Ev(EventKind::TelegramAccepted);
  e.text = OrderText(w, a, q);
  e.job = '/';
  e.waiter = w;
  e.article = a;
  e.quantity = q;
  e.posting = Posting::Order;  // as the line link reads the telegram's fields
  e.faulted = faulted;
  return e;
}
// Takes over the fields of the accepted order and changes the kind alone, so waiter, article and
// quantity are those Feed adds to the ledger.
Event Booked(int w, int a, int q) {
  Event e = Accepted(w, a, q);
  e.kind = EventKind::OrderBooked;
  return e;
}
// The text stays empty for faults that hit no telegram, such as an outage that begins on a poll.
Event Injected(Fault f, FaultTarget target, const std::string& text = {}) {
  Event e = Ev(EventKind::FaultInjected);
  e.fault = f;
  e.target = target;
  e.text = text;
  return e;
}
// The attempt number picks the kind: 1 is the first sending, anything else a repetition of the
// same text.
Event Sent(const std::string& text, int attempt) {
  Event e = Ev(attempt == 1 ? EventKind::BookingSent : EventKind::BookingRepeated);
  e.text = text;
  e.attempt = attempt;
  return e;
}
// The attempt ties the answer to one copy of the booking. In the bad-LRC step, attempt 1 is the
// corrupted copy and attempt 2 the good one, so the same NAK is right for the first and wrong for
// the second.
Event Answered(const std::string& text, int attempt, bool ack) {
  Event e = Ev(EventKind::AnswerReceived);
  e.text = text;
  e.attempt = attempt;
  e.answer = ack ? Answer::Ack : Answer::Nak;
  return e;
}
Event TimedOut(const std::string& text, int attempt) {
  Event e = Ev(EventKind::AttemptTimedOut);
  e.text = text;
  e.attempt = attempt;
  return e;
}
Event BlockEv(EventKind k) {
  Event e = Ev(k);
  e.block = true;
  return e;
}

// Drives a run without real time. Begin creates it, Life starts the register's time, SkipTo brings
// a step to its turn, and Feed, Found and Advance then play the register. `now` counts
// milliseconds and moves forward only through these helpers, so every measured time in the tests
// is a sum of their arguments.
class ConformanceRun : public ::testing::Test {
 protected:
  // Can be called again within one test: the old run is replaced, while the clock keeps its value.
  // The ledger and the recorded calls are not cleared here, which is why looping tests assign
  // `actions = {}` first.
  void Begin(Protocol p, uint64_t totalMs = 700'000) {
    RunOptions opt;
    opt.totalMs = totalMs;
    run = std::make_unique<conformance::Run>(p, actions, opt, now);
    run->Start(now);
  }
  // The register's first sign of life: a poll (line) or an exchange opened (block).
  void Life(Protocol p) {
    if (p == Protocol::Line) {
      Feed(Ev(EventKind::PollAnswered));
    } else {
      // The direction matters: an exchange in which the register sends is its own doing and so
      // serves as the sign of life.
      Event e = BlockEv(EventKind::ExchangeOpened);
      e.direction = Direction::RegisterSends;
      Feed(e);
    }
  }
  // Lets the rounds before `id` run out of time (not reached) until `id` runs.
  void SkipTo(StepId id) {
    // Looks at the current step before moving the clock, so a step that is already running loses
    // no time. The guard allows 100000 rounds of 250 ms, or 25000 seconds, far beyond the default
    // run of 700 seconds, and is there to end the loop if the run neither finishes nor reaches the
    // step.
    for (int guard = 0; guard < 100000; ++guard) {
      if (run->Current() && run->Results()[*run->Current()].plannedStep->id == id) return;
      ASSERT_FALSE(run->Finished()) << "the step never ran";
      Advance(250);
    }
    FAIL();
  }
  // Calls Tick once, at the end of the interval. A long jump is therefore a single look at the
  // clock, and tests that need a tight bound on a deadline advance in small steps instead.
  void Advance(uint64_t ms) {
    now += ms;
    run->Tick(now);
  }
  // Stamps a copy of the event, so one Event object can be fed repeatedly with fresh times. The
  // gap passes before the event: with `afterMs` 200 it happens 200 ms after the previous one. Tick
  // is not called here.
  void Feed(Event e, uint64_t afterMs = 10) {
    now += afterMs;
    // Events carry microseconds, the clock here milliseconds.
    e.t = now * 1000;
    // The ledger must be credited before the run hears of the booking, because the run may read
    // Quantity while handling the event. In the other order it would see the old quantity and
    // judge a correct booking as missing.
    if (e.kind == EventKind::OrderBooked) actions.quantities[{e.waiter, e.article}] += e.quantity;
    run->OnEvent(e);
  }
  // Findings take 10 ms of clock time as well, so that they never share a timestamp with the event
  // before them.
  void Found(FindingKind k, const std::string& text) {
    now += 10;
    run->OnFinding(Finding{k, now * 1000, text});
  }
  // Returns a reference into the run's results, so a verdict read through it follows later events.
  // It belongs to the current run and must not be used after another Begin. An unknown step
  // throws, since there is no result to refer to.
  const StepResult& Result(StepId id) const {
    for (const StepResult& r : run->Results()) {
      if (r.plannedStep->id == id) return r;
    }
    throw std::logic_error("no such step");
  }
  // Moves in steps of 500 ms, so the end of the run can be noticed up to 500 ms late. Time bounds
  // checked after it have to allow for that.
  void RunOut() {
    while (!run->Finished()) Advance(500);
  }

  // Starts away from zero, so a time taken from zero instead of from the start of the run shows up
  // as a wrong result.
  uint64_t now = 1'000'000;
  FakeActions actions;
  // Declared after `actions`, so it is destroyed first and the run never outlives the object it
  // calls.
  std::unique_ptr<conformance::Run> run;
};

TEST_F(ConformanceRun, PlansNameEachStepOnceWithGermanDescriptionsAndOneDuty) {
  for (uint8_t typ : {0, 1, 2}) {
    std::set<std::string_view> names;
    int duties = 0;
    for (const PlannedStep& s : PlanForType(typ)) {
      EXPECT_TRUE(names.insert(s.name).second) << s.name;
      EXPECT_FALSE(s.description.empty());
      EXPECT_FALSE(s.judgedBy.empty());
      duties += s.kind == StepKind::Duty ? 1 : 0;
    }
    EXPECT_GE(names.size(), 6u);
    EXPECT_EQ(duties, 1);
    // Compares addresses, not contents: asking by type and asking by protocol must lead to the
    // same stored plan.
    EXPECT_EQ(PlanForType(typ).data(), PlanFor(ProtocolOf(typ)).data());
  }
}

// Without a sign of life, the total of 20000 ms counts from the start. The duty fails, because it
// was never done, while the other steps stay unreached and count against nobody.
TEST_F(ConformanceRun, ARegisterThatNeverShowsItselfFailsItsDutyAndReachesNothingElse) {
  for (Protocol p : {Protocol::Line, Protocol::Block}) {
    SCOPED_TRACE(ProtocolName(p));
    actions = {};
    const uint64_t start = now;
    Begin(p, 20'000);
    while (!run->Finished() && now - start < 60'000) Advance(100);
    // The extra 100 ms is one step of the loop above; its 60000 ms bound is there to stop a run
    // that does not end.
    EXPECT_LE(now - start, 20'100u);
    for (const StepResult& r : run->Results()) {
      const bool duty = r.plannedStep->kind == StepKind::Duty;
      EXPECT_EQ(r.verdict, duty ? Verdict::Failed : Verdict::NotReached) << r.plannedStep->name;
      EXPECT_NE(r.message.find("nichts gesendet"), std::string::npos) << r.message;
    }
    EXPECT_TRUE(actions.armed.empty());  // nothing provoked while nobody is there
  }
}

// The run is given 60000 ms and the register appears after 30010 ms. Counted from the start, the
// time would be over at 60000 ms, yet the run must still be going 59000 ms after the first poll,
// at 89010 ms.
TEST_F(ConformanceRun, TheRegistersTimeStartsWithItsFirstSignOfLife) {
  const uint64_t start = now;
  Begin(Protocol::Line, 60'000);
  Advance(30'000);  // a register that boots late
  EXPECT_FALSE(run->Finished());
  EXPECT_TRUE(actions.queued.empty());
  Life(Protocol::Line);
  EXPECT_EQ(Result(StepId::PollsAnswered).verdict, Verdict::Passed);
  EXPECT_EQ(actions.queued.size(), 1u);  // the first step of an occasion started
  Advance(59'000);
  EXPECT_FALSE(run->Finished());
  RunOut();
  // 30010 ms is the late boot plus the 10 ms of Life's event; 60500 ms is the register's full time
  // plus one step of RunOut.
  EXPECT_LE(now - start, 30'010u + 60'500u);
  EXPECT_GE(run->JudgedMs(), 60'000u);
}

// Follows a NAK step from arming to its disarming, with traffic in between that must not trigger
// or renew the fault.
TEST_F(ConformanceRun, AFaultedStepArmsOnceAimedAtTheRegistersNextOrder) {
  Begin(Protocol::Line);
  Life(Protocol::Line);
  SkipTo(StepId::NakOrderRepeated);
  ASSERT_EQ(actions.Armings(Fault::Nak, 1), 1);
  EXPECT_EQ(actions.armed.back().aim, FaultAim::Order);
  // Data requests and polls come and go: the fault waits for an order, armed once.
  Event fetch = Ev(EventKind::TelegramAccepted);
  fetch.text = "K";
  fetch.job = 'K';
  for (int k = 0; k < 5; ++k) {
    Feed(fetch);
    Feed(Ev(EventKind::PollAnswered), 200);
  }
  EXPECT_EQ(actions.Armings(Fault::Nak, 1), 1);
  // Stock from before the order, set while the step is already waiting. After the booking the
  // ledger shows 8, and the step must still pass: what counts is the increase by 3 from the order
  // on, not the total.
  actions.quantities[{7, 42}] = 5;
  Feed(Accepted(7, 42, 3, true));
  Feed(Injected(Fault::Nak, FaultTarget::Telegram, OrderText(7, 42, 3)));
  // The repeat comes 100 ms after the injected NAK and 110 ms after the faulted order. The timing
  // checked below is 100.0, so it is measured from the NAK.
  Feed(Accepted(7, 42, 3), 100);
  Feed(Booked(7, 42, 3));
  const StepResult& r = Result(StepId::NakOrderRepeated);
  EXPECT_EQ(r.verdict, Verdict::Passed) << r.message;
  EXPECT_EQ(r.rounds, 1);
  // Value 0 takes the fault back. It must happen once the step is judged, or the fault would reach
  // into the steps that follow.
  EXPECT_EQ(actions.Armings(Fault::Nak, 0), 1);
  // The next round of the same article: a new order after its ACK, never a double booking.
  Feed(Accepted(7, 42, 3), 250);
  Feed(Booked(7, 42, 3));
  EXPECT_EQ(r.verdict, Verdict::Passed) << r.message;
  // Still one measurement after the second order: that one follows an ACK and is no repeat.
  ASSERT_EQ(run->Timings().Of(Timing::RepeatAfterNak).size(), 1u);
  EXPECT_DOUBLE_EQ(run->Timings().Of(Timing::RepeatAfterNak)[0], 100.0);
}

// The two silent-register cases wait 6500 ms, past the limit of 5000 ms for a repeat. The finding
// case waits 0 ms, as a finding has to fail the step at once.
TEST_F(ConformanceRun, OrderStepsFailOnEachMistakeWithWhatTheEventsShow) {
  struct Case {
    const char* name;
    StepId step;
    Fault fault;
    bool finding;
    uint64_t wait;
    const char* message;
  } cases[] = {
      {"never repeated", StepId::NakOrderRepeated, Fault::Nak, false, 6500,
       "nach NAK (" /* the time of the NAK follows */},
      {"silence not repeated", StepId::SilentOrderRepeated, Fault::Silent, false, 6500,
       "nach Stille ("},
      {"finding", StepId::SilentOrderRepeated, Fault::Silent, true, 0,
       "Kassenfehler: Bestellung nicht wiederholt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    actions = {};
    Begin(Protocol::Line);
    Life(Protocol::Line);
    SkipTo(c.step);
    Feed(Accepted(7, 42, 3, true));
    Feed(Injected(c.fault, FaultTarget::Telegram, OrderText(7, 42, 3)));
    if (c.finding) Found(FindingKind::LineNoRepeat, "Bestellung nicht wiederholt");
    Advance(c.wait);
    const StepResult& r = Result(c.step);
    EXPECT_EQ(r.verdict, Verdict::Failed);
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    // With a finding, the message carries the finding's own text. The quoted telegram and the
    // limit appear where the step itself noticed the missing repeat.
    if (!c.finding) {
      EXPECT_NE(r.message.find("\"/00700042+00003\""), std::string::npos) << r.message;
      EXPECT_NE(r.message.find("nicht innerhalb von 5000 ms wiederholt"), std::string::npos);
    }
  }
}

// The same kind of finding is reported twice. Before the faulted order it leaves the step running;
// after the injected fault it fails it. Without this distinction, a late finding about the
// previous step would be blamed on the wrong one.
TEST_F(ConformanceRun, AFindingBeforeTheStepsOccasionBelongsToTheStepBefore) {
  Begin(Protocol::Line);
  Life(Protocol::Line);
  SkipTo(StepId::SilentOrderRepeated);
  Found(FindingKind::LineNoRepeat, "die vorige Bestellung nicht wiederholt");
  EXPECT_EQ(Result(StepId::SilentOrderRepeated).verdict, Verdict::Running);
  Feed(Accepted(7, 42, 3, true));
  Feed(Injected(Fault::Silent, FaultTarget::Telegram, OrderText(7, 42, 3)));
  Found(FindingKind::LineNoRepeat, "nicht wiederholt");
  EXPECT_EQ(Result(StepId::SilentOrderRepeated).verdict, Verdict::Failed);
}

TEST_F(ConformanceRun, TheLedgerMustShowTheRepeatBookedOnce) {
  Begin(Protocol::Line);
  Life(Protocol::Line);
  SkipTo(StepId::NakOrderRepeated);
  Feed(Accepted(7, 42, 3, true));
  Feed(Injected(Fault::Nak, FaultTarget::Telegram, OrderText(7, 42, 3)));
  Feed(Accepted(7, 42, 3));
  // Has to come before the Booked event, whose arrival leads to the verdict. Feed then adds its
  // own 3, so the ledger holds 6 where one booking of 3 was expected.
  actions.quantities[{7, 42}] += 3;  // booked behind the events' back: the ledger shows 6
  Feed(Booked(7, 42, 3));
  const StepResult& r = Result(StepId::NakOrderRepeated);
  EXPECT_EQ(r.verdict, Verdict::Failed);
  EXPECT_NE(r.message.find("erwartet 3, ist 6"), std::string::npos) << r.message;
}

// The order arrives during the outage and gets no answer. Coming back with a poll is not enough to
// pass: the lost order has to be repeated and show up in the ledger.
TEST_F(ConformanceRun, AnOrderTheOutageSwallowedMustComeAgainAndBeBooked) {
  for (bool repeated : {true, false}) {
    SCOPED_TRACE(repeated ? "repeated" : "lost");
    actions = {};
    Begin(Protocol::Line);
    Life(Protocol::Line);
    SkipTo(StepId::OfflineRecovered);
    ASSERT_EQ(actions.Armings(Fault::Offline, 3), 1);
    EXPECT_EQ(actions.armed.back().aim, FaultAim::PollOrOrder);
    // Data requests before the outage are answered: it waits for a poll or an order.
    Event fetch = Ev(EventKind::TelegramAccepted);
    fetch.text = "K";
    fetch.job = 'K';
    // About 4 seconds of data requests without a poll or an order. The step must neither start the
    // outage nor take this for silence.
    for (int k = 0; k < 20; ++k) Feed(fetch, 200);
    EXPECT_EQ(Result(StepId::OfflineRecovered).verdict, Verdict::Running);
    Feed(Injected(Fault::Offline, FaultTarget::Poll), 300);
    Feed(Accepted(4, 5, 6, true), 300);
    Feed(Injected(Fault::Offline, FaultTarget::Telegram, OrderText(4, 5, 6)));
    // The outage began 310 ms before this line, so the next poll arrives 3020 ms after its
    // beginning, just past the 3 seconds.
    Advance(2700);
    Feed(Ev(EventKind::PollAnswered));  // back after the outage
    if (repeated) {
      Feed(Accepted(4, 5, 6));
      Feed(Booked(4, 5, 6));
    }
    // Leaves the run time to reach its verdict in both cases; in the lost case, this is the wait
    // in which no repeat arrives.
    Advance(7000);
    const StepResult& r = Result(StepId::OfflineRecovered);
    EXPECT_EQ(r.verdict, repeated ? Verdict::Passed : Verdict::Failed) << r.message;
    if (!repeated) {
      EXPECT_NE(r.message.find("\"/00400005+00006\" (Kellner 4 Artikel 5 Menge 6)"),
                std::string::npos)
          << r.message;
      EXPECT_NE(r.message.find("fehlt in den Bestellmengen"), std::string::npos) << r.message;
    }
  }
}

// A register that falls silent fails the step, whether the outage began or still waits for
// the register's next poll or order.
TEST_F(ConformanceRun, ARegisterSilentAroundTheOutageFailsTheOfflineStep) {
  for (bool outageBegan : {true, false}) {
    SCOPED_TRACE(outageBegan ? "silent after the outage" : "silent before it");
    actions = {};
    Begin(Protocol::Line);
    Life(Protocol::Line);
    SkipTo(StepId::OfflineRecovered);
    Feed(Ev(EventKind::PollAnswered));
    if (outageBegan) Feed(Injected(Fault::Offline, FaultTarget::Poll), 200);
    // With the outage begun, the wait covers 3000 ms of outage, the 5000 ms of allowed silence and
    // 1100 ms on top. Without it, the silence counts from the last poll, so 5100 ms is enough.
    Advance(outageBegan ? 3000 + 5000 + 1100 : 5100);
    const StepResult& r = Result(StepId::OfflineRecovered);
    EXPECT_EQ(r.verdict, Verdict::Failed);
    EXPECT_NE(r.message.find("5000 ms lang weder angefragt noch ein Telegramm gesendet"),
              std::string::npos)
        << r.message;
    // Compares two truth values: "wartete" must be in the message exactly when the outage had not
    // begun, so both a missing and a misplaced mention fail.
    EXPECT_EQ(r.message.find("wartete") != std::string::npos, !outageBegan) << r.message;
  }
}

// The corrupted copy's answer is the answer to that attempt: silence is silence, and an ACK
// is named with the copy it answered.
TEST_F(ConformanceRun, ACorruptedBookingMustBeRefusedAndItsGoodCopyTaken) {
  // `says` must be in the message and `never` must not; a null `never` skips the second check. In
  // the silent case the good copy does get its ACK, but the message must not claim "quittiert",
  // because the step fails over the unanswered first copy.
  struct Case {
    const char* name;
    std::vector<Event> after;  // after attempt 1 went out with the wrong LRC
    Verdict verdict;
    const char* says;
    const char* never;
  } cases[] = {
      {"refused, then taken",
       {Answered("booking 9901", 1, false), Sent("booking 9901", 2),
        Answered("booking 9901", 2, true)},
       Verdict::Passed,
       "mit NAK abgewiesen, die gute Kopie",
       nullptr},
      {"taken",
       {Answered("booking 9901", 1, true)},
       Verdict::Failed,
       "mit falschem LRC (gesendet um ",
       nullptr},
      {"silent, the good copy taken",
       {TimedOut("booking 9901", 1), Sent("booking 9901", 2), Answered("booking 9901", 2, true)},
       Verdict::Failed,
       "geschwiegen: bis ",
       "quittiert"},
      {"good copy refused too",
       {Answered("booking 9901", 1, false), Sent("booking 9901", 2),
        Answered("booking 9901", 2, false)},
       Verdict::Failed,
       "auch die fehlerfreie Wiederholung",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    actions = {};
    Begin(Protocol::Line);
    Life(Protocol::Line);
    SkipTo(StepId::BadLrcBookingRefused);
    // The earlier step that fetches a booking has queued one and this step the second, so `back()`
    // is the booking to be corrupted.
    ASSERT_EQ(actions.queued.size(), 2u);  // the booking steps' own bookings
    EXPECT_EQ(actions.queued.back().service, kBookingService);
    EXPECT_EQ(actions.Armings(Fault::BadLrc, 1), 1);
    Feed(Sent("booking 9901", 1));
    // Fed after the sending it belongs to, with the same text: this marks attempt 1 as the
    // corrupted copy before any answer arrives.
    Feed(Injected(Fault::BadLrc, FaultTarget::SentTelegram, "booking 9901"));
    for (const Event& e : c.after) Feed(e);
    const StepResult& r = Result(StepId::BadLrcBookingRefused);
    EXPECT_EQ(r.verdict, c.verdict) << r.message;
    EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
    if (c.never != nullptr) {
      EXPECT_EQ(r.message.find(c.never), std::string::npos) << r.message;
    }
  }
}

TEST_F(ConformanceRun, LateAnswerStepFailsOnARepeatBeforeTheAnswer) {
  Begin(Protocol::Line);
  Life(Protocol::Line);
  SkipTo(StepId::LateAnswersAwaited);
  EXPECT_EQ(actions.Armings(Fault::Delay, 500), 1);
  Feed(Accepted(3, 9, 1));
  Feed(Booked(3, 9, 1));
  Event repeat = Ev(EventKind::RepeatWhileHeld);
  repeat.text = OrderText(3, 9, 1);
  // Booked took 10 ms and this gap is 290 ms, which gives the 300 ms named in the message. The
  // repeat thus falls clearly inside the 500 ms for which the answer is held.
  Feed(repeat, 290);  // the answer leaves after 500 ms
  const StepResult& r = Result(StepId::LateAnswersAwaited);
  EXPECT_EQ(r.verdict, Verdict::Failed);
  EXPECT_NE(r.message.find("300 ms danach und bevor die um 500 ms verzögerte Antwort kam"),
            std::string::npos)
      << r.message;
  EXPECT_EQ(actions.Armings(Fault::Delay, 0), 1);
}

// Findings are sorted by kind. The acknowledged bad LRC leaves the whole-run step running, while
// the bad layout fails it, and just that one is listed in its findings.
TEST_F(ConformanceRun, WholeRunStepFailsOnItsFindingsOnlyAndKeepsTheTraceRows) {
  Begin(Protocol::Line, 8000);
  Life(Protocol::Line);
  run->TraceRow(now, "0.010000 rx 05 ENQ");
  Found(FindingKind::LineAckedBadLrc, "nicht die eigene Art");
  EXPECT_EQ(Result(StepId::NoLineFindings).verdict, Verdict::Running);
  run->TraceRow(now + 1, "0.020000 rx 41 42 stray");
  Found(FindingKind::LineBadLayout, "Telegramm passt nicht zum Aufbau");
  const StepResult& r = Result(StepId::NoLineFindings);
  EXPECT_EQ(r.verdict, Verdict::Failed);
  EXPECT_EQ(r.message, "Kassenfehler: Telegramm passt nicht zum Aufbau");
  ASSERT_EQ(r.findings.size(), 1u);
  // Trace rows are kept as evidence with an indent of two spaces, hence the leading blanks in the
  // expected text.
  EXPECT_NE(std::find(r.evidence.begin(), r.evidence.end(), "  0.020000 rx 41 42 stray"),
            r.evidence.end());
  EXPECT_EQ(Result(StepId::PollsAnswered).verdict, Verdict::Passed);
}

// One run passes through the block steps in plan order, so each SkipTo has to name a step that
// comes later than the one before.
TEST_F(ConformanceRun, BlockStepsPassAndFailByTheirOccasions) {
  Begin(Protocol::Block);
  Life(Protocol::Block);
  Event block = BlockEv(EventKind::RequestBlockReceived);
  block.job = 4;
  Feed(block);
  Event closed = BlockEv(EventKind::ExchangeCompleted);
  closed.direction = Direction::RegisterSends;
  Feed(closed);
  EXPECT_EQ(Result(StepId::RequestBlockClosed).verdict, Verdict::Passed);
  SkipTo(StepId::NakBlockResent);
  Feed(block);
  Feed(Injected(Fault::Nak, FaultTarget::RequestBlock));
  // The same block again, 200 ms after the NAK, is the repeat the step waits for.
  Feed(block, 200);
  EXPECT_EQ(Result(StepId::NakBlockResent).verdict, Verdict::Passed)
      << Result(StepId::NakBlockResent).message;
  SkipTo(StepId::BadCheckReplyRefused);
  Feed(BlockEv(EventKind::ReplyBlockSent));
  Feed(Injected(Fault::BadCheck, FaultTarget::ReplyBlock));
  Event ack = BlockEv(EventKind::AnswerReceived);
  ack.answer = Answer::Ack;
  Feed(ack);  // DLE '0' for the corrupted block
  EXPECT_EQ(Result(StepId::BadCheckReplyRefused).verdict, Verdict::Failed);
  EXPECT_NE(Result(StepId::BadCheckReplyRefused).message.find("mit DLE '0' quittiert"),
            std::string::npos);
  SkipTo(StepId::SilentExchangeReopened);
  EXPECT_EQ(actions.armed.back().aim, FaultAim::RegisterAsks);
  Feed(Injected(Fault::Silent, FaultTarget::SendExchange));
  Event other = BlockEv(EventKind::ExchangeOpened);
  // The silenced exchange was one in which the register asks. Opening one in which it sends shows
  // that it went on without fetching its reply, so the step fails even though an exchange was
  // opened.
  other.direction = Direction::RegisterSends;  // the next job instead of the reply
  Feed(other, 3000);
  EXPECT_EQ(Result(StepId::SilentExchangeReopened).verdict, Verdict::Failed);
  EXPECT_NE(Result(StepId::SilentExchangeReopened).message.find("in der anderen Richtung"),
            std::string::npos);
  // The next exchange opened before this one was closed with EOT.
  Found(FindingKind::BlockLeftOpen, "nächsten Austausch eröffnet");
  // This step had already passed further up. A later finding of its kind still turns the verdict
  // to failed, and the finding is not counted a second time in the general step for block
  // findings.
  EXPECT_EQ(Result(StepId::RequestBlockClosed).verdict, Verdict::Failed);
  EXPECT_EQ(Result(StepId::NoBlockFindings).verdict, Verdict::Running);
}

TEST_F(ConformanceRun, TheRegistersTimingsAreMeasuredForTheRunAndTheStep) {
  Begin(Protocol::Line);
  Life(Protocol::Line);
  Feed(Ev(EventKind::PollAnswered), 200);
  Feed(Ev(EventKind::PollAnswered), 300);
  SkipTo(StepId::LineBookingFetched);
  Feed(Sent("booking 9900", 1));
  Feed(Answered("booking 9900", 1, true), 12);
  const std::vector<double>& polls = run->Timings().Of(Timing::PollInterval);
  // Three polls, counting the one from Life, give two intervals: 200 and 300 ms.
  ASSERT_EQ(polls.size(), 2u);
  // The percentile is one of the measured values, not a mean between them: the median of 200 and
  // 300 is 200, not 250.
  EXPECT_DOUBLE_EQ(Percentile(polls, 50), 200.0);
  EXPECT_DOUBLE_EQ(Percentile(polls, 95), 300.0);
  const StepResult& r = Result(StepId::LineBookingFetched);
  // The latency is kept with the step in which the answer arrived: 12 ms from the sending to the
  // ACK.
  ASSERT_EQ(r.timings.Of(Timing::AnswerLatency).size(), 1u);
  EXPECT_DOUBLE_EQ(r.timings.Of(Timing::AnswerLatency)[0], 12.0);
}

TEST(ConformanceReport, XmlEscapeWritesEntitiesAndReplacesWhatXmlForbids) {
  // Strings with control bytes are given with their length, since a zero byte would otherwise end
  // the text early. Tab and newline stay, as XML permits them. Invalid UTF-8 is replaced byte by
  // byte: the three bytes of an encoded surrogate become three replacement characters.
  struct Row {
    std::string in, out;
  } rows[] = {
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&apos;"},
      {"Prüfung", "Prüfung"},
      {std::string("x\x01y\tz\n", 6), "x\xEF\xBF\xBDy\tz\n"},
      {"\xFF\xC3", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::string("\0", 1), "\xEF\xBF\xBD"},
  };
  for (const Row& r : rows) EXPECT_EQ(XmlEscape(r.in), r.out) << r.in;
}

TEST_F(ConformanceRun, ReportHasOneCasePerStepWithRoundsTimingsFailuresAndSkips) {
  Begin(Protocol::Line, 8000);
  Life(Protocol::Line);
  Feed(Ev(EventKind::PollAnswered), 250);
  // The text holds characters that would break an XML attribute, so the report must show them as
  // entities.
  Found(FindingKind::LineStray, "fremde Bytes <02> & \"3\"");
  RunOut();
  ReportInfo info;
  info.kassenTyp = 1;
  info.kassenName = "VENTRA";
  const std::string x = JUnitXml(*run, info);
  EXPECT_TRUE(x.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites"));
  // The eight steps add up as one passed (the polls), one failed (the stray bytes) and six not
  // reached, which JUnit counts as skipped. The summary table must show the same split.
  EXPECT_NE(x.find("<testsuite name=\"line_protocol\" tests=\"8\" failures=\"1\" errors=\"0\" "
                   "skipped=\"6\""),
            std::string::npos)
      << x;
  EXPECT_NE(x.find("<testcase name=\"polls_answered\" classname=\"brixola.conformance."
                   "line_protocol\""),
            std::string::npos);
  EXPECT_NE(x.find("Kassenfehler: fremde Bytes &lt;02&gt; &amp; &quot;3&quot;\""),
            std::string::npos)
      << x;
  EXPECT_NE(x.find("<skipped message=\"nicht erreicht"), std::string::npos);
  EXPECT_NE(x.find("<property name=\"poll_interval_ms_p50\" value=\"250.0\"/>"), std::string::npos)
      << x;
  EXPECT_NE(x.find("<property name=\"rounds\""), std::string::npos);
  const std::string t = SummaryTable(*run);
  EXPECT_NE(t.find("Runden"), std::string::npos) << t;
  EXPECT_NE(t.find("8 Schritte: 1 bestanden, 1 fehlgeschlagen, 6 nicht erreicht"),
            std::string::npos)
      << t;
  // Two polls 250 ms apart give a single interval, so both percentiles and the maximum are equal
  // and the count is worded in the singular.
  EXPECT_NE(t.find("Abfrageabstand: p50 250.0 ms, p95 250.0 ms, max 250.0 ms (1 Messung)"),
            std::string::npos)
      << t;
}

}  // namespace
}  // namespace brixola::conformance

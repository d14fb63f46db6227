// The conformance run on a hand-driven clock: each step's occasion, its verdicts (passed,
// failed, not reached) from observations and the ledger, the time shares of a register that
// does nothing, the faults armed and disarmed, and the report's XML and summary.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "conformance/report.h"
#include "conformance/run.h"

namespace brixola::conformance {
namespace {

struct FakeActions : Actions {
  void ArmFault(Fault f, uint32_t value) override { armed.emplace_back(f, value); }
  std::string QueueBooking(const BookingEntry& e) override {
    queued.push_back(e);
    return "booking " + std::to_string(e.plu);
  }
  int Quantity(int waiter, int article) const override {
    auto it = quantities.find({waiter, article});
    return it == quantities.end() ? 0 : it->second;
  }
  int Armings(Fault f, uint32_t value) const {
    int n = 0;
    for (const auto& [ff, v] : armed) n += ff == f && v == value ? 1 : 0;
    return n;
  }
  std::vector<std::pair<Fault, uint32_t>> armed;
  std::vector<BookingEntry> queued;
  std::map<std::pair<int, int>, int> quantities;
};

Observation Obs(ObservationKind k, bool flag = false) {
  Observation o;
  o.kind = k;
  o.flag = flag;
  o.text = "obs";
  return o;
}
Observation Order(int w, int a, int q) {
  Observation o = Obs(ObservationKind::TelegramReceived);
  o.job = Job::Order;
  o.waiter = w;
  o.article = a;
  o.quantity = q;
  o.wire = "/" + std::to_string(w) + "/" + std::to_string(a) + "+" + std::to_string(q);
  return o;
}
Observation Booked(int w, int a, int q) {
  Observation o = Order(w, a, q);
  o.kind = ObservationKind::OrderBooked;
  return o;
}
Observation Injected(Fault f) {
  Observation o = Obs(ObservationKind::FaultInjected);
  o.fault = f;
  return o;
}
Observation FindingOf(const char* key, const char* text) {
  Observation o = Obs(ObservationKind::Finding);
  o.key = key;
  o.text = text;
  return o;
}

class ConformanceRun : public ::testing::Test {
 protected:
  void Begin(Protocol p, uint64_t totalMs = 700'000) {
    RunOptions opt;
    opt.totalMs = totalMs;
    run = std::make_unique<conformance::Run>(p, actions, opt, now);
    run->Start(now);
  }
  // Lets the steps before `id` run out of time (not reached) until `id` runs.
  void SkipTo(StepId id) {
    for (int guard = 0; guard < 100000; ++guard) {
      ASSERT_LT(run->Current(), run->Results().size()) << "the step never ran";
      if (run->Results()[run->Current()].plannedStep->id == id) return;
      Advance(500);
    }
    FAIL();
  }
  void Advance(uint64_t ms) {
    now += ms;
    run->Tick(now);
  }
  void Feed(Observation o, uint64_t afterMs = 10) {
    now += afterMs;
    o.ms = now;
    if (o.kind == ObservationKind::OrderBooked)
      actions.quantities[{o.waiter, o.article}] += o.quantity;
    run->Observe(o);
  }
  const StepResult& Result(StepId id) const {
    for (const StepResult& r : run->Results()) {
      if (r.plannedStep->id == id) return r;
    }
    throw std::logic_error("no such step");
  }

  uint64_t now = 1'000'000;
  FakeActions actions;
  std::unique_ptr<conformance::Run> run;
};

TEST_F(ConformanceRun, PlansNameEachStepOnceWithDescriptions) {
  for (Protocol p : {Protocol::Line, Protocol::Block}) {
    std::set<std::string_view> names;
    for (const StepSpec& s : PlanFor(p)) {
      EXPECT_TRUE(names.insert(s.name).second) << s.name;
      EXPECT_FALSE(s.description.empty());
      EXPECT_FALSE(s.judgedBy.empty());
    }
    EXPECT_GE(names.size(), 6u);
  }
  EXPECT_EQ(ProtocolOf(0), Protocol::Line);
  EXPECT_EQ(ProtocolOf(1), Protocol::Line);
  EXPECT_EQ(ProtocolOf(2), Protocol::Block);
}

TEST_F(ConformanceRun, ARegisterThatDoesNothingReachesNoStepWithinTheTime) {
  for (Protocol p : {Protocol::Line, Protocol::Block}) {
    actions = {};
    const uint64_t start = now;
    Begin(p, 20'000);
    while (!run->Finished() && now - start < 60'000) Advance(100);
    EXPECT_TRUE(run->Finished());
    EXPECT_LE(now - start, 20'100u);
    for (const StepResult& r : run->Results()) {
      EXPECT_EQ(r.verdict, Verdict::NotReached) << r.plannedStep->name;
      EXPECT_FALSE(r.message.empty());
    }
    EXPECT_FALSE(run->AllPassed());
    // Every fault armed for a step is disarmed when the step ends.
    for (Fault f : {Fault::Nak, Fault::Silent, Fault::Delay, Fault::Offline}) {
      int armedOn = 0, off = 0;
      for (const auto& [ff, v] : actions.armed) (v == 0 ? off : armedOn) += ff == f ? 1 : 0;
      EXPECT_EQ(armedOn, off) << FaultName(f);
    }
  }
}

TEST_F(ConformanceRun, OrderNakedIsRepeatedAndBookedOncePasses) {
  Begin(Protocol::Line);
  SkipTo(StepId::NakOrderRepeated);
  EXPECT_EQ(actions.Armings(Fault::Nak, 1), 1);
  // A fetch gets the NAK first: armed again, the step waits for an order.
  Observation fetch = Obs(ObservationKind::TelegramReceived);
  fetch.job = Job::Fetch;
  Feed(fetch);
  Feed(Injected(Fault::Nak));
  EXPECT_EQ(actions.Armings(Fault::Nak, 1), 1);  // not for the fetch's own repeat
  Feed(fetch);
  EXPECT_EQ(actions.Armings(Fault::Nak, 1), 2);
  actions.quantities[{7, 42}] = 5;
  Feed(Order(7, 42, 3));
  Feed(Injected(Fault::Nak));
  Feed(Order(7, 42, 3), 100);
  Feed(Booked(7, 42, 3));
  EXPECT_EQ(Result(StepId::NakOrderRepeated).verdict, Verdict::Running);
  Advance(1500);
  EXPECT_EQ(Result(StepId::NakOrderRepeated).verdict, Verdict::Passed)
      << Result(StepId::NakOrderRepeated).message;
  EXPECT_EQ(run->Results()[run->Current()].plannedStep->id, StepId::SilentOrderRepeated);
  EXPECT_EQ(actions.Armings(Fault::Nak, 0), 1);
}

TEST_F(ConformanceRun, OrderStepsFailOnEachMistake) {
  struct Case {
    const char* name;
    StepId step;
    Fault fault;
    std::vector<Observation> after;  // what follows the fault on the order (7, 42, 3)
    uint64_t wait;
    const char* message;
  } cases[] = {
      {"never repeated",
       StepId::NakOrderRepeated,
       Fault::Nak,
       {},
       6000,
       "nach NAK nicht innerhalb von 5000 ms wiederholt"},
      {"booked twice",
       StepId::NakOrderRepeated,
       Fault::Nak,
       {Order(7, 42, 3), Booked(7, 42, 3), Order(7, 42, 3), Booked(7, 42, 3)},
       0,
       "zweimal gebucht"},
      {"silence not repeated",
       StepId::SilentOrderRepeated,
       Fault::Silent,
       {},
       6000,
       "nach Schweigen nicht innerhalb"},
      {"finding",
       StepId::SilentOrderRepeated,
       Fault::Silent,
       {FindingOf("line_no_repeat", "Bestellung nicht wiederholt")},
       0,
       "Kassenfehler: Bestellung nicht wiederholt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    actions = {};
    Begin(Protocol::Line);
    SkipTo(c.step);
    Feed(Order(7, 42, 3));
    Feed(Injected(c.fault));
    for (const Observation& o : c.after) Feed(o);
    Advance(c.wait);
    const StepResult& r = Result(c.step);
    EXPECT_EQ(r.verdict, Verdict::Failed);
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
  }
}

TEST_F(ConformanceRun, AFindingBeforeTheStepsOccasionBelongsToTheStepBefore) {
  Begin(Protocol::Line);
  SkipTo(StepId::SilentOrderRepeated);
  Feed(FindingOf("line_no_repeat", "die vorige Bestellung nicht wiederholt"));
  EXPECT_EQ(Result(StepId::SilentOrderRepeated).verdict, Verdict::Running);
  Feed(Order(7, 42, 3));
  Feed(Injected(Fault::Silent));
  Feed(FindingOf("line_no_repeat", "nicht wiederholt"));
  EXPECT_EQ(Result(StepId::SilentOrderRepeated).verdict, Verdict::Failed);
}

TEST_F(ConformanceRun, TheLedgerMustShowTheRepeatBookedOnce) {
  Begin(Protocol::Line);
  SkipTo(StepId::NakOrderRepeated);
  Feed(Order(7, 42, 3));
  Feed(Injected(Fault::Nak));
  Feed(Order(7, 42, 3));
  actions.quantities[{7, 42}] += 3;  // booked behind the events' back: the ledger shows 6
  Feed(Booked(7, 42, 3));
  const StepResult& r = Result(StepId::NakOrderRepeated);
  EXPECT_EQ(r.verdict, Verdict::Failed);
  EXPECT_NE(r.message.find("erwartet 3, ist 6"), std::string::npos) << r.message;
}

TEST_F(ConformanceRun, BadLrcBookingMustBeRefusedThenTaken) {
  struct Case {
    std::vector<Observation> after;
    Verdict verdict;
  } cases[] = {
      {{Obs(ObservationKind::AnswerReceived, false), Obs(ObservationKind::AnswerReceived, true)},
       Verdict::Passed},
      {{Obs(ObservationKind::AnswerReceived, true)}, Verdict::Failed},
      {{Obs(ObservationKind::AttemptTimedOut)}, Verdict::Failed},
      {{FindingOf("line_acked_bad_lrc", "verfälschte Buchung quittiert")}, Verdict::Failed},
  };
  for (const Case& c : cases) {
    actions = {};
    Begin(Protocol::Line);
    SkipTo(StepId::BadLrcBookingRefused);
    ASSERT_EQ(actions.queued.size(), 2u);  // the booking steps' own bookings
    EXPECT_EQ(actions.queued.back().service, kBookingService);
    EXPECT_EQ(actions.Armings(Fault::BadLrc, 1), 1);
    Feed(Injected(Fault::BadLrc));
    for (const Observation& o : c.after) Feed(o);
    EXPECT_EQ(Result(StepId::BadLrcBookingRefused).verdict, c.verdict)
        << Result(StepId::BadLrcBookingRefused).message;
  }
}

TEST_F(ConformanceRun, LateAnswerStepFailsOnARepeatBeforeTheAnswer) {
  Begin(Protocol::Line);
  SkipTo(StepId::LateAnswersAwaited);
  EXPECT_EQ(actions.Armings(Fault::Delay, 500), 1);
  Feed(Order(3, 9, 1));
  Feed(Order(3, 9, 1), 300);  // the answer leaves after 500 ms
  const StepResult& r = Result(StepId::LateAnswersAwaited);
  EXPECT_EQ(r.verdict, Verdict::Failed);
  EXPECT_NE(r.message.find("nach 300 ms wiederholt"), std::string::npos) << r.message;
  EXPECT_EQ(actions.Armings(Fault::Delay, 0), 1);
}

TEST_F(ConformanceRun, LateAnswerAwaitedAndOfflineRecoveredPass) {
  Begin(Protocol::Line);
  SkipTo(StepId::LateAnswersAwaited);
  Feed(Order(3, 9, 1));
  Feed(Booked(3, 9, 1), 520);
  Advance(2000);
  EXPECT_EQ(Result(StepId::LateAnswersAwaited).verdict, Verdict::Passed);
  ASSERT_EQ(run->Results()[run->Current()].plannedStep->id, StepId::OfflineRecovered);
  EXPECT_EQ(actions.Armings(Fault::Offline, 3), 1);
  Feed(Injected(Fault::Offline));
  Feed(Obs(ObservationKind::PollAnswered));  // still offline: not yet back
  Advance(3000);
  Feed(Obs(ObservationKind::PollAnswered));
  Feed(Booked(4, 5, 6));
  EXPECT_EQ(Result(StepId::OfflineRecovered).verdict, Verdict::Passed)
      << Result(StepId::OfflineRecovered).message;
}

TEST_F(ConformanceRun, WholeRunStepFailsOnItsFindingsOnlyAndKeepsTheTraceRows) {
  Begin(Protocol::Line, 8000);
  Feed(Obs(ObservationKind::PollAnswered));
  run->TraceRow(now, "0.010000 rx 05 ENQ");
  Feed(FindingOf("line_acked_bad_lrc", "nicht die eigene Art"));
  EXPECT_EQ(Result(StepId::NoLineFindings).verdict, Verdict::Running);
  run->TraceRow(now + 1, "0.020000 rx 41 42 stray");
  Feed(FindingOf("line_stray", "Bytes, die zu keiner Regel passen: 41 42"));
  const StepResult& r = Result(StepId::NoLineFindings);
  EXPECT_EQ(r.verdict, Verdict::Failed);
  EXPECT_EQ(r.message, "Kassenfehler: Bytes, die zu keiner Regel passen: 41 42");
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_NE(std::find(r.evidence.begin(), r.evidence.end(), "  0.020000 rx 41 42 stray"),
            r.evidence.end());
  EXPECT_EQ(Result(StepId::PollsAnswered).verdict, Verdict::Passed);
}

TEST_F(ConformanceRun, BlockStepsPassAndFailByTheirOccasions) {
  Begin(Protocol::Block);
  Observation block = Obs(ObservationKind::RequestBlockReceived, true);
  block.job = Job::Posting;
  Feed(Obs(ObservationKind::ExchangeOpened, true));
  Feed(block);
  Feed(Obs(ObservationKind::ExchangeCompleted));
  EXPECT_EQ(Result(StepId::RequestBlockClosed).verdict, Verdict::Passed);
  EXPECT_EQ(actions.Armings(Fault::Nak, 1), 1);
  Feed(block);
  Feed(Injected(Fault::Nak));
  Feed(block, 200);
  EXPECT_EQ(Result(StepId::NakBlockResent).verdict, Verdict::Passed);
  EXPECT_EQ(actions.Armings(Fault::BadCheck, 1), 1);
  Feed(Injected(Fault::BadCheck));
  Feed(Obs(ObservationKind::ExchangeCompleted));  // DLE '0' for the corrupted block
  EXPECT_EQ(Result(StepId::BadCheckReplyRefused).verdict, Verdict::Failed);
  Feed(Injected(Fault::Silent));
  Advance(6100);  // the findings' limit and a second more
  EXPECT_EQ(Result(StepId::SilentExchangeReopened).verdict, Verdict::Failed);
  Observation other = Obs(ObservationKind::BookingDelivered);
  other.wire = "booking 5";  // the register's own test's booking: not the step's
  Feed(other);
  EXPECT_EQ(Result(StepId::BlockBookingFetched).verdict, Verdict::Running);
  Observation taken = Obs(ObservationKind::BookingDelivered);
  taken.wire = "booking " + std::to_string(actions.queued.back().plu);
  Feed(taken);
  EXPECT_EQ(Result(StepId::BlockBookingFetched).verdict, Verdict::Passed);
  EXPECT_TRUE(run->Finished());
  EXPECT_EQ(Result(StepId::NoBlockFindings).verdict, Verdict::Passed);
  EXPECT_FALSE(run->AllPassed());
}

TEST(ConformanceReport, XmlEscapeWritesEntitiesAndReplacesWhatXmlForbids) {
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

TEST_F(ConformanceRun, ReportHasOneCasePerStepWithFailuresAndSkips) {
  Begin(Protocol::Line, 8000);
  Feed(Obs(ObservationKind::PollAnswered));
  Feed(FindingOf("line_stray", "fremde Bytes <02> & \"3\""));
  while (!run->Finished()) Advance(200);
  ReportInfo info;
  info.kassenTyp = 1;
  info.kassenName = "VENTRA";
  const std::string x = JUnitXml(*run, info);
  EXPECT_TRUE(x.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites"));
  EXPECT_NE(x.find("<testsuite name=\"line_protocol\" tests=\"8\" failures=\"1\" errors=\"0\" "
                   "skipped=\"6\""),
            std::string::npos)
      << x;
  EXPECT_NE(x.find("<testcase name=\"polls_answered\" classname=\"brixola.conformance."
                   "line_protocol\""),
            std::string::npos);
  EXPECT_NE(x.find("message=\"Während des ganzen Laufs kein falscher LRC, keine fremden Bytes, "
                   "keine Antwort auf nichts: Kassenfehler: fremde Bytes &lt;02&gt; &amp; "
                   "&quot;3&quot;\""),
            std::string::npos)
      << x;
  EXPECT_NE(x.find("<skipped message=\"nicht erreicht"), std::string::npos);
  const std::string t = SummaryTable(*run);
  EXPECT_NE(t.find("polls_answered"), std::string::npos);
  EXPECT_NE(t.find("8 Schritte: 1 bestanden, 1 fehlgeschlagen, 6 nicht erreicht"),
            std::string::npos)
      << t;
}

}  // namespace
}  // namespace brixola::conformance

// The findings checker on event sequences as the links report them: each rule of the
// protocols the register breaks gives its finding once, and the sequences of a register that
// does everything right (also under every injected fault) give none.
#include <gtest/gtest.h>

#include <vector>

#include "findings/findings.h"

namespace brixola {
namespace {

// Plays lists of timed events into a findings checker and compares what it reports with an
// expected list. Each row holds a register type, its events and the time at which deadlines are
// checked at the end. Make turns the millisecond rows into full events, the parameterised test
// feeds them to a new checker in table order, then lets the deadlines expire and collects the
// findings through the callback. Types 0 and 1 run the telegram rules and type 2 the block rules.
// Two separate tests cover the finding keys and a repeat limit other than the default.
struct Ev {
  EventKind kind;
  uint64_t ms;  // time in milliseconds
  std::string text = {};
  Answer answer = Answer::None;
  // Rows are filled by position, so a row that needs a late field must write out the ones before
  // it. Many rows therefore carry Fault::Nak and FaultTarget::Poll although they report no fault;
  // the two say something only in a FaultInjected row.
  Fault fault = Fault::Nak;
  FaultTarget target = FaultTarget::Poll;
  Refusal refusal = Refusal::None;
  // On a reply block, Bad means the simulator itself sent a wrong check, which excuses the
  // register's NAKs. On a request block, Bad is the register's own mistake and gives
  // BlockBadCheck.
  BlockCheck check = BlockCheck::Good;
  Direction direction = Direction::None;
  uint8_t state = 0;
  // Both this and state are plain numbers filled by position, so swapping the two declarations
  // would still compile and silently change the rows. A row ending in "0, 2" means state 0,
  // attempt 2.
  int attempt = 0;
  bool faulted = false;
};

Event Make(const Ev& v) {
  Event e = MakeEvent(v.kind);
  // The checker counts in microseconds: a row at 10 ms becomes 10000. The deadlines passed to
  // CheckDeadlines are scaled by the same factor.
  e.t = v.ms * 1000;
  e.text = v.text;
  e.answer = v.answer;
  e.fault = v.fault;
  e.target = v.target;
  e.refusal = v.refusal;
  e.check = v.check;
  e.direction = v.direction;
  e.state = v.state;
  e.attempt = v.attempt;
  e.faulted = v.faulted;
  e.count = 2;
  // Every event gets the same two filler bytes. The LineStray row relies on them: '?' is 0x3F, so
  // its finding must contain "(3F 3F)". Changing them here breaks that row.
  e.bytes = "??";
  return e;
}

struct Case {
  const char* name;
  uint8_t typ;
  std::vector<Ev> events;
  // Must be late enough for each pending deadline to have run out, because the test also demands
  // that none is left. In LineNoRepeatAfterNak the refusal at 10 ms plus the 5000 ms limit gives
  // exactly 5010, so a deadline counts as passed at its own instant.
  uint64_t endMs;                     // CheckDeadlines at this time
  std::vector<FindingKind> expected;  // in order
  // Looked at only when there is a finding, and then only in the first one; the texts of later
  // findings are not compared.
  const char* textHas = "";           // a part of the first finding's text
};

using K = EventKind;
using F = FindingKind;
// An order for waiter 007, article 00042, quantity +00003. It must stay defined above kCases,
// which copies it while the file's globals are initialised from top to bottom.
const std::string kOrder = "/00700042+00003";
const std::string kBooking = "005000070004200001+0000001";

// A telegram with a good LRC that a fault refuses: the link accepts its frame, then the fault
// answers it with NAK.
std::vector<Ev> RefusedOnPurpose(uint64_t ms, const std::string& text) {
  // The accepted event comes first and has faulted set, so that the checker does not take it for a
  // repeat that got through. Without the mark it would look like the plain TelegramAccepted at 25
  // ms in LineOrderAgainAfterItsRepeatWasTaken, which ends the count of refusals.
  return {{K::TelegramAccepted, ms, text, Answer::None, Fault::Nak, FaultTarget::Poll,
           Refusal::None, BlockCheck::Good, Direction::None, 0, 0, true},
          {K::FaultInjected, ms, text, Answer::None, Fault::Nak, FaultTarget::Telegram}};
}

// Joins the groups in the order given and does not sort them, so the caller must pass them with
// rising times.
std::vector<Ev> Concat(std::initializer_list<std::vector<Ev>> parts) {
  std::vector<Ev> all;
  for (const std::vector<Ev>& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Times within a row never go back. Holds move the limits: in LineNoRepeatCountsFromTheHoldsEnd
// the refusal is at 10 ms and the hold lasts from 1000 to 11000, so at 16010 the text says 5010
// ms, counted from the hold's end and not from the refusal. Refusals are counted per telegram:
// three allow the register to give up, two do not. A repeat that is taken resets the count, which
// is why the single refusal at 40 ms in LineOrderAgainAfterItsRepeatWasTaken is reported.
const Case kCases[] = {
    // ---- a register that does everything right ----
    {"LineOrderRepeatedAfterNak",
     1,
     {{K::FaultInjected, 10, kOrder, Answer::None, Fault::Nak, FaultTarget::Telegram},
      {K::TelegramAccepted, 900, kOrder}},
     20000,
     {}},
    {"LineOrderRepeatedAfterSilence",
     0,
     {{K::FaultInjected, 10, kOrder, Answer::None, Fault::Silent, FaultTarget::Telegram},
      {K::FaultInjected, 600, kOrder, Answer::None, Fault::Silent, FaultTarget::Telegram},
      {K::TelegramAccepted, 5200, kOrder}},
     20000,
     {}},
    {"LineBadLrcBookingNakedThenAcked",
     1,
     {{K::BookingSent, 10, kBooking},
      {K::FaultInjected, 10, kBooking, Answer::None, Fault::BadLrc, FaultTarget::SentTelegram},
      {K::AnswerReceived, 12, kBooking, Answer::Nak},
      {K::BookingRepeated, 13, kBooking, Answer::None, Fault::Nak, FaultTarget::Poll, Refusal::None,
       BlockCheck::Good, Direction::None, 0, 2},
      {K::AnswerReceived, 15, kBooking, Answer::Ack}},
     20000,
     {}},
    {"BlockRequestRepeatedAfterNak",
     2,
     {{K::ExchangeOpened, 1, "", Answer::None, Fault::Nak, FaultTarget::Poll, Refusal::None,
       BlockCheck::Good, Direction::RegisterSends},
      {K::RequestBlockReceived, 5},
      {K::FaultInjected, 5, "", Answer::None, Fault::Nak, FaultTarget::RequestBlock},
      {K::RequestBlockReceived, 9},
      {K::ExchangeCompleted, 12}},
     20000,
     {}},
    {"BlockBadCheckReplyNakedThenTaken",
     2,
     {{K::ReplyBlockSent, 1},
      {K::FaultInjected, 1, "", Answer::None, Fault::BadCheck, FaultTarget::ReplyBlock},
      {K::ReplyBlockRepeated, 3},
      {K::ExchangeCompleted, 5, "", Answer::None, Fault::Nak, FaultTarget::Poll, Refusal::None,
       BlockCheck::Good, Direction::RegisterAsks}},
     20000,
     {}},
    {"BlockDelayedAnswerLetsTheCountdownRunOut",
     2,
     {{K::FaultInjected, 1, "", Answer::None, Fault::Delay, FaultTarget::Answer},
      {K::ExchangeAbandoned, 900, "", Answer::None, Fault::Nak, FaultTarget::Poll, Refusal::None,
       BlockCheck::Good, Direction::None, 11}},
     20000,
     {}},
    // ---- the simulator's own holds (the settings dialog open) ----
    {"LineTelegramWhoseWaitTheHoldCut",
     1,
     {{K::BookingSent, 100, kBooking},
      {K::HoldStarted, 200},
      {K::HoldEnded, 10200},
      {K::AttemptTimedOut, 10300, kBooking, Answer::None, Fault::Nak, FaultTarget::Poll,
       Refusal::None, BlockCheck::Good, Direction::None, 0, 1},
      {K::AnswerReceived, 10400, "", Answer::Ack}},
     20000,
     {}},
    {"LineRepeatTimeStopsDuringAHold",
     1,
     {{K::FaultInjected, 10, kOrder, Answer::None, Fault::Nak, FaultTarget::Telegram},
      {K::HoldStarted, 1000},
      {K::HoldEnded, 11000},
      {K::TelegramAccepted, 14000, kOrder}},
     20000,
     {}},
    {"BlockExchangeOpenAcrossAHold",
     2,
     {{K::ExchangeOpened, 1},
      {K::HoldStarted, 5},
      {K::HoldEnded, 10005},
      {K::ExchangeAbandoned, 10010, "", Answer::None, Fault::Nak, FaultTarget::Poll, Refusal::None,
       BlockCheck::Good, Direction::None, 11}},
     20000,
     {}},
    // A fault until cleared refuses every copy: a register may give the telegram up after
    // three attempts, as the simulator does.
    {"LineTelegramGivenUpAfterThreeRefusals",
     1,
     Concat({RefusedOnPurpose(10, kOrder), RefusedOnPurpose(20, kOrder),
             RefusedOnPurpose(30, kOrder)}),
     20000,
     {}},
    // A short reply whose check window covers positions 20 and 21 that it does not send: the
    // register refuses every copy, rightly, until the countdown runs out.
    {"BlockReplyWithAWrongCheckRefusedUntilTheCountdown",
     2,
     {{K::ReplyBlockSent, 1, "", Answer::None, Fault::Nak, FaultTarget::Poll, Refusal::None,
       BlockCheck::Bad},
      {K::AnswerReceived, 3, "", Answer::Nak},
      {K::ReplyBlockRepeated, 3, "", Answer::None, Fault::Nak, FaultTarget::Poll, Refusal::None,
       BlockCheck::Bad},
      {K::AnswerReceived, 5, "", Answer::Nak},
      {K::ExchangeAbandoned, 1001, "", Answer::None, Fault::Nak, FaultTarget::Poll, Refusal::None,
       BlockCheck::Good, Direction::None, 22}},
     2000,
     {}},
    // ---- one mistake each ----
    {"LineNoAnswerAfterAHoldEnded",
     1,
     {{K::HoldStarted, 10},
      {K::HoldEnded, 50},
      {K::BookingSent, 100, kBooking},
      {K::AttemptTimedOut, 3100, kBooking, Answer::None, Fault::Nak, FaultTarget::Poll,
       Refusal::None, BlockCheck::Good, Direction::None, 0, 1}},
     4000,
     {F::LineNoAnswer}},
    {"LineNoRepeatCountsFromTheHoldsEnd",
     1,
     {{K::FaultInjected, 10, kOrder, Answer::None, Fault::Nak, FaultTarget::Telegram},
      {K::HoldStarted, 1000},
      {K::HoldEnded, 11000}},
     16010,
     {F::LineNoRepeat},
     "nach 5010 ms kein neuer Versuch"},
    {"BlockGoodReplyRefusedUntilTheCountdown",
     2,
     {{K::ReplyBlockSent, 1},
      {K::AnswerReceived, 3, "", Answer::Nak},
      {K::ReplyBlockRepeated, 3},
      {K::ExchangeAbandoned, 1003, "", Answer::None, Fault::Nak, FaultTarget::Poll, Refusal::None,
       BlockCheck::Good, Direction::None, 22}},
     2000,
     {F::BlockUnfinished}},
    {"LineBadLrc",
     1,
     {{K::TelegramRefused, 5, kOrder, Answer::None, Fault::Nak, FaultTarget::Poll,
       Refusal::BadLrc}},
     100,
     {F::LineBadLrc},
     "mit falschem LRC"},
    {"LineNoAnswer",
     1,
     {{K::BookingSent, 100, kBooking},
      {K::AttemptTimedOut, 3100, kBooking, Answer::None, Fault::Nak, FaultTarget::Poll,
       Refusal::None, BlockCheck::Good, Direction::None, 0, 1}},
     4000,
     {F::LineNoAnswer},
     "nach 3000 ms ohne Antwort"},
    {"LineAckedBadLrc",
     0,
     {{K::BookingSent, 10, kBooking},
      {K::FaultInjected, 10, kBooking, Answer::None, Fault::BadLrc, FaultTarget::SentTelegram},
      {K::AnswerReceived, 12, kBooking, Answer::Ack}},
     100,
     {F::LineAckedBadLrc},
     "mit ACK angenommen"},
    {"LineUnexpectedAnswer",
     1,
     {{K::AnswerReceived, 12, "", Answer::Ack}},
     100,
     {F::LineUnexpectedAnswer},
     "ACK gesendet, obwohl"},
    {"LineNoRepeatAfterNak",
     1,
     {{K::FaultInjected, 10, kOrder, Answer::None, Fault::Nak, FaultTarget::Telegram},
      {K::PollAnswered, 3000}},
     5010,
     {F::LineNoRepeat},
     "nach 5000 ms kein neuer Versuch, Grenze 5000 ms"},
    // The same order again after its repeat was taken: a new order, counted afresh.
    {"LineOrderAgainAfterItsRepeatWasTaken",
     1,
     Concat({RefusedOnPurpose(10, kOrder),
             RefusedOnPurpose(20, kOrder),
             {{K::TelegramAccepted, 25, kOrder}},
             RefusedOnPurpose(40, kOrder)}),
     20000,
     {F::LineNoRepeat}},
    {"LineTelegramGivenUpAfterTwoRefusals",
     1,
     Concat({RefusedOnPurpose(10, kOrder), RefusedOnPurpose(20, kOrder)}),
     20000,
     {F::LineNoRepeat}},
    {"LineStray", 0, {{K::InvalidBytes, 10}}, 100, {F::LineStray}, "(3F 3F)"},
    {"BlockBadCheck",
     2,
     {{K::RequestBlockReceived, 5, "", Answer::None, Fault::Nak, FaultTarget::Poll, Refusal::None,
       BlockCheck::Bad}},
     100,
     {F::BlockBadCheck}},
    {"BlockAckedBadCheck",
     2,
     {{K::ReplyBlockSent, 1},
      {K::FaultInjected, 1, "", Answer::None, Fault::BadCheck, FaultTarget::ReplyBlock},
      {K::ExchangeCompleted, 5, "", Answer::None, Fault::Nak, FaultTarget::Poll, Refusal::None,
       BlockCheck::Good, Direction::RegisterAsks}},
     100,
     {F::BlockAckedBadCheck}},
    {"BlockNoRepeat",
     2,
     {{K::RequestBlockReceived, 5},
      {K::FaultInjected, 5, "", Answer::None, Fault::Nak, FaultTarget::RequestBlock},
      {K::ExchangeAbandoned, 1005, "", Answer::None, Fault::Nak, FaultTarget::Poll, Refusal::None,
       BlockCheck::Good, Direction::None, 11}},
     2000,
     {F::BlockNoRepeat}},
    {"BlockUnfinishedAfterDleOne",
     2,
     {{K::ExchangeOpened, 1},
      {K::RequestBlockReceived, 5},
      {K::ExchangeAbandoned, 1005, "", Answer::None, Fault::Nak, FaultTarget::Poll, Refusal::None,
       BlockCheck::Good, Direction::None, 19}},
     2000,
     {F::BlockUnfinished},
     "nach DLE '1' kam kein EOT; nach 1000 ms abgebrochen"},
    {"BlockStray", 2, {{K::InvalidBytes, 10}}, 100, {F::BlockStray}},
};

class FindingsTest : public ::testing::TestWithParam<Case> {};

TEST_P(FindingsTest, EventsGiveTheirFindings) {
  const Case& c = GetParam();
  TKonfig konfig{};
  konfig.KassenTyp = c.typ;
  konfig.Timeout1 = 1000;
  // LineNoAnswer agrees with this value: sent at 100 ms, timed out at 3100, reported as 3000 ms
  // without an answer. The repeat limit is not set here, so the rows run with the checker's own
  // 5000 ms.
  konfig.Timeout2 = 3000;
  std::vector<Finding> found;
  // The callback stores a copy of each finding, in the order they are reported; found must outlive
  // the checker because it is captured by reference.
  FindingsChecker checker(konfig, [&](const Finding& f) { found.push_back(f); });
  for (const Ev& v : c.events) checker.OnEvent(Make(v));
  // Some findings arise only from time passing with no further event, such as LineNoRepeat, so
  // this call has to follow the last event.
  checker.CheckDeadlines(c.endMs * 1000);
  std::vector<FindingKind> kinds;
  for (const Finding& f : found) kinds.push_back(f.kind);
  // Comparing whole lists also catches a finding given twice or in the wrong order, and any
  // finding at all in the rows of a correct register.
  EXPECT_EQ(kinds, c.expected);
  EXPECT_EQ(checker.Counts().Total(), c.expected.size());
  // The expectations above do not stop the test, so found may be empty here even if a finding was
  // expected.
  if (!found.empty()) {
    EXPECT_NE(found[0].text.find(c.textHas), std::string::npos) << found[0].text;
  }
  // A deadline that has been reported, met or excused must be dropped. One left behind would keep
  // a caller waiting for something already settled.
  EXPECT_FALSE(checker.NextDeadline()) << "nothing left to wait for";
}

// The row's name becomes part of the test's name, so names must be unique and consist of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Sequences, FindingsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FindingKeys, AreUniqueAndFoundAgain) {
  for (const FindingInfo& info : kFindingInfos) {
    // This also proves that the keys are unique: if two kinds shared a key, the lookup could
    // return only one of them and the other's row would fail.
    EXPECT_EQ(FindingByKey(info.key), info.kind) << info.key;
    EXPECT_EQ(FindingKey(info.kind), info.key);
  }
  // A key that is not in the table gives no kind instead of a nearest match.
  EXPECT_FALSE(FindingByKey("line_bad"));
}

TEST(FindingsRepeatWithin, TheLimitIsSetAndARepeatInTimeClearsTheDeadline) {
  TKonfig konfig{};
  konfig.KassenTyp = 1;
  std::vector<Finding> found;
  FindingsChecker checker(konfig, [&](const Finding& f) { found.push_back(f); });
  // Set before the refusal, so that the deadline is computed from 1000 ms and not from the
  // default.
  checker.SetRepeatWithinMs(1000);
  checker.OnEvent(
      Make({K::FaultInjected, 10, kOrder, Answer::None, Fault::Nak, FaultTarget::Telegram}));
  // The refusal at 10 ms is 10000 microseconds, and the limit adds 1000000, which makes 1010000.
  EXPECT_EQ(checker.NextDeadline(), 1'010'000u);
  // One millisecond before the deadline nothing may be reported; at the deadline itself, two lines
  // below, the finding is due.
  checker.CheckDeadlines(1'009'000);
  EXPECT_TRUE(found.empty());
  checker.CheckDeadlines(1'010'000);
  // Stops the test when there is no finding, since the next line reads the first one.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].text.find("Grenze 1000 ms"), std::string::npos) << found[0].text;
}

}  // namespace
}  // namespace brixola

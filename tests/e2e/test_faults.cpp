// Faults injected by brixola-headless, for each register type, against a scripted register on
// a pseudo-terminal pair: what the register sees, what is booked, what is logged and what is
// counted.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "e2e/headless_run.h"
#include "exchange.h"
#include "register_pty.h"
#include "wire.h"

namespace brixola::e2e {
namespace {

constexpr int kAnswerMs = 5000;  // the wait for an answer that must come
constexpr int kSilenceMs = 500;  // how long the register listens before it takes silence
constexpr int kQuietMs = 150;    // the end of an answer: no further byte for this long
constexpr int kRetryForMs = 20000;

std::string B(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// One step of the register: it sends `send` (nothing for "" : it only listens) and sees what
// comes within `waitMs` and without a pause after it. With `retry`, it sends again every
// `waitMs` until it sees `seen` (a system that is offline for a while).
struct Step {
  std::string send;
  int waitMs;
  std::string seen;  // DescribeBytes of the answer, "nothing", or a prefix ending in "..."
  bool retry = false;
};

struct FaultCase {
  const char* name;
  std::vector<int> types;
  std::vector<std::string> before;  // console commands before the fault is armed
  const char* arm;                  // the console command
  std::vector<Step> steps;
  const char* booked;  // a log text that must appear exactly once; "" for none
  const char* faultLog;
  const char* counter;  // the counter of `stats`, at least 1 afterwards
};

const std::string kOrder = kasse::EncodeTelegram("/00700042+00003");
const std::string kBooking = "005000070004200001+0000001";
const std::string kPosting = kasse::EncodeBlock(kasse::PostingRequest(5, 42, 3));
const std::string kFetch = kasse::EncodeBlock(kasse::FetchRequest());
const std::string ENQ = B({0x05}), ACK = B({0x06}), NAK = B({0x15}), EOT = B({0x04});
const std::string kSend = B({0x04, '0', 0x05}), kReceive = B({0x04, '1', 0x05});
const std::string kDle0 = B({0x10, '0'}), kDle1 = B({0x10, '1'});

std::string Seen(const std::string& bytes) {
  return bytes.empty() ? "nothing" : kasse::DescribeBytes(bytes);
}
std::string WithLrc(const std::string& text, int flip) {
  std::string t = kasse::EncodeTelegram(text);
  t.back() = static_cast<char>(t.back() ^ flip);
  return Seen(t);
}

const char* const kOrderLog = "Bestellung : Kellner 007, Artikel 00042, +00003 Stück";
const char* const kPostingLog = "Debit Bezug -> S: 5 PLU: 42 Anz: 3";

const FaultCase kCases[] = {
    {"LineNakAnswersTheOrderWithNakAndBooksTheRepeatOnce",
     {0, 1},
     {},
     "fault nak 1",
     {{kOrder, kAnswerMs, "NAK"}, {kOrder, kAnswerMs, "ACK"}},
     kOrderLog,
     "Störung NAK: ",
     "faults_nak"},
    {"LineSilentLeavesTheOrderUnansweredAndBooksTheRepeatOnce",
     {0, 1},
     {},
     "fault silent 1",
     {{kOrder, kSilenceMs, "nothing"}, {kOrder, kAnswerMs, "ACK"}},
     kOrderLog,
     "Störung Stille: ",
     "faults_silent"},
    {"LineOfflineIgnoresPollsAndTelegramsForItsSeconds",
     {0, 1},
     {},
     "fault offline 3",
     {{ENQ, kSilenceMs, "nothing"},
      {kOrder, kSilenceMs, "nothing"},
      {ENQ, kSilenceMs, "ACK", true},
      {kOrder, kAnswerMs, "ACK"}},
     kOrderLog,
     "Störung Ausfall: ",
     "faults_offline"},
    {"LineDelayHoldsBackEachAnswer",
     {0, 1},
     {},
     "fault delay 600",
     {{ENQ, 200, "nothing"},
      {"", kAnswerMs, "ACK"},
      {kOrder, 200, "nothing"},
      {"", kAnswerMs, "ACK"}},
     kOrderLog,
     "Störung Verzögerung: ",
     "faults_delay"},
    {"LineBadLrcSendsTheBookingWithAWrongLrcUntilAGoodCopyIsAcked",
     {0, 1},
     {"book 5 7 42 1"},
     "fault bad-lrc 1",
     {{kasse::EncodeTelegram("K"), kAnswerMs, WithLrc(kBooking, 1)},
      {NAK, kAnswerMs, WithLrc(kBooking, 0)},
      {ACK, kSilenceMs, "nothing"},
      {ENQ, kAnswerMs, "ACK"}},
     "Meldung abgesetzt \"005000070004200001+0000001\"",
     "Störung falscher LRC: ",
     "faults_bad_lrc"},
    {"BlockNakRefusesTheRequestAndBooksTheRepeatOnce",
     {2},
     {},
     "fault nak 1",
     {{kReceive, kAnswerMs, Seen(kDle0)},
      {kPosting, kAnswerMs, "NAK"},
      {kPosting, kAnswerMs, Seen(kDle1)},
      {EOT, kSilenceMs, "nothing"},
      {kSend, kAnswerMs, "DLE STX ..."},
      {kDle0, kAnswerMs, "EOT"}},
     kPostingLog,
     "Störung NAK: ",
     "faults_nak"},
    {"BlockSilentLeavesAnExchangeUnansweredAndBooksTheRepeatOnce",
     {2},
     {},
     "fault silent 1",
     {{kReceive, kSilenceMs, "nothing"},
      {kReceive, kAnswerMs, Seen(kDle0)},
      {kPosting, kAnswerMs, Seen(kDle1)},
      {EOT, kSilenceMs, "nothing"},
      {kSend, kAnswerMs, "DLE STX ..."},
      {kDle0, kAnswerMs, "EOT"}},
     kPostingLog,
     "Störung Stille: ",
     "faults_silent"},
    {"BlockOfflineIgnoresExchangesForItsSeconds",
     {2},
     {},
     "fault offline 3",
     {{kSend, kSilenceMs, "nothing"}, {kSend, kSilenceMs, "EOT", true}},
     "",
     "Störung Ausfall: ",
     "faults_offline"},
    {"BlockDelayHoldsBackEachAnswer",
     {2},
     {},
     "fault delay 600",
     {{kSend, 200, "nothing"}, {"", kAnswerMs, "EOT"}},
     "",
     "Störung Verzögerung: ",
     "faults_delay"},
    {"BlockBadCheckSendsTheReplyWithAWrongCheckUntilAGoodCopyIsTaken",
     {2},
     {"book 5 7 42 1"},
     "fault bad-check 1",
     {{kReceive, kAnswerMs, Seen(kDle0)},
      {kFetch, kAnswerMs, Seen(kDle1)},
      {EOT, kSilenceMs, "nothing"},
      {kSend, kAnswerMs, "DLE STX ..."},
      {NAK, kAnswerMs, "DLE STX ..."},
      {kDle0, kAnswerMs, "EOT"}},
     "",
     "Störung falsche Prüfsumme: ",
     "faults_bad_check"},
};

// The register on the master of a pseudo-terminal pair, the simulator on its slave.
struct Rig {
  explicit Rig(uint8_t typ) {
    WriteConfig(dir.path(), typ);
    reg = OpenRegisterPty(pty);
    headless = StartHeadless(dir.path(), pty);
    synced = reg->WaitPeer(kRetryForMs) && kasse::Sync(*reg, typ == 2, kRetryForMs).empty();
    Drain(*reg, kQuietMs);
  }

  // The bytes that come within `waitMs` and then without a pause.
  std::string Listen(int waitMs) {
    std::string got;
    std::optional<uint8_t> b = reg->Read(waitMs);
    if (!b) return got;
    got.push_back(static_cast<char>(*b));
    return got + Drain(*reg, kQuietMs);
  }

  uint64_t Stat(const std::string& name) {
    for (const std::string& line : ConsoleList(*headless, "stats")) {
      if (line.starts_with(name + " ")) return std::stoull(line.substr(name.size() + 1));
    }
    return 0;
  }

  std::string Dump() { return "headless:\n" + headless->Out() + headless->Err(); }

  TempDir dir;
  std::string pty;
  std::unique_ptr<kasse::FdChannel> reg;
  std::unique_ptr<Process> headless;
  bool synced = false;
};

bool Matches(const std::string& seen, const std::string& want) {
  if (want.ends_with("...")) return seen.starts_with(want.substr(0, want.size() - 3));
  return seen == want;
}

class Faults : public ::testing::TestWithParam<std::tuple<const FaultCase*, int>> {};

TEST_P(Faults, TheRegisterSeesTheFaultAndNothingIsBookedTwice) {
  const FaultCase& c = *std::get<0>(GetParam());
  const auto typ = static_cast<uint8_t>(std::get<1>(GetParam()));
  Rig r(typ);
  ASSERT_TRUE(r.synced) << r.Dump();
  for (const std::string& cmd : c.before) r.headless->Write(cmd + "\n");
  r.headless->Write(std::string(c.arm) + "\n");
  ASSERT_NE(ConsoleList(*r.headless, "fault"), std::vector<std::string>{}) << r.Dump();

  std::vector<std::string> raw;
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + Seen(s.send));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRetryForMs);
    std::string got;
    do {
      r.reg->Write(s.send);
      got = r.Listen(s.waitMs);
    } while (s.retry && !Matches(Seen(got), s.seen) && std::chrono::steady_clock::now() < until);
    EXPECT_TRUE(Matches(Seen(got), s.seen)) << "saw " << Seen(got) << ", expected " << s.seen;
    raw.push_back(got);
  }

  if (c.arm == std::string("fault bad-check 1")) {
    // The two copies of the reply differ in their check byte only, the second one is right.
    const std::string& bad = raw[3];
    const std::string& good = raw[4];
    ASSERT_EQ(bad.size(), good.size());
    kasse::BlockReader reader;
    for (char ch : good) reader.Feed(static_cast<uint8_t>(ch));
    const std::string data = reader.Stored().substr(0, reader.Stored().size() - 1);
    EXPECT_EQ(static_cast<uint8_t>(reader.Stored().back()),
              kasse::ReplyMirror().ExpectedCheck(data, 2));
    std::size_t differ = 0;
    for (std::size_t i = 0; i < bad.size(); ++i) differ += bad[i] != good[i];
    EXPECT_EQ(differ, 1u);
  }
  if (!c.before.empty()) {
    EXPECT_EQ(ConsoleList(*r.headless, "queue"), std::vector<std::string>{});
  }
  if (*c.booked) {
    EXPECT_EQ(CountLogged(*r.headless, c.booked), 1) << r.Dump();
  }
  EXPECT_GE(CountLogged(*r.headless, c.faultLog), 1) << r.Dump();
  EXPECT_GE(r.Stat(c.counter), 1u) << r.Dump();
  // A register that answers every fault as it should makes no mistake.
  EXPECT_EQ(FindingsIn(ConsoleList(*r.headless, "stats")), 0u) << r.Dump();
  EXPECT_EQ(CountLogged(*r.headless, "Kassenfehler: "), 0) << r.Dump();

  r.headless->Write("fault off\n");
  EXPECT_EQ(ConsoleList(*r.headless, "fault"), std::vector<std::string>{}) << r.Dump();
  r.headless->Write("quit\n");
  EXPECT_EQ(r.headless->WaitExit(), 0) << r.Dump();
}

std::vector<std::tuple<const FaultCase*, int>> AllCases() {
  std::vector<std::tuple<const FaultCase*, int>> all;
  for (const FaultCase& c : kCases) {
    for (int typ : c.types) all.emplace_back(&c, typ);
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(TypesAndFaults, Faults, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)->name) + "_Typ" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace brixola::e2e

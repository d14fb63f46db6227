// Every finding on the wire: the register emulator makes one mistake on purpose (misbehave
// KIND), the simulator logs it as "Kassenfehler: ...", counts it under its key and marks a
// row of the trace with it; nothing else is found.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/headless_run.h"

namespace brixola::e2e {
namespace {

struct MisbehaveCase {
  const char* name;
  int typ;
  std::vector<std::string> before;  // console commands of the simulator first
  std::vector<std::pair<std::string, std::string>> kasse;  // command, text its output shows
  const char* key;
  uint64_t count;  // 0: at least one
};

const MisbehaveCase kMisbehaveCases[] = {
    {"LineBadLrc",
     1,
     {},
     {{"misbehave bad-lrc", "armed"}, {"order 7 42 3", "<- ACK"}},
     "line_bad_lrc",
     1},
    {"LineBadLrcBrixola",
     0,
     {},
     {{"misbehave bad-lrc", "armed"}, {"order 7 42 3", "<- ACK"}},
     "line_bad_lrc",
     1},
    {"LineAckAllTakesABadLrc",
     1,
     {"book 5 7 42 1", "fault bad-lrc 1"},
     {{"misbehave ack-all", "armed"}, {"fetch", "fetched"}},
     "line_acked_bad_lrc",
     1},
    {"LineAckAllAnswersThePollsAck",
     1,
     {},
     {{"misbehave ack-all", "armed"}, {"poll", "(misbehave ack-all)"}},
     "line_unexpected_answer",
     1},
    {"LineNoRepeatAfterNak",
     1,
     {"check repeat-within 1500", "fault nak 1"},
     {{"misbehave no-repeat", "armed"}, {"order 7 42 3", "not sent again"}},
     "line_no_repeat",
     1},
    {"LineGoSilentLeavesTheBookingUnanswered",
     1,
     {"book 5 7 42 1"},
     {{"misbehave go-silent", "armed"}, {"fetch", "fetched"}},
     "line_no_answer",
     3},
    {"LineStray",
     1,
     {},
     {{"misbehave stray", "armed"}, {"order 7 42 3", "<- ACK"}},
     "line_stray",
     0},
    {"BlockBadCheck",
     2,
     {},
     {{"misbehave bad-check", "armed"}, {"posting 5 42 3", "posting reply"}},
     "block_bad_check",
     1},
    {"BlockAckAllTakesABadCheck",
     2,
     {"book 5 7 42 1", "fault bad-check 1"},
     {{"misbehave ack-all", "armed"}, {"fetch", "fetched"}},
     "block_acked_bad_check",
     1},
    {"BlockNoRepeatAfterNak",
     2,
     {"fault nak 1"},
     {{"misbehave no-repeat", "armed"}, {"posting 5 42 3", "<- "}},
     "block_no_repeat",
     1},
    {"BlockGoSilentAfterDle0",
     2,
     {},
     {{"misbehave go-silent", "armed"}, {"posting 5 42 3", "<- "}},
     "block_unfinished",
     1},
    {"BlockStray",
     2,
     {},
     {{"misbehave stray", "armed"}, {"posting 5 42 3", "posting reply"}},
     "block_stray",
     0},
};

class Misbehave : public ::testing::TestWithParam<MisbehaveCase> {};

TEST_P(Misbehave, TheRegistersMistakeIsItsFindingAndNoOther) {
  const MisbehaveCase& c = GetParam();
  const bool block = c.typ == 2;
  Session s(static_cast<uint8_t>(c.typ), 0, {"--trace", "trace.jsonl"});
  ASSERT_TRUE(s.Kasse("sync 20000", block ? "<- EOT" : "<- ACK")) << s.Dump();
  for (const std::string& cmd : c.before) s.headless->Write(cmd + "\n");
  ASSERT_NE(s.List("check"), std::vector<std::string>{"(no answer)"});  // the commands are in
  for (const auto& [cmd, shows] : c.kasse) {
    ASSERT_TRUE(s.Kasse(cmd, shows)) << cmd << "\n" << s.Dump();
  }
  // The finding may rest on time: wait for it.
  uint64_t n = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<std::string> stats;
  do {
    stats = s.List("stats");
    n = FindingsIn(stats, c.key);
    if (n >= std::max<uint64_t>(c.count, 1)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < until);
  if (c.count == 0) {
    EXPECT_GE(n, 1u) << s.Dump();
  } else {
    EXPECT_EQ(n, c.count) << s.Dump();
  }
  EXPECT_EQ(FindingsIn(stats), n) << "no other finding\n" << s.Dump();
  EXPECT_GE(CountLogged(*s.headless, "Kassenfehler: "), 1) << s.Dump();

  s.kasse->Write("quit\n");
  EXPECT_EQ(s.kasse->WaitExit(), 0) << s.Dump();
  s.headless->Write("quit\n");
  EXPECT_EQ(s.headless->WaitExit(), 0) << s.Dump();
  std::stringstream trace;
  trace << std::ifstream(s.dir.path() + "/trace.jsonl").rdbuf();
  EXPECT_NE(trace.str().find(std::string("\"finding\":\"") + c.key + "\""), std::string::npos)
      << trace.str();
}

INSTANTIATE_TEST_SUITE_P(Kinds, Misbehave, ::testing::ValuesIn(kMisbehaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The emulator's normal run of every register type gives no finding.
class NoFindings : public ::testing::TestWithParam<int> {};

TEST_P(NoFindings, TheEmulatorInItsNormalModeMakesNoMistake) {
  const int typ = GetParam();
  const bool block = typ == 2;
  Session s(static_cast<uint8_t>(typ));
  ASSERT_TRUE(s.Kasse("sync 20000", block ? "<- EOT" : "<- ACK")) << s.Dump();
  for (const char* b : {"book 5 7 42 1", "book 5 8 43 2", "book 6 9 44 3"})
    s.headless->Write(std::string(b) + "\n");
  ASSERT_TRUE(s.Kasse("nak-next", "")) << s.Dump();
  ASSERT_TRUE(s.Kasse("fetch 3", "fetched 3 booking(s)")) << s.Dump();
  if (block) {
    ASSERT_TRUE(s.Kasse("posting 5 42 3", "posting reply")) << s.Dump();
    ASSERT_TRUE(s.Kasse("posting 5 42 -2", "posting reply")) << s.Dump();
    ASSERT_TRUE(s.Kasse("short", "short reply")) << s.Dump();
  } else {
    ASSERT_TRUE(s.Kasse("order 7 42 3", "<- ACK")) << s.Dump();
    ASSERT_TRUE(s.Kasse("cancel 7 42 2", "cancellation reply")) << s.Dump();
    ASSERT_TRUE(s.Kasse("cancel 7 42 5", "(refused)")) << s.Dump();
    ASSERT_TRUE(s.Kasse("waiter-cancel 7", "<- ")) << s.Dump();
  }
  ASSERT_TRUE(s.Kasse("table 5 12", block ? "table reply" : "<- ACK")) << s.Dump();
  ASSERT_TRUE(s.Kasse("free 12", block ? "table reply" : "<- ACK")) << s.Dump();
  ASSERT_TRUE(s.Kasse("wait 1500", "")) << s.Dump();
  const std::vector<std::string> stats = s.List("stats");
  EXPECT_EQ(FindingsIn(stats), 0u) << s.Dump();
  EXPECT_EQ(CountLogged(*s.headless, "Kassenfehler: "), 0) << s.Dump();
  s.kasse->Write("quit\n");
  EXPECT_EQ(s.kasse->WaitExit(), 0) << s.Dump();
  s.headless->Write("quit\n");
  EXPECT_EQ(s.headless->WaitExit(), 0) << s.Dump();
}

INSTANTIATE_TEST_SUITE_P(RegisterTypes, NoFindings, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace brixola::e2e

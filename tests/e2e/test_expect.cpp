// Register tests in a command file: `expect` and `wait-until` judge what the simulator holds
// (the ordered quantities, tables, the send queue, counters, log lines, findings), a failed
// expectation prints "FILE:LINE: erwartet ..., ist ..." and the exit status says 0 (all held),
// 1 (an expectation failed) or 3 (a command was wrong, which wins); `quantities` lists the
// ordered quantities.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/headless_run.h"
#include "exchange.h"
#include "register_pty.h"
#include "wire.h"

namespace brixola::e2e {
namespace {

constexpr int kAnswerMs = 5000;

// brixola-headless on a scripted register's pseudo-terminal, with `commands` as its
// --commands file (none for "").
struct Rig {
  explicit Rig(const std::string& commands, uint8_t typ = 1,
               const std::vector<std::string>& more = {}) {
    WriteConfig(dir.path(), typ);
    std::vector<std::string> args;
    if (!commands.empty()) {
      std::ofstream(dir.path() + "/commands.txt") << commands;
      args = {"--commands", "commands.txt"};
    }
    args.insert(args.end(), more.begin(), more.end());
    reg = OpenRegisterPty(pty);
    headless = StartHeadless(dir.path(), pty, args);
  }
  bool Sync() {
    return reg->WaitPeer(kDeadlineMs) && kasse::Sync(*reg, false, kDeadlineMs).empty() &&
           (Drain(*reg, 150), true);
  }
  kasse::LineAnswer::Kind Order(const std::string& text) {
    return kasse::Ask(*reg, kasse::EncodeTelegram(text), kAnswerMs).kind;
  }
  std::string Dump() { return "headless:\n" + headless->Out() + headless->Err(); }

  TempDir dir;
  std::string pty;
  std::unique_ptr<kasse::FdChannel> reg;
  std::unique_ptr<Process> headless;
};

using Kind = kasse::LineAnswer::Kind;

// The README's example: the order is refused with NAK on purpose, the register repeats it, and
// the quantity is booked once.
TEST(Expect, ARegisterTestThatRepeatsAnOrderAfterNakHoldsAndExitsZero) {
  Rig r(
      "fault nak 1\n"
      "wait-until 20000 stat faults_nak 1\n"
      "wait-until 20000 quantity 7 42 3\n"
      "expect quantity 7 42 3\n"
      "expect log Bestellung : Kellner 007, Artikel 00042, +00003\n"
      "expect queue 0\n"
      "expect table 12 free\n"
      "expect stat telegrams_good >= 2\n"
      "expect findings 0\n"
      "quantities\n"
      "quantities 7\n"
      "quantities 8\n");
  ASSERT_TRUE(r.Sync()) << r.Dump();
  EXPECT_EQ(r.Order("/00700042+00003"), Kind::Nak);
  EXPECT_EQ(r.Order("/00700042+00003"), Kind::Ack);
  EXPECT_EQ(r.headless->WaitExit(), 0) << r.Dump();
  EXPECT_EQ(r.headless->Err(), "");
  EXPECT_NE(r.headless->Out().find("\n7 42 3\n.\n7 42 3\n.\n.\n"), std::string::npos) << r.Dump();
}

// For CI: one JUnit test case per expectation line, passed or failed with its "erwartet ...,
// ist ..."; --verbose names the expectations that held.
TEST(Expect, JUnitHasOneCasePerExpectationAndVerboseNamesThoseThatHeld) {
  Rig r(
      "book 5 7 42 1\nexpect queue 1\nwait 10\nexpect quantity 7 42 1\n"
      "wait-until 100 queue 0\n",
      1, {"--junit", "expect.xml", "--verbose"});
  EXPECT_EQ(r.headless->WaitExit(), 1) << r.Dump();
  std::ifstream in(r.dir.path() + "/expect.xml");
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(xml.find("<testsuite name=\"commands.txt\" tests=\"3\" failures=\"2\" errors=\"0\""),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<testcase name=\"2: expect queue 1\" classname=\"brixola.commands\""),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<failure message=\"erwartet Kellner 7 Artikel 42 Menge 1, ist Menge 0\""),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<testcase name=\"5: wait-until 100 queue 0\""), std::string::npos) << xml;
  EXPECT_NE(r.headless->Out().find("commands.txt:2: ok: expect queue 1"), std::string::npos)
      << r.Dump();
  EXPECT_EQ(r.headless->Out().find("commands.txt:4: ok"), std::string::npos) << r.Dump();
}

TEST(Expect, AFailedExpectationSaysWhereAndWhatAndTheRunGoesOn) {
  struct Row {
    const char* commands;
    int status;
    std::vector<std::string> err;  // lines that stderr holds, in this order
  } rows[] = {
      {"expect quantity 7 42 1\nexpect queue 1\nquantities\n",
       1,
       {"commands.txt:1: erwartet Kellner 7 Artikel 42 Menge 1, ist Menge 0\n",
        "commands.txt:2: erwartet 1 Zeile im Sendebuffer, ist 0\n"}},
      {"book 5 7 42 1\nexpect queue 1\nexpect table 7 5\nexpect stat resends <= 0\n"
       "expect stat polls_answered >= 1\n",
       1,
       {"commands.txt:3: erwartet Tisch 7 Kellner 5, ist frei\n",
        "commands.txt:5: erwartet polls_answered >= 1, ist 0\n"}},
      {"expect log niemals geschrieben\n",
       1,
       {"commands.txt:1: erwartet eine Logzeile mit \"niemals geschrieben\", ist keine"}},
      // The text's bytes are escaped on stderr: no escape sequence reaches the terminal.
      {"expect log \x1b[2J\x1b]0;x\x07 \xff Grüße\n",
       1,
       {"commands.txt:1: erwartet eine Logzeile mit \"\\x1B[2J\\x1B]0;x\\x07 \\xFF Grüße\", "
        "ist keine"}},
      {"expect stat \x1b[31m 1\n", 3, {"commands.txt:1: fehlgeschlagen: expect stat \\x1B[31m 1"}},
      {"wait-until 300 queue 1\nexpect finding line_bad_lrc 1\n",
       1,
       {"commands.txt:1: erwartet 1 Zeile im Sendebuffer, ist 0\n",
        "commands.txt:2: erwartet line_bad_lrc 1, ist 0\n"}},
      {"expect queue 2\nexpect frobnicate 1\n",
       3,
       {"commands.txt:1: erwartet 2 Zeilen im Sendebuffer, ist 0\n",
        "commands.txt:2: fehlgeschlagen: expect frobnicate 1\n"}},
      {"expect stat no_such_counter 1\nexpect finding no_such_key 0\nwait-until x queue 0\n"
       "wait-until 10\nquantities 0\n",
       3,
       {"commands.txt:1: fehlgeschlagen", "commands.txt:2: fehlgeschlagen",
        "commands.txt:3: fehlgeschlagen", "commands.txt:4: fehlgeschlagen",
        "commands.txt:5: fehlgeschlagen"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.commands);
    Rig r(row.commands);
    EXPECT_EQ(r.headless->WaitExit(), row.status) << r.Dump();
    std::size_t at = 0;
    for (const std::string& line : row.err) {
      const std::size_t found = r.headless->Err().find(line, at);
      EXPECT_NE(found, std::string::npos) << line << "\n" << r.Dump();
      if (found != std::string::npos) at = found + line.size();
    }
    EXPECT_EQ(r.headless->Err().find_first_of("\x1b\x07\xff"), std::string::npos) << r.Dump();
  }
}

TEST(Expect, WaitUntilServesTheRegisterUntilItHolds) {
  Rig r("wait-until 20000 quantity 7 42 5\nexpect quantity 7 42 5\nquantities\n");
  ASSERT_TRUE(r.Sync()) << r.Dump();
  EXPECT_EQ(r.Order("/00700042+00002"), Kind::Ack);
  EXPECT_TRUE(r.headless->Running()) << "the quantity is 2, not yet 5";
  EXPECT_EQ(r.Order("/00700042+00003"), Kind::Ack);
  EXPECT_EQ(r.headless->WaitExit(), 0) << r.Dump();
  EXPECT_NE(r.headless->Out().find("\n7 42 5\n.\n"), std::string::npos) << r.Dump();
}

TEST(Expect, TypedExpectationsPrintTheirFailureWithoutAPlace) {
  Rig r("");
  ASSERT_TRUE(r.Sync()) << r.Dump();
  r.headless->Write("expect queue 3\n");
  EXPECT_TRUE(r.headless->WaitErr("erwartet 3 Zeilen im Sendebuffer, ist 0\n")) << r.Dump();
  EXPECT_EQ(r.headless->Err().find("brixola-headless"), std::string::npos) << r.Dump();
  // A typed wait-until holds the lines behind it; the register is served meanwhile.
  r.headless->Write("wait-until 20000 quantity 9 1 1\nquantities\n");
  EXPECT_EQ(r.Order("/00900001+00001"), Kind::Ack);
  EXPECT_TRUE(r.headless->WaitOut("\n9 1 1\n.\n")) << r.Dump();
  r.headless->Write("quit\n");
  EXPECT_EQ(r.headless->WaitExit(), 0) << r.Dump();
}

}  // namespace
}  // namespace brixola::e2e

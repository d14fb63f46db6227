// Telegram sender: the frame on the wire, up to three attempts on NAK or time-out, the log
// lines, and the limit on sends nested inside one another's waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/linewire.h"
#include "fakes.h"

namespace brixola::test {

using Lines = std::vector<std::string>;

TEST(SendTelegram, FramesTheTextWithStxEtxAndLrc) {
  Rig rig;
  ScriptedRegister reg(rig);
  reg.answers = {kAck};
  EXPECT_TRUE(rig.SendTelegram("Z12400000-00000"));
  EXPECT_EQ(reg.Wire(), Bytes({STX}) + "Z12400000-00000" + Bytes({ETX, 'C'}));
  EXPECT_EQ(rig.Messages(), Lines{"Meldung abgesetzt \"Z12400000-00000\""});
}

TEST(SendTelegram, EmptyTextIsStxEtxAndLrc3) {
  Rig rig;
  ScriptedRegister reg(rig);
  reg.answers = {kAck};
  EXPECT_TRUE(rig.SendTelegram(""));
  EXPECT_EQ(reg.Wire(), Bytes({STX, ETX, 3}));
}

TEST(SendTelegram, HighBytesGoOutUnchangedWithAnEightBitLrc) {
  Rig rig;
  ScriptedRegister reg(rig);
  reg.answers = {kAck};
  EXPECT_TRUE(rig.SendTelegram("\xE4"));
  EXPECT_EQ(reg.Wire(), Bytes({STX, 0xE4, ETX, 0xE7}));
  EXPECT_EQ(rig.Messages(), Lines{"Meldung abgesetzt \"ä\""});  // shown decoded, sent raw
}

struct AttemptsCase {
  const char* name;
  std::vector<std::string> answers;  // "" = the register stays silent
  bool delivered;
  Lines messages;
  std::vector<uint32_t> times;  // the clock at each telegram: a NAK is answered at once
};

class Attempts : public ::testing::TestWithParam<AttemptsCase> {};

TEST_P(Attempts, RetryOnNakOrTimeOutUpToThreeTimes) {
  const AttemptsCase& c = GetParam();
  Rig rig;
  ScriptedRegister reg(rig);
  reg.answers.assign(c.answers.begin(), c.answers.end());
  EXPECT_EQ(rig.SendTelegram("T"), c.delivered);
  std::string frames;
  for (std::size_t i = 0; i < reg.telegramTimes.size(); ++i) frames += Telegram("T");
  EXPECT_EQ(reg.Wire(), frames);
  EXPECT_EQ(reg.telegramTimes, c.times);
  EXPECT_EQ(rig.Messages(), c.messages);
}

const std::string kDeliveredT = "Meldung abgesetzt \"T\"";

INSTANTIATE_TEST_SUITE_P(
    Answers, Attempts,
    ::testing::Values(
        AttemptsCase{"AckAtOnce", {kAck}, true, {kDeliveredT}, {0}},
        AttemptsCase{"NakNakAck",
                     {kNak, kNak, kAck},
                     true,
                     {"NAK erhalten, Sendeversuch1", "NAK erhalten, Sendeversuch2", kDeliveredT},
                     {0, 1, 2}},
        AttemptsCase{"Silent",
                     {},
                     false,
                     {"Timeout Antwort, Sendeversuch 1", "Timeout Antwort, Sendeversuch 2",
                      "Timeout Antwort, Sendeversuch 3"},
                     {0, 1001, 2002}},
        AttemptsCase{"NakSilentNak",
                     {kNak, "", kNak},
                     false,
                     {"NAK erhalten, Sendeversuch1", "Timeout Antwort, Sendeversuch 2",
                      "NAK erhalten, Sendeversuch3"},
                     {0, 1, 1002}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SendTelegram, EachAttemptWaitsTimeout2) {
  Rig rig;
  EditKonfig(rig.sa, [&](TKonfig& k) { k.Timeout2 = 250; });
  rig.host.now = 0xFFFFFF00u;  // the counter wraps during the wait
  ScriptedRegister reg(rig);
  EXPECT_FALSE(rig.SendTelegram("T"));
  // The slot expires once more than Timeout2 ms have passed.
  ASSERT_EQ(reg.telegramTimes.size(), 3u);
  EXPECT_EQ(reg.telegramTimes[1] - reg.telegramTimes[0], 251u);
  EXPECT_EQ(reg.telegramTimes[2] - reg.telegramTimes[1], 251u);
  EXPECT_EQ(rig.host.now - reg.telegramTimes[2], 251u);
}

TEST(SendTelegram, AnAnswerInThePassWhereTheSlotExpiresCounts) {
  Rig rig;
  rig.host.pump = [&rig] {
    if (++rig.host.now == 1001) rig.port.Feed(kAck);
    rig.sa.Timer1Timer();
  };
  EXPECT_TRUE(rig.SendTelegram("T"));
  EXPECT_EQ(rig.host.now, 1001u);
}

TEST(SendTelegram, RegistersWithoutLineOrBlockProtocolSendNothing) {
  Rig rig(3);
  EXPECT_FALSE(rig.SendTelegram("T"));
  EXPECT_EQ(rig.port.written, "");
  EXPECT_EQ(rig.host.pumpPasses, 0);
  EXPECT_TRUE(rig.Messages().empty());
}

// A register that answers every reply telegram with a new job that wants a reply nests the
// waits ever deeper. At eight waiting sends the next one is refused, and all unwinds: each
// waiting reply gets its own answer (an ACK to an inner one never ends an outer wait), so
// each is sent a third time after its time-out and acknowledged then.
TEST(SendTelegram, NestingStopsAtEightWaitingSends) {
  Rig rig;
  EditKonfig(rig.sa, [&](TKonfig& k) { k.Timeout2 = 20; });
  ScriptedRegister reg(rig);
  // Each reply is first refused with NAK (that ends the receiver's wait for an LRC), then its
  // repetition is answered with a new "Z007". Finally one ACK.
  for (int i = 0; i < 8; ++i) {
    reg.answers.push_back(kNak);
    reg.answers.push_back(Telegram("Z007"));
  }
  for (int i = 0; i < 8; ++i) reg.answers.push_back(kAck);
  rig.Tick(Telegram("Z007"));

  const Lines m = rig.Messages();
  auto count = [&m](const std::string& line) { return std::count(m.begin(), m.end(), line); };
  EXPECT_EQ(count("Storno : Kellner 007"), 9);
  EXPECT_EQ(count("Meldung \"Z00700000-00000\" nicht gesendet : zu viele verschachtelte "
                  "Sendungen !"),
            1);
  EXPECT_EQ(count("Meldung abgesetzt \"Z00700000-00000\""), 8);
  EXPECT_EQ(count("Timeout Antwort, Sendeversuch 2"), 8);
  EXPECT_EQ(reg.telegramTimes.size(), 24u);
  EXPECT_EQ(rig.port.readsOnEmpty, 0);

  // Every level has unwound: a new send is not refused.
  reg.answers = {kAck};
  EXPECT_TRUE(rig.SendTelegram("T"));
}

}  // namespace brixola::test

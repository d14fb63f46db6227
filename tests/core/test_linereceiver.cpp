// Line receiver: polls, telegram framing, the 7-bit LRC comparison, the 250-character limit,
// the stricter rules of register type 0, and the rules while a job waits for an answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/linewire.h"
#include "fakes.h"

namespace brixola::test {

using Lines = std::vector<std::string>;

TEST(LineReceiver, EachPollIsAnsweredWithAckAndTurnsTheIndicator) {
  Rig rig;
  rig.Tick(std::string(9, static_cast<char>(ENQ)));
  EXPECT_EQ(rig.port.TakeWritten(), std::string(9, static_cast<char>(ACK)));
  EXPECT_EQ(rig.host.pollChars, "/-\\|/-\\|/");
  EXPECT_TRUE(rig.Messages().empty());
}

struct LrcCase {
  const char* name;
  std::string text;
  int lrc;
  std::string wire;
  Lines messages;
};

class LrcCheck : public ::testing::TestWithParam<LrcCase> {};

TEST_P(LrcCheck, ComparesTheLowSevenBitsWithTheWholeByte) {
  const LrcCase& c = GetParam();
  Rig rig;
  std::string frame(1, static_cast<char>(STX));
  frame += c.text;
  frame += static_cast<char>(ETX);
  frame += static_cast<char>(c.lrc);
  rig.Tick(frame);
  EXPECT_EQ(rig.port.TakeWritten(), c.wire);
  EXPECT_EQ(rig.Messages(), c.messages);
  ExpectLineReceiverIdle(rig);
}

INSTANTIATE_TEST_SUITE_P(
    Telegrams, LrcCheck,
    ::testing::Values(
        // "K" with an empty send queue: the job answers ACK.
        LrcCase{"GoodLrcRunsTheJob", "K", 'H', kAck, {}},
        LrcCase{"WrongLrcIsNaked", "K", 'I', kNak, {"LRC falsch"}},
        LrcCase{"Lrc200NeverMatches", "K", 200, kNak, {"LRC falsch"}},
        // 3 ^ 0xC8 = 0xCB: the byte with bit 7 set never matches, its low 7 bits do.
        LrcCase{"HighBitLrcNeverMatches", "\xC8", 0xCB, kNak, {"LRC falsch"}},
        LrcCase{"SevenBitLrcMatches", "\xC8", 0x4B, "", {"Unbekannter Job : È"}},
        LrcCase{"EmptyTelegram", "", 3, "", {"STX ETX empfangen (leere Meldung) !"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct OutsideCase {
  const char* name;
  uint8_t type;
  std::string bytes;
  std::string wire;
  Lines messages;
};

class OutsideTelegram : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(OutsideTelegram, FollowsTheRulesOfTheRegisterType) {
  const OutsideCase& c = GetParam();
  Rig rig(c.type);
  rig.Tick(c.bytes);
  EXPECT_EQ(rig.port.TakeWritten(), c.wire);
  EXPECT_EQ(rig.Messages(), c.messages);
  EXPECT_EQ(rig.port.readsOnEmpty, 0);
}

const std::string kXThenK = "x" + Telegram("K");

INSTANTIATE_TEST_SUITE_P(
    Bytes, OutsideTelegram,
    ::testing::Values(
        // Type 0 reports the stray byte and throws away the rest, telegram included.
        OutsideCase{"Type0StrayByteDiscardsTheRest",
                    0,
                    kXThenK,
                    "",
                    {"Ungültige Zeichen ausserhalb Datenstrom :", "78 "}},
        OutsideCase{"Type1StrayByteIsReportedAndTheJobRuns",
                    1,
                    kXThenK,
                    kAck,
                    {"Ungültige Zeichen ausserhalb Datenstrom :", "78 "}},
        OutsideCase{"Type0IgnoresEot", 0, Bytes({EOT, ENQ}), kAck, {}},
        OutsideCase{"Type1ReportsEot",
                    1,
                    Bytes({EOT, ENQ}),
                    kAck,
                    {"Ungültige Zeichen ausserhalb Datenstrom :", "04 "}},
        OutsideCase{"EtxOutsideIsStray",
                    1,
                    Bytes({ETX}),
                    "",
                    {"Ungültige Zeichen ausserhalb Datenstrom :", "03 "}},
        // An ACK or NAK empties the tick's invalid bytes.
        OutsideCase{"AckForgetsEarlierStrayBytes", 1, Bytes({'x', 'y', ACK}), "", {}},
        // Inside a telegram control bytes are reported, an ENQ is not answered.
        OutsideCase{"EnqInsideATelegramIsNotAnswered",
                    1,
                    Bytes({STX, 'A', ENQ}),
                    "",
                    {"Ungültige Zeichen in Datenstrom :", "05 "}}),
    [](const auto& info) { return std::string(info.param.name); });

// The sender waiting for its answer sees ACK and NAK only outside a telegram.
TEST(LineReceiver, AckOrNakOutsideATelegramIsTheSendersAnswer) {
  Rig rig;
  ScriptedRegister reg(rig);
  reg.answers = {Bytes({'x', NAK}),      // the NAK counts; the stray byte before it is forgotten
                 Bytes({STX, ACK}),      // inside a telegram the ACK is only a stray byte
                 Bytes({ETX, 3, ACK})};  // the telegram ends (an empty text), then the ACK counts
  EXPECT_TRUE(rig.SendTelegram("T"));
  EXPECT_EQ(reg.Wire(), Telegram("T") + Telegram("T") + Telegram("T"));
  EXPECT_EQ(rig.Messages(),
            (Lines{"NAK erhalten, Sendeversuch1", "Ungültige Zeichen in Datenstrom :", "06 ",
                   "Timeout Antwort, Sendeversuch 2", "STX ETX empfangen (leere Meldung) !",
                   "Meldung abgesetzt \"T\""}));
}

TEST(LineReceiver, ControlByteInsideATelegramDoesNotEnterTheText) {
  Rig rig;
  rig.Tick(Bytes({STX, 'A', ENQ}));
  rig.Tick(Bytes({ETX, 3 ^ 'A'}));
  EXPECT_EQ(rig.Messages().back(), "Unbekannter Job : A");
}

TEST(LineReceiver, InvalidBytesAreCappedAt250PerTick) {
  Rig rig;
  rig.Tick(std::string(300, '\x01'));
  Lines m = rig.Messages();
  ASSERT_EQ(m.size(), 9u);  // heading, 7 lines of 34 bytes, one of 12
  EXPECT_EQ(m[0], "Ungültige Zeichen ausserhalb Datenstrom :");
  std::size_t hexChars = 0;
  for (std::size_t i = 1; i < m.size(); ++i) hexChars += m[i].size();
  EXPECT_EQ(hexChars, 250u * 3);
}

struct OverflowCase {
  const char* name;
  uint8_t type;
  std::size_t length;  // characters between STX and ETX
  Lines messages;
  bool restDiscarded;
};

class TextLimit : public ::testing::TestWithParam<OverflowCase> {};

TEST_P(TextLimit, HoldsAt250Characters) {
  const OverflowCase& c = GetParam();
  Rig rig(c.type);
  // 250 "A", and a 251st character "B" when the text is one too long.
  std::string text(250, 'A');
  if (c.length == 251) text += 'B';
  std::string bytes(1, static_cast<char>(STX));
  bytes += text;
  bytes += static_cast<char>(ETX);
  // The LRC over what the receiver keeps: the whole text, or the restarted text "B".
  bytes += Telegram(c.length == 251 ? "B" : text).back();
  rig.Tick(bytes);
  EXPECT_EQ(rig.Messages(), c.messages);
  if (c.restDiscarded) {
    // The receiver stays inside the telegram with the overflowing byte as its text.
    EXPECT_TRUE(rig.port.in.empty());
    rig.Tick(Bytes({ETX}) + Telegram("B").back());
    EXPECT_EQ(rig.Messages().back(), "Unbekannter Job : B");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boundary, TextLimit,
    ::testing::Values(
        OverflowCase{
            "Type1Accepts250", 1, 250, {"Unbekannter Job : " + std::string(250, 'A')}, false},
        OverflowCase{"Type1RestartsAt251",
                     1,
                     251,
                     {"Zeilenüberlauf in Datenstrom !", "Unbekannter Job : B"},
                     false},
        OverflowCase{
            "Type0Accepts250", 0, 250, {"Unbekannter Job : " + std::string(250, 'A')}, false},
        OverflowCase{
            "Type0RestartsAndDiscardsAt251", 0, 251, {"Zeilenüberlauf in Datenstrom !"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// While a job waits for the register's answer the receiver is idle: polls are answered, and
// a telegram the register sends meanwhile is gathered and checked as usual.
struct DuringJobCase {
  const char* name;
  std::string registerAnswer;  // to the booking telegram
  std::string wireAfterTelegram;
  Lines messagesBefore;  // before the booking is reported delivered
};

class DuringAJob : public ::testing::TestWithParam<DuringJobCase> {};

TEST_P(DuringAJob, NestedTicksReadByTheOutsideRules) {
  const DuringJobCase& c = GetParam();
  Rig rig;
  ScriptedRegister reg(rig);
  rig.sa.SendBtnClick({5, 7, 0, 42, 1});
  const std::string booking = rig.sa.SendeBuffer().front();
  reg.answers = {c.registerAnswer};
  rig.Tick(Telegram("K"));
  EXPECT_EQ(reg.Wire(), Telegram(booking) + c.wireAfterTelegram);
  Lines expected = c.messagesBefore;
  expected.push_back("Meldung abgesetzt \"" + booking + "\"");
  EXPECT_EQ(rig.Messages(), expected);
  EXPECT_TRUE(rig.sa.SendeBuffer().empty());
  EXPECT_EQ(rig.host.pollChars, "/");
  ExpectLineReceiverIdle(rig);
}

INSTANTIATE_TEST_SUITE_P(
    Nested, DuringAJob,
    ::testing::Values(DuringJobCase{"AnEmptyTelegramIsReported",
                                    Bytes({ENQ, STX, ETX, 3, ACK}),
                                    kAck,
                                    {"STX ETX empfangen (leere Meldung) !"}},
                      DuringJobCase{"ABadLrcIsNaked",
                                    Bytes({ENQ, STX, 'K', ETX, 'I', ACK}),
                                    kAck + kNak,
                                    {"LRC falsch"}},
                      DuringJobCase{"AnOrderIsCarriedOut",
                                    Bytes({ENQ}) + Telegram("/00700042+00003") + kAck,
                                    kAck + kAck,
                                    {"Bestellung : Kellner 007, Artikel 00042, +00003 Stück"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace brixola::test

namespace brixola::test {

// A change of the register type at run time, in the middle of an exchange of the old type:
// the new type's poll is answered at once. The block protocol leaves InFrame at 1 after the
// register's EOT '0' ENQ; a line receiver that took that over would read every ENQ as a byte
// inside a telegram and never answer it.
class TypeChange : public ::testing::TestWithParam<std::pair<int, int>> {};

std::string Poll(int type) {
  return type == 2 ? Bytes({EOT, '0', ENQ}) : Bytes({ENQ});
}
// The answer to Poll when nothing is queued: EOT (no reply block) or ACK.
std::string PollAnswer(int type) {
  return type == 2 ? Bytes({EOT}) : Bytes({ACK});
}
// Half an exchange: a telegram begun, or a send exchange the block link answered.
std::string HalfExchange(int type) {
  return type == 2 ? Bytes({EOT, '0', ENQ}) : Bytes({STX, 'K'});
}

TEST_P(TypeChange, TheNewTypesPollIsAnsweredAtOnce) {
  const auto [from, to] = GetParam();
  Rig rig(static_cast<uint8_t>(from));
  rig.Tick(HalfExchange(from));
  rig.port.TakeWritten();
  // The settings dialog confirmed.
  EditKonfig(rig.sa, [&](TKonfig& k) { k.KassenTyp = static_cast<uint8_t>(to); });
  rig.sa.PortOpened();
  rig.Tick(Poll(to));
  EXPECT_EQ(ToHex(rig.port.TakeWritten()), ToHex(PollAnswer(to)));
  // And the exchanges go on as usual.
  rig.Tick(Poll(to));
  EXPECT_EQ(ToHex(rig.port.TakeWritten()), ToHex(PollAnswer(to)));
  if (to != 2) ExpectLineReceiverIdle(rig);
}

INSTANTIATE_TEST_SUITE_P(EveryPair, TypeChange,
                         ::testing::Values(std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 0},
                                           std::pair{1, 2}, std::pair{2, 0}, std::pair{2, 1}),
                         [](const auto& info) {
                           return "From" + std::to_string(info.param.first) + "To" +
                                  std::to_string(info.param.second);
                         });

TEST(TypeChange, TheSameTypeKeepsATelegramBegun) {
  for (uint8_t type : {uint8_t{0}, uint8_t{1}}) {
    Rig rig(type);
    rig.Tick(Bytes({STX, 'K'}));
    EditKonfig(rig.sa, [&](TKonfig& k) { k.KassenTyp = type; });  // confirmed without a change
    rig.sa.PortOpened();
    // The telegram goes on where it stood: ETX and its LRC complete "K".
    rig.Tick(Bytes({ETX, 'H'}));
    EXPECT_EQ(ToHex(rig.port.TakeWritten()), "06") << int{type};
    EXPECT_TRUE(rig.Messages().empty()) << int{type};
  }
}

}  // namespace brixola::test

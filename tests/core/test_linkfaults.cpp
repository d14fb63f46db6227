// Faults on the wire: the links answer the register as the armed fault says, one poll tick
// per step on the fake port, and nothing is booked twice; each injected fault is logged and
// counted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/linewire.h"
#include "fakes.h"
#include "frames/block.h"

namespace brixola::test {
namespace {

void Arm(Rig& rig, const std::vector<std::string_view>& words) {
  std::string error;
  std::optional<FaultCommand> cmd = ParseFaultCommand(words, error);
  ASSERT_TRUE(cmd) << error;
  rig.sa.ApplyFault(*cmd);
}

int CountMessages(const Rig& rig, const std::string& prefix) {
  int n = 0;
  for (const std::string& m : rig.Messages()) n += m.starts_with(prefix) ? 1 : 0;
  return n;
}

// A block as the register sends it, built by the frame functions.
std::string Framed(const std::string& data) {
  return frames::EncodeRequestBlock(data);
}

// A posting request: waiter 5 at 14, quantity 3 at 16..17, PLU 42 at 18..20 (BCD).
const std::string kPosting =
    Framed(Bytes({0, 0, 0, 0, 0, 0, 4, 7, 0, 0, 0, 0, 0, 0x05, 0, 0x03, 0, 0x42, 0, 0}));
const std::string kShort = Framed(Bytes({0, 0, 0, 0, 0, 0, 3, 7}));
const std::string kOrder = Telegram("/00700042+00003");
const std::string kOpenReceive = Bytes({EOT, '1', ENQ});
const std::string kOpenSend = Bytes({EOT, '0', ENQ});

struct Step {
  uint32_t atMs;       // the host's clock for this tick
  std::string in;      // what the register sends
  std::string answer;  // what the simulator writes in this tick, in hex
};

struct Case {
  const char* name;
  uint8_t typ;
  std::vector<std::string_view> arm;
  std::vector<Step> steps;
  const char* faultLog;  // the log line of the injected fault
  Fault counted;
  uint64_t count;
  const char* booked;  // a log line that must appear exactly once; "" for none
};

const Case kCases[] = {
    {"LineNakThenTheRepeatIsBooked",
     1,
     {"nak", "1"},
     {{0, kOrder, "15"}, {10, kOrder, "06"}},
     "Störung NAK: Telegramm \"/00700042+00003\" mit NAK beantwortet",
     Fault::Nak,
     1,
     "Bestellung : Kellner 007, Artikel 00042, +00003 Stück"},
    {"LineNakLeavesABadLrcToItsOwnNak",
     0,
     {"nak", "1"},
     {{0, Bytes({STX, 'K', ETX, 'X'}), "15"}, {1, kOrder, "15"}, {2, kOrder, "06"}},
     "Störung NAK: Telegramm \"/00700042+00003\" mit NAK beantwortet",
     Fault::Nak,
     1,
     "Bestellung : Kellner 007, Artikel 00042, +00003 Stück"},
    {"LineSilentThenTheRepeatIsBooked",
     1,
     {"silent", "2"},
     {{0, kOrder, ""}, {10, kOrder, ""}, {20, Bytes({ENQ}), "06"}, {30, kOrder, "06"}},
     "Störung Stille: Telegramm \"/00700042+00003\" nicht beantwortet",
     Fault::Silent,
     2,
     "Bestellung : Kellner 007, Artikel 00042, +00003 Stück"},
    {"LineOfflineForTwoSeconds",
     0,
     {"offline", "2"},
     {{0, Bytes({ENQ}), ""},
      {1999, kOrder, ""},
      {1999, Bytes({ENQ}), ""},
      {2000, Bytes({ENQ}), "06"},
      {2000, kOrder, "06"}},
     "Störung Ausfall: ",
     Fault::Offline,
     3,
     "Bestellung : Kellner 007, Artikel 00042, +00003 Stück"},
    {"LineDelayHoldsEachAnswerBack",
     1,
     {"delay", "100"},
     {{0, Bytes({ENQ}), ""},
      {99, "", ""},
      {100, "", "06"},
      {100, kOrder, ""},
      {150, Bytes({ENQ}), ""},
      {200, "", "06"},
      {249, "", ""},
      {250, "", "06"}},
     "Störung Verzögerung: Antwort um 100 ms verzögert",
     Fault::Delay,
     3,
     "Bestellung : Kellner 007, Artikel 00042, +00003 Stück"},
    {"BlockNakThenTheRepeatIsTaken",
     2,
     {"nak", "1"},
     {{0, kOpenReceive, "10 30"},
      {1, kPosting, "15"},
      {2, kPosting, "10 31"},
      {3, Bytes({EOT}), ""},
      {4, kOpenSend, "10 02 ..."},
      {5, Bytes({DLE, '0'}), "04"}},
     "Störung NAK: Anforderungsblock mit NAK beantwortet",
     Fault::Nak,
     1,
     "Debit Bezug -> S: 5 PLU: 42 Anz: 3"},
    {"BlockSilentLeavesAnExchangeUnanswered",
     2,
     {"silent", "1"},
     {{0, kOpenSend, ""}, {1, kOpenReceive, "10 30"}, {2, kPosting, "10 31"}},
     "Störung Stille: Sendeaustausch (EOT '0' ENQ) nicht beantwortet",
     Fault::Silent,
     1,
     ""},
    {"BlockOfflineIgnoresExchanges",
     2,
     {"offline", "1"},
     {{0, kOpenReceive, ""}, {999, kOpenSend, ""}, {1000, kOpenSend, "04"}},
     "Störung Ausfall: ",
     Fault::Offline,
     2,
     ""},
    {"BlockDelayHoldsEachAnswerBack",
     2,
     {"delay", "50"},
     {{0, kOpenReceive, ""}, {49, "", ""}, {50, "", "10 30"}},
     "Störung Verzögerung: Antwort um 50 ms verzögert",
     Fault::Delay,
     1,
     ""},
};

class LinkFaults : public ::testing::TestWithParam<Case> {};

TEST_P(LinkFaults, TheRegisterSeesTheFaultAndTheRepeatIsTakenOnce) {
  const Case& c = GetParam();
  Rig rig(c.typ);
  Arm(rig, c.arm);
  rig.port.TakeWritten();
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1));
    rig.TickAt(s.atMs, s.in);
    const std::string got = ToHex(rig.port.TakeWritten());
    if (s.answer.ends_with("...")) {
      EXPECT_TRUE(got.starts_with(s.answer.substr(0, s.answer.size() - 3))) << got;
    } else {
      EXPECT_EQ(got, s.answer);
    }
  }
  EXPECT_EQ(CountMessages(rig, c.faultLog), static_cast<int>(c.count))
      << ::testing::PrintToString(rig.Messages());
  EXPECT_EQ(rig.sa.Faults().Injected(c.counted), c.count);
  if (*c.booked) {
    EXPECT_EQ(CountMessages(rig, c.booked), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, LinkFaults, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LinkFaultsSend, ABookingWithAWrongLrcStaysQueuedUntilAGoodCopyIsAcked) {
  Rig rig(1);
  rig.sa.SendBtnClick(BookingEntry{5, 7, 0, 42, 1});
  const std::string booking = rig.sa.SendeBuffer().front();
  Arm(rig, {"bad-lrc", "3"});
  ScriptedRegister reg(rig);
  reg.answers = {kNak, kNak, kNak};
  rig.Tick(Telegram("K"));
  std::string bad = Telegram(booking);
  bad.back() = static_cast<char>(bad.back() ^ 1);
  EXPECT_EQ(ToHex(reg.Wire()), ToHex(bad + bad + bad)) << "every attempt garbled";
  EXPECT_EQ(rig.sa.SendeBuffer().size(), 1u) << "three NAKs: the booking stays queued";
  EXPECT_EQ(rig.sa.Faults().Injected(Fault::BadLrc), 3u);

  Arm(rig, {"bad-lrc", "1"});
  reg.answers = {kNak, kAck};
  rig.Tick(Telegram("K"));
  EXPECT_EQ(ToHex(reg.Wire()), ToHex(bad + Telegram(booking)));
  EXPECT_TRUE(rig.sa.SendeBuffer().empty()) << "the good copy was acknowledged";
  EXPECT_EQ(CountMessages(rig, "Störung falscher LRC: Telegramm \"" + booking +
                                   "\" mit falschem LRC gesendet"),
            4);
  EXPECT_EQ(CountMessages(rig, "Meldung abgesetzt"), 1);
}

TEST(LinkFaultsSend, AReplyBlockWithAWrongCheckIsSentAgainRightAfterNak) {
  Rig rig(2);
  auto step = [&rig](const std::string& in) {
    rig.Tick(in);
    return rig.port.TakeWritten();
  };
  step(kOpenReceive);
  step(kShort);
  step(Bytes({EOT}));
  Arm(rig, {"bad-check", "2"});
  const std::string first = step(kOpenSend);
  const std::string second = step(Bytes({NAK}));
  const std::string third = step(Bytes({NAK}));
  EXPECT_EQ(ToHex(step(Bytes({DLE, '0'}))), "04");
  ASSERT_EQ(first.size(), third.size());
  EXPECT_EQ(first, second);
  // The good copy ends in its check byte and DLE ETX; the garbled ones differ in that byte.
  const std::size_t check = third.size() - 3;
  EXPECT_EQ(first.substr(0, check), third.substr(0, check));
  EXPECT_EQ(static_cast<uint8_t>(first[check]), static_cast<uint8_t>(third[check]) ^ 1);
  EXPECT_EQ(rig.sa.Faults().Injected(Fault::BadCheck), 2u);
  EXPECT_EQ(CountMessages(rig, "Störung falsche Prüfsumme: Block mit falscher Prüfsumme gesendet"),
            2);
}

TEST(LinkFaultsConsole, ArmingAndClearingAreLoggedAndNothingArmedChangesNoByte) {
  Rig rig(1);
  Arm(rig, {"nak", "2"});
  Arm(rig, {"nak", "0"});
  Arm(rig, {"delay", "5"});
  Arm(rig, {"off"});
  EXPECT_EQ(rig.Messages(),
            (std::vector<std::string>{"Störung eingeschaltet: NAK 2 Mal", "Störung aus: NAK",
                                      "Störung eingeschaltet: Verzögerung 5 ms", "Störungen aus"}));
  rig.port.TakeWritten();
  rig.Tick(Bytes({ENQ}) + kOrder);
  EXPECT_EQ(ToHex(rig.port.TakeWritten()), "06 06");
  EXPECT_FALSE(rig.sa.CountdownRunning());
}

// The end of an outage is logged when it comes, once, whether or not the register sends; an
// outage until cleared or one cleared by hand has no such line.
TEST(LinkFaultsConsole, TheEndOfAnOutageIsLoggedWhenItComes) {
  Rig rig(1);
  rig.host.now = 1000;
  Arm(rig, {"offline", "3"});
  EXPECT_EQ(rig.sa.OfflineLeftMs(), std::optional<uint32_t>(3000));
  rig.TickAt(3999);
  EXPECT_EQ(CountMessages(rig, "Störung aus: Ausfall"), 0);
  rig.TickAt(4000);  // no byte from the register: the end is logged all the same
  EXPECT_EQ(CountMessages(rig, "Störung aus: Ausfall"), 1);
  EXPECT_EQ(rig.sa.FaultListing(), std::vector<std::string>{});
  rig.TickAt(4001, Bytes({ENQ}));
  rig.sa.ExpireFaults();
  EXPECT_EQ(CountMessages(rig, "Störung aus: Ausfall"), 1);
  EXPECT_EQ(rig.sa.OfflineLeftMs(), std::nullopt);

  Arm(rig, {"offline"});
  EXPECT_EQ(rig.sa.OfflineLeftMs(), std::nullopt);  // until cleared: no end to wait for
  rig.TickAt(900000);
  Arm(rig, {"offline", "2"});
  Arm(rig, {"off"});
  rig.TickAt(990000);
  EXPECT_EQ(CountMessages(rig, "Störung aus: Ausfall"), 1);
}

// An outage aimed at the register's next poll or order lets data requests and a corrupted
// order pass, swallows the first poll or good order and runs its seconds from there; the
// register's frames come one a tick, all in one write, or a byte a tick.
TEST(LinkFaultsConsole, AnAimedOutageBeginsWithThePollOrOrderItWaitsFor) {
  std::string badLrc = kOrder;
  badLrc.back() = static_cast<char>(badLrc.back() ^ 1);
  enum class Delivery { FrameATick, OneWrite, ByteATick };
  for (const std::string& first : {Bytes({ENQ}), kOrder}) {
    for (Delivery how : {Delivery::FrameATick, Delivery::OneWrite, Delivery::ByteATick}) {
      SCOPED_TRACE(ToHex(first) + " delivery " + std::to_string(static_cast<int>(how)));
      Rig rig(1);
      rig.host.now = 1000;
      FaultCommand cmd;
      cmd.kind = FaultCommand::Kind::Arm;
      cmd.fault = Fault::Offline;
      cmd.value = 2;
      cmd.aim = FaultAim::PollOrOrder;
      rig.sa.ApplyFault(cmd);
      EXPECT_EQ(rig.Messages().back(),
                "Störung eingeschaltet: Ausfall 2 s (nächste Abfrage oder Bestellung)");
      EXPECT_EQ(rig.sa.FaultListing(), std::vector<std::string>{"offline 2"});
      EXPECT_EQ(rig.sa.OfflineLeftMs(), std::nullopt) << "no outage runs before its occasion";
      rig.port.TakeWritten();
      // A data request and an order with a wrong LRC are answered; `first` is swallowed and
      // the outage begins.
      const std::vector<std::string> frames = {Telegram("K"), badLrc, first};
      switch (how) {
        case Delivery::FrameATick:
          for (const std::string& f : frames) rig.TickAt(5000, f);
          break;
        case Delivery::OneWrite:
          rig.TickAt(5000, frames[0] + frames[1] + frames[2]);
          break;
        case Delivery::ByteATick:
          for (const std::string& f : frames) {
            for (char c : f) rig.TickAt(5000, std::string(1, c));
          }
          break;
      }
      EXPECT_EQ(ToHex(rig.port.TakeWritten()), "06 15");
      EXPECT_EQ(rig.sa.OfflineLeftMs(), std::optional<uint32_t>(2000));
      rig.TickAt(6999, kOrder);
      EXPECT_EQ(ToHex(rig.port.TakeWritten()), "");
      rig.TickAt(7000, Bytes({ENQ}));
      EXPECT_EQ(ToHex(rig.port.TakeWritten()), "06");
      rig.TickAt(7100, kOrder);
      EXPECT_EQ(ToHex(rig.port.TakeWritten()), "06");
      EXPECT_EQ(CountMessages(rig, "Bestellung : Kellner 007, Artikel 00042, +00003 Stück"), 1);
      EXPECT_EQ(rig.sa.Faults().Injected(Fault::Offline), 2u);
    }
  }
}

}  // namespace
}  // namespace brixola::test

// The poll tick: budget, dispatch by register type, the invalid-byte report, the block
// protocol's timeout rule. Register type 1 rules make bytes invalid: outside a telegram every
// byte but STX, ENQ, ACK and NAK is reported.
#include <gtest/gtest.h>

#include "fakes.h"

namespace brixola::test {

TEST(PollTick, NothingWaitingLogsNothing) {
  Rig rig;
  rig.Tick();
  EXPECT_TRUE(rig.Messages().empty());
  EXPECT_TRUE(rig.port.written.empty());
}

TEST(PollTick, TakesAtMost1000BytesPerTick) {
  Rig rig;
  rig.port.Feed(std::string(1500, '\x05'));  // 1500 polls
  rig.sa.Timer1Timer();
  EXPECT_EQ(rig.port.in.size(), 500u);
  EXPECT_EQ(rig.port.TakeWritten(), std::string(1000, '\x06'));
  rig.sa.Timer1Timer();
  EXPECT_EQ(rig.port.in.size(), 0u);
  EXPECT_EQ(rig.port.TakeWritten(), std::string(500, '\x06'));
  EXPECT_EQ(rig.port.readsOnEmpty, 0);
}

TEST(PollTick, OneInvalidByteInTheBudgetDropsTheRest) {
  Rig rig;
  std::string bytes(1500, '\x05');
  bytes[10] = 'x';
  rig.port.Feed(bytes);
  rig.sa.Timer1Timer();
  EXPECT_EQ(rig.port.in.size(), 0u);
  EXPECT_EQ(rig.Messages(),
            (std::vector<std::string>{"Ungültige Zeichen ausserhalb Datenstrom :", "78 "}));
}

TEST(PollTick, ReportsInvalidBytes34ToALine) {
  struct Row {
    std::size_t count;
    std::vector<std::size_t> lineLengths;
  } rows[] = {{1, {3}}, {33, {99}}, {34, {102}}, {35, {102, 3}}, {68, {102, 102}}};
  for (const auto& r : rows) {
    Rig rig;
    rig.Tick(std::string(r.count, 'A'));
    auto m = rig.Messages();
    ASSERT_EQ(m.size(), 1 + r.lineLengths.size()) << r.count;
    EXPECT_EQ(m[0], "Ungültige Zeichen ausserhalb Datenstrom :");
    for (std::size_t i = 0; i < r.lineLengths.size(); ++i) {
      EXPECT_EQ(m[1 + i].size(), r.lineLengths[i]) << r.count;
      EXPECT_EQ(m[1 + i].substr(0, 3), "41 ");
    }
  }
}

TEST(PollTick, HeadingSaysWhetherATelegramIsOpen) {
  Rig rig;
  rig.Tick(Bytes({STX, 'K', ENQ}));  // ENQ inside a telegram is not answered
  EXPECT_EQ(rig.Messages(), (std::vector<std::string>{"Ungültige Zeichen in Datenstrom :", "05 "}));
  EXPECT_TRUE(rig.port.written.empty());
}

TEST(PollTick, RegisterTypesWithoutProtocolDrainSilently) {
  for (uint8_t type : {3, 4, 7, 9, 255}) {
    Rig rig(type);
    rig.Tick(Bytes({ENQ, 'x', STX, 'K', ETX, 'H', 0xFF}));
    EXPECT_TRUE(rig.port.in.empty());
    EXPECT_TRUE(rig.port.written.empty());
    EXPECT_TRUE(rig.Messages().empty());
  }
}

// The block link's count runs in every tick, whatever the register type; a state whose count
// runs out falls back to Idle, which ignores the rest of the exchange.
TEST(PollTick, CountsTheBlockCountdownDownAndEndsAnExpiredExchange) {
  Rig rig(2);
  EditKonfig(rig.sa, [&](TKonfig& k) { k.Timeout1 = 2; });
  rig.TickNextMs(Bytes({EOT}));  // WaitDirection with 2 ticks left
  EXPECT_TRUE(rig.sa.CountdownRunning());
  EditKonfig(rig.sa, [&](TKonfig& k) { k.KassenTyp = 1; });
  rig.TickNextMs();
  EXPECT_TRUE(rig.sa.CountdownRunning());
  rig.TickNextMs();
  EXPECT_FALSE(rig.sa.CountdownRunning());
  EditKonfig(rig.sa, [&](TKonfig& k) { k.KassenTyp = 2; });
  rig.TickNextMs(Bytes({'1', ENQ}));
  EXPECT_EQ(rig.port.TakeWritten(), "");
  EXPECT_TRUE(rig.Messages().empty());
}

TEST(PollTick, ANegativeBlockCountNeverExpires) {
  Rig rig(2);
  EditKonfig(rig.sa, [&](TKonfig& k) { k.Timeout1 = -1; });
  rig.Tick(Bytes({EOT}));
  EXPECT_FALSE(rig.sa.CountdownRunning());  // nothing counts down, and nothing expires
  for (int i = 0; i < 100; ++i) rig.Tick();
  rig.Tick(Bytes({'1', ENQ}));  // still WaitDirection: the receive exchange goes on
  EXPECT_EQ(ToHex(rig.port.TakeWritten()), "10 30");
}

TEST(PollTick, NeverReadsPastInputThatAStepDiscarded) {
  Rig rig(0);  // type 0 discards all waiting input at an unexpected byte
  rig.Tick(Bytes({'x', STX, 'K', ETX, 'H', ENQ, ENQ}));
  EXPECT_EQ(rig.port.readsOnEmpty, 0);
  EXPECT_TRUE(rig.port.written.empty());  // no job ran, no poll was answered
}

TEST(SendRaw, DiscardsBothDirectionsThenWrites) {
  Rig rig;
  rig.port.Feed("waiting");
  rig.sa.SendRaw(Bytes({DLE, '0'}));
  EXPECT_TRUE(rig.port.in.empty());
  EXPECT_EQ(rig.port.discardOutCount, 1);
  EXPECT_EQ(rig.port.written, Bytes({DLE, '0'}));
  rig.sa.SendRaw("");
  EXPECT_EQ(rig.port.discardInCount, 2);
}

TEST(PortOpened, DiscardsInputShowsSeatsAndLabelAndIdlesTheBlockLink) {
  Rig rig(2);
  EditKonfig(rig.sa, [&](TKonfig& k) { k.TischModus = 2; });
  rig.Tick(Bytes({EOT}));  // an exchange is open
  rig.port.Feed("old");
  rig.sa.PortOpened();
  EXPECT_TRUE(rig.port.in.empty());
  EXPECT_EQ(rig.host.seatVisible, 1);
  EXPECT_EQ(rig.host.kassenLabel, "TARVENIK");
  EXPECT_FALSE(rig.sa.CountdownRunning());
  rig.Tick(Bytes({'1', ENQ}));  // Idle ignores the rest of the exchange
  EXPECT_EQ(rig.port.TakeWritten(), "");
}

TEST(MessageLog, KeepsTheNewest51Lines) {
  Rig rig;
  for (int i = 1; i <= 60; ++i) rig.sa.AddMessage(std::to_string(i));
  ASSERT_EQ(rig.sa.ErrList().size(), 51u);
  EXPECT_EQ(rig.sa.ErrList().front(), "12:34:56 10");
  EXPECT_EQ(rig.sa.ErrList().back(), "12:34:56 60");
}

TEST(MessageLog, EmptyTextStillGivesAStampedLineAndDoubleClickClears) {
  Rig rig;
  rig.sa.AddMessage("");
  EXPECT_EQ(rig.sa.ErrList().back(), "12:34:56 ");
  rig.sa.ErrListDblClick();
  EXPECT_TRUE(rig.sa.ErrList().empty());
  rig.sa.AddMessage("x");
  EXPECT_EQ(rig.sa.ErrList().size(), 1u);
}

}  // namespace brixola::test

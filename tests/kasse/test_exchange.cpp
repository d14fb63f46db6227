// The register's exchanges as plain functions, against a scripted simulator: what they write,
// what they make of the answer, on the wire bytes.
#include <gtest/gtest.h>

#include "exchange.h"
#include "kasse/fake_channel.h"
#include "wire.h"

namespace brixola::kasse {
namespace {

using test::B;

const char* KindName(LineAnswer::Kind k) {
  static constexpr const char* kNames[] = {"Silence", "Ack", "Nak", "Telegram", "Broken"};
  return kNames[static_cast<int>(k)];
}

TEST(KasseExchange, LineAnswersAreReadWholeAndJudgedByTheirFraming) {
  struct Row {
    std::string wire;
    const char* kind;
    std::string text;
    bool lrcOk;
    const char* error;
  } rows[] = {
      {"", "Silence", "", false, ""},
      {B({0x06}), "Ack", "", false, ""},
      {B({0x15}), "Nak", "", false, ""},
      {B({0x02, 'K', 0x03, 'H'}), "Telegram", "K", true, ""},
      {B({0x02, 'K', 0x03, 0xC8}), "Telegram", "K", false, ""},  // all 8 bits compared
      {B({0x02, 0x80, 0x03, 0x83}), "Telegram", "\x80", true, ""},
      {B({'x'}), "Broken", "", false, "unexpected answer 'x'"},
      {B({0x02, 'K', 0x05}), "Broken", "K", false, "control byte ENQ inside a telegram"},
      {B({0x02, 'K'}), "Broken", "K", false, "telegram cut short"},
      {B({0x02, 'K', 0x03}), "Broken", "K", false, "telegram without LRC"},
      {B({0x02}) + std::string(251, 'A'), "Broken", std::string(251, 'A'), false,
       "longer than 250"},
  };
  for (const Row& r : rows) {
    test::ScriptedChannel ch;
    ch.Push(r.wire);
    LineAnswer a = ReadLineAnswer(ch, 100, 100);
    SCOPED_TRACE(DescribeBytes(r.wire.substr(0, 8)));
    EXPECT_STREQ(KindName(a.kind), r.kind);
    EXPECT_EQ(a.text, r.text);
    EXPECT_EQ(a.lrcOk, r.lrcOk);
    EXPECT_EQ(a.raw, r.wire);
    EXPECT_NE(a.error.find(r.error), std::string::npos) << a.error;
  }
}

TEST(KasseExchange, FetchTakesTheBookingWithAckAndAPoll) {
  test::ScriptedChannel ch;
  ch.On(EncodeTelegram("K"), EncodeTelegram("005000070004200001+0000001"));
  ch.On(B({0x06}), "");
  ch.On(B({0x05}), B({0x06}));
  LineAnswer a = FetchBooking(ch, 100);
  EXPECT_EQ(a.kind, LineAnswer::Kind::Telegram);
  EXPECT_EQ(a.text, "005000070004200001+0000001");
  EXPECT_EQ(ch.written, EncodeTelegram("K") + B({0x06, 0x05}));

  ch.On(EncodeTelegram("K"), B({0x06}));  // the queue is empty
  EXPECT_EQ(FetchBooking(ch, 100).kind, LineAnswer::Kind::Ack);

  ch.On(EncodeTelegram("K"), EncodeTelegram("005000070004200001+0000001"));
  ch.On(B({0x06}), "");
  ch.On(B({0x05}), B({0x15}));
  a = FetchBooking(ch, 100);
  EXPECT_EQ(a.kind, LineAnswer::Kind::Broken) << "the poll after the ACK got NAK";
  EXPECT_EQ(a.text, "005000070004200001+0000001");
  EXPECT_TRUE(ch.steps.empty());
  EXPECT_EQ(ch.unexpected, "");
}

// The booking reply of the simulator's worked frames (table 345, waiter 1, PLU 42, quantity 3).
const std::string kBookingReply =
    B({0x10, 0x02, 0x00, 0x1D, 0xF1, 0xF2, 0x09, 0x30, 0x02, 0x07, 0x20,
       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x45, 0x03,
       0x00, 0x01, 0x00, 0x03, 0x00, 0x42, 0x00, 0x00, 0x0C, 0x10, 0x03});

TEST(KasseExchange, BlockExchangesRunBothDirections) {
  test::ScriptedChannel ch;
  ch.On(B({0x04, '1', 0x05}), B({0x10, '0'}));
  ch.On(EncodeBlock(FetchRequest()), B({0x10, '1'}));
  ch.On(B({0x04}), "");
  EXPECT_EQ(ReceiveExchange(ch, FetchRequest(), 100), "");

  ch.On(B({0x04, '0', 0x05}), kBookingReply);
  ch.On(B({0x10, '0'}), B({0x04}));
  BlockAnswer a = SendExchange(ch, 100);
  ASSERT_EQ(a.kind, BlockAnswer::Kind::Block) << a.error;
  EXPECT_EQ(a.raw, kBookingReply);
  EXPECT_EQ(a.frame.gotCheck, 0x0C);
  EXPECT_EQ(DecodeBookingReply(a.frame.data).table, 345);

  ch.On(B({0x04, '0', 0x05}), B({0x04}));
  EXPECT_EQ(SendExchange(ch, 100).kind, BlockAnswer::Kind::Eot);
  EXPECT_TRUE(ch.steps.empty());
  EXPECT_EQ(ch.unexpected, "");

  ch.On(B({0x04, '1', 0x05}), B({0x10, '0'}));
  ch.On(EncodeBlock(ShortRequest()), B({0x15}));
  EXPECT_EQ(ReceiveExchange(ch, ShortRequest(), 100), "expected DLE '1', got NAK");
}

TEST(KasseExchange, SyncAsksUntilTheSimulatorAnswers) {
  test::ScriptedChannel line;
  line.On(B({0x05}), "");  // still starting
  line.On(B({0x05}), B({0x06}));
  EXPECT_EQ(Sync(line, false, 5000), "");
  EXPECT_EQ(line.written, B({0x05, 0x05}));

  test::ScriptedChannel block;
  block.On(B({0x04, '0', 0x05}), B({0x04}));
  EXPECT_EQ(Sync(block, true, 5000), "");

  test::ScriptedChannel refusing;
  refusing.On(B({0x05}), B({0x15}));
  EXPECT_EQ(Sync(refusing, false, 5000), "sync: ENQ answered with NAK");

  test::ScriptedChannel silent;  // fake time runs on while the register waits
  EXPECT_EQ(Sync(silent, false, 1000), "sync: the simulator did not answer within 1000 ms");
}

TEST(KasseExchange, BrokenReplyBlocksAreNamed) {
  struct Row {
    std::string wire;
    const char* error;
  } rows[] = {
      {B({0x06}), "expected DLE STX"},
      {B({0x10, 0x02, 0x01, 0x10, 'x', 0x10, 0x03}), "a single DLE"},
      {B({0x10, 0x02, 0x10, 0x03}), "without check byte"},
      {B({0x10, 0x02, 0x01}), "cut short"},
      {B({0x10, 0x02}) + std::string(201, 'a'), "longer than 200"},
  };
  for (const Row& r : rows) {
    test::ScriptedChannel ch;
    ch.Push(r.wire);
    BlockAnswer a = ReadBlockAnswer(ch, 100, 100);
    EXPECT_EQ(a.kind, BlockAnswer::Kind::Broken) << r.error;
    EXPECT_NE(a.error.find(r.error), std::string::npos) << a.error;
  }
}

}  // namespace
}  // namespace brixola::kasse

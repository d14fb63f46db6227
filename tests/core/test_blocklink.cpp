// The block link on the wire: the register's exchanges played byte for byte on the fake port,
// one poll tick per step (the register waits for each answer before it sends on).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/fakes.h"

namespace brixola::test {
namespace {

using Z = BlockZustand;

// A block as the register sends it: DLE STX, the data and the XOR check with every DLE
// doubled, DLE ETX.
std::string Framed(const std::string& data) {
  std::string frame = Bytes({DLE, STX});
  auto put = [&frame](char c) {
    if (static_cast<uint8_t>(c) == DLE) frame.push_back(static_cast<char>(DLE));
    frame.push_back(c);
  };
  uint8_t check = 0;
  for (char c : data) {
    check ^= static_cast<uint8_t>(c);
    put(c);
  }
  put(static_cast<char>(check));
  return frame + Bytes({DLE, ETX});
}

// A request with the given job code at position 7 and 0x07 at position 8.
std::string Request(uint8_t job) {
  return Framed(Bytes({0, 0, 0, 0, 0, 0, job, 0x07}));
}

const std::string kOpenReceive = Bytes({EOT, '1', ENQ});
const std::string kOpenSend = Bytes({EOT, '0', ENQ});
constexpr const char* kShortReplySeq0 =
    "10 02 00 13 F2 F1 09 30 03 07 10 10 00 00 00 00 00 00 00 00 01 01 00 10 03";
constexpr const char* kShortReplySeq1 =
    "10 02 00 13 F2 F1 09 30 03 07 10 10 00 00 01 00 00 00 00 00 01 01 00 10 03";

struct Link {
  Rig rig{2};

  // One poll tick with these bytes waiting; what the simulator wrote, in hex.
  std::string Step(const std::string& bytes) {
    rig.Tick(bytes);
    return ToHex(rig.port.TakeWritten());
  }
  Z State() const { return static_cast<Z>(rig.sa.BlockState); }
  std::string Stored(std::size_t count) const {
    std::string s;
    for (std::size_t pos = 1; pos <= count; ++pos) s.push_back(char(rig.sa.RxBlock.Get(pos)));
    return ToHex(s);
  }
};

// ---- receive exchange --------------------------------------------------------------------

TEST(ReceiveExchange, GoodBlockIsAcknowledgedAndEotEndsTheExchange) {
  Link l;
  l.rig.sa.TxSeq = 5;
  EXPECT_EQ(l.Step(kOpenReceive), "10 30");
  EXPECT_EQ(l.State(), Z::WaitDle);
  EXPECT_EQ(l.rig.sa.InFrame, 0);
  EXPECT_EQ(l.Step(Bytes({DLE, STX, 0x41, 0x42, 0x03, DLE, ETX})), "10 31");
  EXPECT_EQ(l.State(), Z::WaitEot);
  EXPECT_EQ(l.rig.sa.RxCount, 4);
  EXPECT_EQ(l.Step(Bytes({EOT})), "");
  EXPECT_EQ(l.State(), Z::Idle);
  EXPECT_EQ(l.rig.sa.TxSeq, 0);  // replies count from 0 again
  EXPECT_TRUE(l.rig.Messages().empty());
}

struct BlockCase {
  const char* name;
  std::vector<int> wire;  // from DLE STX to DLE ETX
  const char* answer;
  const char* stored;  // RxBlock from position 1
  uint8_t rxCount;
  Z state;
};
void PrintTo(const BlockCase& c, std::ostream* os) {
  *os << c.name;
}

class BlockReception : public testing::TestWithParam<BlockCase> {};

TEST_P(BlockReception, UnstuffsChecksAndAnswers) {
  const BlockCase& c = GetParam();
  Link l;
  l.Step(kOpenReceive);
  std::string wire;
  for (int b : c.wire) wire.push_back(static_cast<char>(b));
  EXPECT_EQ(l.Step(wire), c.answer);
  EXPECT_EQ(l.rig.sa.RxCount, c.rxCount);
  EXPECT_EQ(l.State(), c.state);
  std::string stored = c.stored;
  EXPECT_EQ(l.Stored((stored.size() + 1) / 3), stored);
  EXPECT_TRUE(l.rig.Messages().empty());  // bytes of a block are never stray
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockReception,
    testing::Values(
        // 10 02 41 42 03 10 03: the check byte 03 is no end of block without a DLE before it.
        BlockCase{"EtxWithoutDleIsData",
                  {16, 2, 0x41, 0x42, 0x03, 16, 3},
                  "10 31",
                  "41 42 03",
                  4,
                  Z::WaitEot},
        // 10 02 10 10 41 51 10 03
        BlockCase{"DoubledDleInDataIsStoredOnce",
                  {16, 2, 16, 16, 0x41, 0x51, 16, 3},
                  "10 31",
                  "10 41 51",
                  4,
                  Z::WaitEot},
        // 10 02 41 51 10 10 10 03
        BlockCase{"DoubledDleAsCheckByte",
                  {16, 2, 0x41, 0x51, 16, 16, 16, 3},
                  "10 31",
                  "41 51 10",
                  4,
                  Z::WaitEot},
        // 10 02 41 10 02 43 10 03: a single DLE is dropped, STX kept, the block goes on.
        BlockCase{"DleStxInsideDoesNotRestart",
                  {16, 2, 0x41, 16, 2, 0x43, 16, 3},
                  "10 31",
                  "41 02 43",
                  4,
                  Z::WaitEot},
        // 10 02 C1 42 83 10 03: all 8 bits count.
        BlockCase{"CheckUsesAllEightBits",
                  {16, 2, 0xC1, 0x42, 0x83, 16, 3},
                  "10 31",
                  "C1 42 83",
                  4,
                  Z::WaitEot},
        // 10 02 00 10 03: no data, check byte 0.
        BlockCase{"CheckByteOnly", {16, 2, 0x00, 16, 3}, "10 31", "00", 2, Z::WaitEot},
        // 10 02 41 42 00 10 03
        BlockCase{"WrongCheckIsRejected",
                  {16, 2, 0x41, 0x42, 0x00, 16, 3},
                  "15",
                  "41 42 00",
                  0,
                  Z::WaitDle},
        // 10 02 10 03: not even a check byte.
        BlockCase{"EmptyBlockIsRejected", {16, 2, 16, 3}, "15", "", 0, Z::WaitDle}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReceiveExchange, AfterNakTheBlockIsReceivedAgainFromPosition1) {
  Link l;
  l.Step(kOpenReceive);
  EXPECT_EQ(l.Step(Bytes({DLE, STX, 0x41, 0x42, 0x43, 0x00, DLE, ETX})), "15");
  EXPECT_EQ(l.Step(Bytes({DLE, STX, 0x51, 0x52, 0x03, DLE, ETX})), "10 31");
  EXPECT_EQ(l.Stored(4), "51 52 03 00");  // position 4 keeps the byte of the rejected block
  EXPECT_EQ(l.rig.sa.RxCount, 4);
}

// RxBlock holds 200 bytes: 199 data bytes and the check byte.
TEST(ReceiveExchange, BlockOf199DataBytesFillsRxBlock) {
  Link l;
  std::string data;
  for (int i = 0; i < 199; ++i) data.push_back(static_cast<char>(i * 7 + 1));
  l.Step(kOpenReceive);
  EXPECT_EQ(l.Step(Framed(data)), "10 31");
  EXPECT_EQ(l.rig.sa.RxCount, 201);
}

// One byte more is refused with NAK at once; the rest of that block (here with doubled DLEs
// that look like DLE STX) is neither stored nor answered.
TEST(ReceiveExchange, OversizedBlockIsRejectedAtByte201AndItsRestSkipped) {
  Link l;
  std::string data;
  for (int i = 0; i < 200; ++i) data.push_back(static_cast<char>(i * 7 + 1));
  data += Bytes({DLE, STX, 0x41, 0x41, 0x00, DLE, ETX, EOT});
  l.Step(kOpenReceive);
  EXPECT_EQ(l.Step(Framed(data)), "15");
  EXPECT_EQ(l.State(), Z::WaitDle);
  EXPECT_EQ(l.rig.sa.RxCount, 0);
  EXPECT_EQ(l.Stored(200), ToHex(data.substr(0, 200)));
  EXPECT_EQ(l.rig.Messages(),
            std::vector<std::string>{"Block länger als 200 Bytes - abgewiesen !"});
  // The register sends the next block.
  EXPECT_EQ(l.Step(Bytes({DLE, STX, 0x41, 0x42, 0x03, DLE, ETX})), "10 31");
  EXPECT_EQ(l.rig.sa.RxCount, 4);
}

TEST(ReceiveExchange, RegisterRestartingDuringTheSkippedRestIsHeard) {
  Link l;
  std::string data(205, 'A');
  l.Step(kOpenReceive);
  std::string cut = Framed(data);
  cut.resize(2 + 205);  // DLE STX and the data, no check byte, no DLE ETX
  EXPECT_EQ(l.Step(cut), "15");
  EXPECT_EQ(l.Step(Bytes({DLE, STX, 0x41, 0x42, 0x03, DLE, ETX})), "10 31");
}

// ---- send exchange -----------------------------------------------------------------------

TEST(SendExchange, WithoutARequestIsAnsweredWithEot) {
  Link l;
  EXPECT_EQ(l.Step(kOpenSend), "04");
  EXPECT_EQ(l.State(), Z::Idle);
  EXPECT_EQ(l.rig.sa.InFrame, 1);
  // A block of only a check byte leaves RxCount 2: still nothing to answer.
  l.Step(kOpenReceive);
  EXPECT_EQ(l.Step(Bytes({DLE, STX, 0x00, DLE, ETX})), "10 31");
  l.Step(Bytes({EOT}));
  EXPECT_EQ(l.Step(kOpenSend), "04");
}

TEST(SendExchange, NakResendsTheSameFrameAndOnlyDle0CompletesIt) {
  Link l;
  l.Step(kOpenReceive);
  EXPECT_EQ(l.Step(Request(3)), "10 31");
  l.Step(Bytes({EOT}));
  EXPECT_EQ(l.Step(kOpenSend), kShortReplySeq0);
  EXPECT_EQ(l.State(), Z::WaitAckDle);
  EXPECT_EQ(l.Step(Bytes({NAK})), kShortReplySeq0);
  EXPECT_EQ(l.Step(Bytes({NAK})), kShortReplySeq0);
  EXPECT_EQ(l.State(), Z::WaitAckDle);
  EXPECT_EQ(l.Step(Bytes({DLE})), "");
  EXPECT_EQ(l.Step(Bytes({'1'})), "");  // stray
  EXPECT_EQ(l.State(), Z::WaitAckZero);
  EXPECT_EQ(l.rig.Messages(),
            (std::vector<std::string>{"Ungültige Zeichen in Datenstrom :", "31 "}));
  EXPECT_EQ(l.Step(Bytes({'0'})), "04");
  EXPECT_EQ(l.State(), Z::Idle);
  // The next send exchange answers the same request again, with the next sequence number.
  EXPECT_EQ(l.Step(kOpenSend), kShortReplySeq1);
}

// One job-2 request hands over one queued line per send exchange, then EOT.
TEST(SendExchange, JobTwoRequestFetchesTheQueueOneLinePerExchange) {
  Link l;
  l.rig.sa.SendBtnClick(BookingEntry{.service = 1, .tisch = 11, .plu = 42, .anzahl = 1});
  l.rig.sa.SendBtnClick(BookingEntry{.service = 2, .tisch = 12, .plu = 43, .anzahl = 2});
  l.Step(kOpenReceive);
  EXPECT_EQ(l.Step(Request(2)), "10 31");
  l.Step(Bytes({EOT}));
  for (uint8_t seq : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "line " << seq + 1);
    l.rig.Tick(kOpenSend);
    const std::string frame = l.rig.port.TakeWritten();
    ASSERT_EQ(frame.size(), 33u);
    EXPECT_EQ(static_cast<uint8_t>(frame[2 + 12 - 1]), seq);         // position 12
    EXPECT_EQ(static_cast<uint8_t>(frame[2 + 19 - 1]), 0x11 + seq);  // position 19: table
    EXPECT_EQ(l.Step(Bytes({DLE})), "");
    EXPECT_EQ(l.Step(Bytes({'0'})), "04");
  }
  EXPECT_TRUE(l.rig.sa.SendeBuffer().empty());
  EXPECT_EQ(l.Step(kOpenSend), "04");
  EXPECT_EQ(l.State(), Z::Idle);
}

// ---- stray and ignored bytes -------------------------------------------------------------

TEST(BlockByte, StrayBytesReplaceTheInvalidBytesAndChangeNothingElse) {
  struct Row {
    uint8_t state, byte;
    bool stray;  // else ignored
  } rows[] = {
      {0, 'A', false}, {0, ETX, false}, {1, EOT, true},  {1, ENQ, true},  {2, '0', true},
      {2, '1', true},  {11, STX, true}, {12, DLE, true}, {19, '1', true}, {22, '0', true},
      {23, '1', true}, {23, DLE, true}, {3, EOT, false}, {7, DLE, false}, {255, EOT, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "state " << int(r.state) << " byte " << int(r.byte));
    Link l;
    l.rig.sa.BlockState = r.state;
    l.rig.sa.BlockTimer = 77;
    std::string invalid = "xy";
    l.rig.sa.BlockByte(r.byte, invalid);
    EXPECT_EQ(invalid, r.stray ? std::string(1, char(r.byte)) : "xy");
    EXPECT_EQ(l.rig.sa.BlockState, r.state);
    EXPECT_EQ(l.rig.sa.BlockTimer, 77);
    EXPECT_EQ(l.rig.port.written, "");
  }
}

TEST(BlockByte, EotInIdleErasesAStrayByteOfTheSameTick) {
  Link reported;
  reported.rig.sa.BlockState = 19;
  reported.rig.sa.BlockTimer = 100;
  reported.Step(Bytes({'A', EOT}));
  EXPECT_EQ(reported.rig.Messages(),
            (std::vector<std::string>{"Ungültige Zeichen ausserhalb Datenstrom :", "41 "}));

  Link erased;
  erased.rig.sa.BlockState = 19;
  erased.rig.sa.BlockTimer = 100;
  erased.Step(Bytes({'A', EOT, EOT}));
  EXPECT_TRUE(erased.rig.Messages().empty());
  EXPECT_EQ(erased.State(), Z::WaitDirection);
}

// ---- timing ------------------------------------------------------------------------------

struct ExpiryCase {
  const char* name;
  std::vector<std::string> ticks;  // one poll tick each
  Z state;                         // after them
  int ticksLeft;                   // empty ticks until the link is idle
};
void PrintTo(const ExpiryCase& c, std::ostream* os) {
  *os << c.name;
}

class Expiry : public testing::TestWithParam<ExpiryCase> {};

// Timeout1 3: a state entered with a reload in tick k is abandoned at the end of tick k + 3.
TEST_P(Expiry, ReturnsToIdleSilentlyAndKeepsTheReceivedBytes) {
  const ExpiryCase& c = GetParam();
  Link l;
  l.rig.sa.Konfig.Timeout1 = 3;
  for (const auto& t : c.ticks) l.Step(t);
  ASSERT_EQ(l.State(), c.state);
  const uint8_t rxCount = l.rig.sa.RxCount;
  const std::string stored = l.Stored(4);
  for (int i = 1; i < c.ticksLeft; ++i) l.Step({});
  EXPECT_EQ(l.State(), c.state);
  EXPECT_EQ(l.Step({}), "");
  EXPECT_EQ(l.State(), Z::Idle);
  EXPECT_EQ(l.rig.sa.RxCount, rxCount);
  EXPECT_EQ(l.Stored(4), stored);
  EXPECT_TRUE(l.rig.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    States, Expiry,
    testing::Values(
        ExpiryCase{"WaitDirection", {Bytes({EOT})}, Z::WaitDirection, 3},
        ExpiryCase{"WaitDleAfterNak",
                   {kOpenReceive, Bytes({DLE, STX, 0x41, 0x41, 0x01, DLE, ETX})},
                   Z::WaitDle,
                   3},
        ExpiryCase{
            "InBlockKeepsThePartialBlock", {kOpenReceive, Bytes({DLE, STX, 0x41})}, Z::InBlock, 3},
        // The end of the block does not reload: WaitEot runs on what the block left.
        ExpiryCase{"WaitEotRunsOnTheBlocksCount",
                   {kOpenReceive, Bytes({DLE, STX}), Bytes({0x41, 0x41, 0x00, DLE, ETX})},
                   Z::WaitEot,
                   2},
        // A resend on NAK does not extend the wait for DLE '0'.
        ExpiryCase{"WaitAckDleNakDoesNotExtend",
                   {kOpenReceive, Request(3), Bytes({EOT}), kOpenSend, Bytes({NAK})},
                   Z::WaitAckDle,
                   2},
        ExpiryCase{"WaitAckZero",
                   {kOpenReceive, Request(3), Bytes({EOT}), kOpenSend, Bytes({DLE})},
                   Z::WaitAckZero,
                   3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Timing, InWaitEotLeavesTxSeqAndTheRequestForTheNextSendExchange) {
  Link l;
  l.rig.sa.Konfig.Timeout1 = 3;
  l.rig.sa.TxSeq = 1;
  l.Step(kOpenReceive);
  l.Step(Request(3));
  l.Step({});
  l.Step({});
  l.Step({});
  ASSERT_EQ(l.State(), Z::Idle);
  EXPECT_EQ(l.rig.sa.TxSeq, 1);
  EXPECT_EQ(l.Step(kOpenSend), kShortReplySeq1);
}

TEST(Timing, PartialBlockOfAtLeastThreeBytesIsAnswered) {
  Link l;
  l.rig.sa.Konfig.Timeout1 = 2;
  l.Step(kOpenReceive);
  l.Step(Bytes({DLE, STX, 0, 0, 0, 0, 0, 0, 3, 7}));  // no check byte, no DLE ETX
  l.Step({});
  l.Step({});
  ASSERT_EQ(l.State(), Z::Idle);
  EXPECT_EQ(l.rig.sa.RxCount, 9);
  EXPECT_EQ(l.Step(kOpenSend), kShortReplySeq0);
}

TEST(Timing, Timeout1ZeroAbandonsEveryStateInTheTickThatEnteredIt) {
  Link l;
  l.rig.sa.Konfig.Timeout1 = 0;
  EXPECT_EQ(l.Step(kOpenReceive), "10 30");
  EXPECT_EQ(l.State(), Z::Idle);
  EXPECT_EQ(l.Step(Bytes({DLE, STX, 0x41, 0x42, 0x03, DLE, ETX})), "");  // ignored in Idle
  EXPECT_EQ(l.rig.sa.RxCount, 0);
}

TEST(Timing, NegativeTimeout1NeverExpires) {
  Link l;
  l.rig.sa.Konfig.Timeout1 = -1;
  l.Step(Bytes({EOT}));
  for (int i = 0; i < 100; ++i) l.Step({});
  EXPECT_EQ(l.State(), Z::WaitDirection);
  EXPECT_EQ(l.rig.sa.BlockTimer, -1);
}

}  // namespace
}  // namespace brixola::test

// The block link on the wire: the register's exchanges played byte for byte on the fake port,
// one poll tick per step (the register waits for each answer before it sends on).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fakes.h"

namespace brixola::test {
namespace {

// DLE STX, the data and the check byte with every DLE doubled, DLE ETX.
std::string Stuffed(const std::string& data, uint8_t check) {
  std::string frame = Bytes({DLE, STX});
  auto put = [&frame](char c) {
    if (static_cast<uint8_t>(c) == DLE) frame.push_back(static_cast<char>(DLE));
    frame.push_back(c);
  };
  for (char c : data) put(c);
  put(static_cast<char>(check));
  return frame + Bytes({DLE, ETX});
}

// A block as the register sends it: the check byte is the XOR of the data.
std::string Framed(const std::string& data) {
  uint8_t check = 0;
  for (char c : data) check ^= static_cast<uint8_t>(c);
  return Stuffed(data, check);
}

// A request with the given job code at position 7 and `pos8` at position 8.
std::string Request(uint8_t job, uint8_t pos8 = 0x07) {
  return Framed(Bytes({0, 0, 0, 0, 0, 0, job, pos8}));
}

// The short reply to a job-3 request on a fresh reply buffer: the request's position 8 echoed
// at position 8, the sequence number at 12, the check over positions 17..21 (01 ^ 01).
std::string ShortReply(uint8_t pos8, uint8_t seq) {
  return ToHex(Stuffed(
      Bytes({0, 0x13, 0xF2, 0xF1, 0x09, 0x30, 0x03, pos8, 0x10, 0, 0, seq, 0, 0, 0, 0, 0, 1, 1}),
      0));
}

const std::string kOpenReceive = Bytes({EOT, '1', ENQ});
const std::string kOpenSend = Bytes({EOT, '0', ENQ});
const std::string kShortReplySeq0 = ShortReply(0x07, 0);
const std::string kShortReplySeq1 = ShortReply(0x07, 1);

struct Link {
  Rig rig{2};

  // One poll tick with these bytes waiting; what the simulator wrote, in hex.
  std::string Step(const std::string& bytes) {
    rig.TickNextMs(bytes);
    return ToHex(rig.port.TakeWritten());
  }
  // A whole receive exchange with one block: what the simulator answered to the block.
  std::string Receive(const std::string& block) {
    Step(kOpenReceive);
    const std::string answer = Step(block);
    Step(Bytes({EOT}));
    return answer;
  }
  // A whole send exchange: the reply frame (or EOT), taken with DLE '0' when it is a frame.
  std::string Send() {
    const std::string reply = Step(kOpenSend);
    if (reply != "04") {
      EXPECT_EQ(Step(Bytes({DLE, '0'})), "04");
    }
    return reply;
  }
};

// ---- receive exchange --------------------------------------------------------------------

TEST(ReceiveExchange, GoodBlockIsAcknowledgedAndEotEndsTheExchange) {
  Link l;
  // Two replies to one request: sequence numbers 0 and 1.
  EXPECT_EQ(l.Receive(Request(3)), "10 31");
  EXPECT_EQ(l.Send(), kShortReplySeq0);
  EXPECT_EQ(l.Send(), kShortReplySeq1);
  // A new receive exchange: DLE '0' after the direction, DLE '1' after the block, nothing after
  // EOT; the replies count from 0 again.
  EXPECT_EQ(l.Step(kOpenReceive), "10 30");
  EXPECT_EQ(l.Step(Request(3, 0x44)), "10 31");
  EXPECT_EQ(l.Step(Bytes({EOT})), "");
  EXPECT_EQ(l.Send(), ShortReply(0x44, 0));
  EXPECT_TRUE(l.rig.Messages().empty());
}

// Each block is a job-3 request whose position 8 the short reply echoes, so the reply shows
// what was stored; the interesting bytes sit at position 8 and in the check byte.
struct BlockCase {
  const char* name;
  std::vector<int> wire;  // from DLE STX to DLE ETX
  const char* answer;     // to the block
  int echoed;             // position 8 as the reply shows it; -1: the block was rejected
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
  EXPECT_TRUE(l.rig.Messages().empty());  // bytes of a block are never stray
  if (c.echoed < 0) {
    // Rejected: the link waits for the block again (no new EOT '1' ENQ), from position 1.
    EXPECT_EQ(l.Step(Request(3, 0x55)), "10 31");
    l.Step(Bytes({EOT}));
    EXPECT_EQ(l.Send(), ShortReply(0x55, 0));
  } else {
    l.Step(Bytes({EOT}));
    EXPECT_EQ(l.Send(), ShortReply(static_cast<uint8_t>(c.echoed), 0));
  }
}

#define JOB3 16, 2, 0, 0, 0, 0, 0, 0, 3  // DLE STX and positions 1..7 of a job-3 request

INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockReception,
    testing::Values(
        // The data byte 03 and the check byte 00 are no end of block without a DLE before them.
        BlockCase{"EtxWithoutDleIsData", {JOB3, 0x03, 0x00, 16, 3}, "10 31", 0x03},
        BlockCase{"DoubledDleInDataIsStoredOnce", {JOB3, 16, 16, 0x13, 16, 3}, "10 31", 0x10},
        BlockCase{"DoubledDleAsCheckByte", {JOB3, 0x13, 16, 16, 16, 3}, "10 31", 0x13},
        // A single DLE is dropped and the STX after it kept; the block goes on.
        BlockCase{"DleStxInsideDoesNotRestart", {JOB3, 16, 2, 0x01, 16, 3}, "10 31", 0x02},
        // All 8 bits count: C1 ^ 03 = C2, and 42 (its low 7 bits) does not match.
        BlockCase{"CheckUsesAllEightBits", {JOB3, 0xC1, 0xC2, 16, 3}, "10 31", 0xC1},
        BlockCase{"CheckWithoutItsHighBitIsRejected", {JOB3, 0xC1, 0x42, 16, 3}, "15", -1},
        BlockCase{"WrongCheckIsRejected", {JOB3, 0x41, 0x00, 16, 3}, "15", -1},
        // Not even a check byte.
        BlockCase{"EmptyBlockIsRejected", {16, 2, 16, 3}, "15", -1}),
    [](const auto& info) { return std::string(info.param.name); });

#undef JOB3

// A block of only a check byte is acknowledged, but leaves no request to answer.
TEST(ReceiveExchange, CheckByteOnlyIsAcknowledgedAndLeavesNothingToAnswer) {
  Link l;
  EXPECT_EQ(l.Receive(Bytes({DLE, STX, 0x00, DLE, ETX})), "10 31");
  EXPECT_EQ(l.Send(), "04");
}

// After NAK the next block is stored from position 1. Only checked bytes become a job: the
// positions beyond a short block keep the bytes of earlier checked blocks, never those of the
// rejected one, so its job code is not answered.
TEST(ReceiveExchange, AfterNakTheBlockIsReceivedAgainFromPosition1) {
  Link l;
  l.Step(kOpenReceive);
  EXPECT_EQ(l.Step(Stuffed(Bytes({0, 0, 0, 0, 0, 0, 3, 0x66}), 0x00)), "15");
  EXPECT_EQ(l.Step(Framed(Bytes({0x51, 0x52}))), "10 31");
  l.Step(Bytes({EOT}));
  EXPECT_EQ(l.Send(), "04");
}

// A checked request leaves its positions for a shorter checked request after it.
TEST(ReceiveExchange, AShortBlockKeepsThePositionsOfTheCheckedBlockBeforeIt) {
  Link l;
  EXPECT_EQ(l.Receive(Framed(Bytes({0, 0, 0, 0, 0, 0, 3, 0x66}))), "10 31");
  l.Step(kOpenReceive);
  EXPECT_EQ(l.Step(Stuffed(Bytes({0, 0, 0, 0, 0, 0, 5, 0x44}), 0x00)), "15");
  EXPECT_EQ(l.Step(Framed(Bytes({0x51, 0x52}))), "10 31");
  l.Step(Bytes({EOT}));
  EXPECT_EQ(l.Send(), ShortReply(0x66, 0));
}

// RxBlock holds 200 bytes: 199 data bytes and the check byte.
TEST(ReceiveExchange, BlockOf199DataBytesFillsRxBlock) {
  Link l;
  std::string data;
  for (int i = 0; i < 199; ++i) data.push_back(static_cast<char>(i * 7 + 1));
  data[6] = 3;  // job 3
  EXPECT_EQ(l.Receive(Framed(data)), "10 31");
  EXPECT_EQ(l.Send(), ShortReply(static_cast<uint8_t>(data[7]), 0));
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
  EXPECT_EQ(l.rig.Messages(),
            std::vector<std::string>{"Block länger als 200 Bytes - abgewiesen !"});
  // The register sends the next block.
  EXPECT_EQ(l.Step(Request(3, 0x77)), "10 31");
  l.Step(Bytes({EOT}));
  EXPECT_EQ(l.Send(), ShortReply(0x77, 0));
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
  // The exchange is over: a second ENQ is not answered.
  EXPECT_EQ(l.Step(Bytes({ENQ})), "");
}

TEST(SendExchange, NakResendsTheSameFrameAndOnlyDle0CompletesIt) {
  Link l;
  EXPECT_EQ(l.Receive(Request(3)), "10 31");
  EXPECT_EQ(l.Step(kOpenSend), kShortReplySeq0);
  EXPECT_EQ(l.Step(Bytes({NAK})), kShortReplySeq0);
  EXPECT_EQ(l.Step(Bytes({NAK})), kShortReplySeq0);
  EXPECT_EQ(l.Step(Bytes({DLE})), "");
  EXPECT_EQ(l.Step(Bytes({'1'})), "");  // stray
  EXPECT_EQ(l.rig.Messages(),
            (std::vector<std::string>{"Ungültige Zeichen in Datenstrom :", "31 "}));
  EXPECT_EQ(l.Step(Bytes({'0'})), "04");
  // The next send exchange answers the same request again, with the next sequence number.
  EXPECT_EQ(l.Step(kOpenSend), kShortReplySeq1);
}

// One job-2 request hands over one queued line per send exchange, then EOT.
TEST(SendExchange, JobTwoRequestFetchesTheQueueOneLinePerExchange) {
  Link l;
  l.rig.sa.SendBtnClick(BookingEntry{.service = 1, .table = 11, .plu = 42, .quantity = 1});
  l.rig.sa.SendBtnClick(BookingEntry{.service = 2, .table = 12, .plu = 43, .quantity = 2});
  EXPECT_EQ(l.Receive(Request(2)), "10 31");
  for (uint8_t seq : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "line " << seq + 1);
    l.rig.TickNextMs(kOpenSend);
    const std::string frame = l.rig.port.TakeWritten();
    ASSERT_EQ(frame.size(), 33u);
    EXPECT_EQ(static_cast<uint8_t>(frame[2 + 12 - 1]), seq);         // position 12
    EXPECT_EQ(static_cast<uint8_t>(frame[2 + 19 - 1]), 0x11 + seq);  // position 19: table
    EXPECT_EQ(l.Step(Bytes({DLE})), "");
    EXPECT_EQ(l.Step(Bytes({'0'})), "04");
  }
  EXPECT_TRUE(l.rig.sa.SendeBuffer().empty());
  EXPECT_EQ(l.Step(kOpenSend), "04");
}

// ---- stray and ignored bytes -------------------------------------------------------------

// Each state is reached on the wire; a byte that fits none of its rules is reported (only the
// last of a tick: two of them give one report of one byte) and the exchange then goes on as
// if it had not come.
TEST(BlockByte, StrayBytesAreReportedAndChangeNothingElse) {
  // Ticks that reach the states; a tick that answers discards the rest of its input.
  using Ticks = std::vector<std::string>;
  const Ticks opened = {kOpenReceive, Request(3)};
  const Ticks sending = {kOpenReceive, Request(3), Bytes({EOT}), kOpenSend};
  const Ticks ackZero = {kOpenReceive, Request(3), Bytes({EOT}), kOpenSend, Bytes({DLE})};
  struct Row {
    const char* state;
    Ticks before;
    uint8_t byte;
    bool stray;  // else ignored
    std::string after;
    const char* answer;  // to `after`
  } rows[] = {
      {"Idle", {}, 'A', false, kOpenReceive, "10 30"},
      {"Idle", {}, ETX, false, kOpenReceive, "10 30"},
      {"WaitDirection", {Bytes({EOT})}, EOT, true, Bytes({'1', ENQ}), "10 30"},
      {"WaitDirection", {Bytes({EOT})}, ENQ, true, Bytes({'1', ENQ}), "10 30"},
      {"WaitEnq", {Bytes({EOT, '1'})}, '0', true, Bytes({ENQ}), "10 30"},
      {"WaitEnq", {Bytes({EOT, '1'})}, '1', true, Bytes({ENQ}), "10 30"},
      {"WaitDle", {kOpenReceive}, STX, true, Request(3), "10 31"},
      {"WaitStx", {kOpenReceive, Bytes({DLE})}, DLE, true, Request(3).substr(1), "10 31"},
      {"WaitEot", opened, '1', true, Bytes({EOT}) + kOpenReceive, "10 30"},
      {"WaitAckDle", sending, '0', true, Bytes({DLE, '0'}), "04"},
      {"WaitAckZero", ackZero, '1', true, Bytes({'0'}), "04"},
      {"WaitAckZero", ackZero, DLE, true, Bytes({'0'}), "04"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.state << " byte " << int(r.byte));
    Link l;
    for (const std::string& t : r.before) l.Step(t);
    l.rig.host.logLines.clear();
    EXPECT_EQ(l.Step(std::string(2, static_cast<char>(r.byte))), "");
    const auto m = l.rig.Messages();
    if (r.stray) {
      ASSERT_EQ(m.size(), 2u);
      EXPECT_EQ(m[1], ToHex(std::string(1, static_cast<char>(r.byte))) + " ");
    } else {
      EXPECT_TRUE(m.empty());
    }
    EXPECT_EQ(l.Step(r.after), r.answer);
  }
}

TEST(BlockByte, EotInIdleErasesAStrayByteOfTheSameTick) {
  Link reported;
  reported.Step(kOpenReceive);
  reported.Step(Request(3));
  reported.Step(Bytes({'A', EOT}));
  EXPECT_EQ(reported.rig.Messages(),
            (std::vector<std::string>{"Ungültige Zeichen ausserhalb Datenstrom :", "41 "}));

  Link erased;
  erased.Step(kOpenReceive);
  erased.Step(Request(3));
  erased.Step(Bytes({'A', EOT, EOT}));
  EXPECT_TRUE(erased.rig.Messages().empty());
  EXPECT_EQ(erased.Step(Bytes({'1', ENQ})), "10 30");  // the second EOT opened an exchange
}

// ---- timing ------------------------------------------------------------------------------

struct ExpiryCase {
  const char* name;
  std::vector<std::string> ticks;  // one poll tick each
  int ticksLeft;                   // empty ticks until the link is idle
  std::string nextSend;            // the answer to the next send exchange, in hex
};
void PrintTo(const ExpiryCase& c, std::ostream* os) {
  *os << c.name;
}

class Expiry : public testing::TestWithParam<ExpiryCase> {};

// Timeout1 3: a state entered with a reload in tick k is abandoned at the end of tick k + 3,
// silently; a checked request stays for the next send exchange.
TEST_P(Expiry, ReturnsToIdleSilentlyAndKeepsTheReceivedBytes) {
  const ExpiryCase& c = GetParam();
  Link l;
  EditKonfig(l.rig.sa, [&](TKonfig& k) { k.Timeout1 = 3; });
  for (const auto& t : c.ticks) l.Step(t);
  for (int i = 1; i < c.ticksLeft; ++i) EXPECT_EQ(l.Step({}), "");
  EXPECT_TRUE(l.rig.sa.CountdownRunning());
  EXPECT_EQ(l.Step({}), "");
  EXPECT_FALSE(l.rig.sa.CountdownRunning());
  l.rig.host.logLines.clear();
  EXPECT_EQ(l.Step(kOpenSend), c.nextSend);
  EXPECT_TRUE(l.rig.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    States, Expiry,
    testing::Values(ExpiryCase{"WaitDirection", {Bytes({EOT})}, 3, "04"},
                    ExpiryCase{"WaitDleAfterNak",
                               {kOpenReceive, Bytes({DLE, STX, 0x41, 0x41, 0x01, DLE, ETX})},
                               3,
                               "04"},
                    // The partial block is never checked: nothing to answer.
                    ExpiryCase{"InBlockLeavesNoRequest",
                               {kOpenReceive, Bytes({DLE, STX, 0, 0, 0, 0, 0, 0, 3, 0x21})},
                               3,
                               "04"},
                    // The end of the block does not reload: WaitEot runs on what the block left.
                    ExpiryCase{"WaitEotRunsOnTheBlocksCount",
                               {kOpenReceive, Bytes({DLE, STX}), Request(3).substr(2)},
                               2,
                               kShortReplySeq0},
                    // A resend on NAK does not extend the wait for DLE '0'.
                    ExpiryCase{"WaitAckDleNakDoesNotExtend",
                               {kOpenReceive, Request(3), Bytes({EOT}), kOpenSend, Bytes({NAK})},
                               2,
                               kShortReplySeq1},
                    ExpiryCase{"WaitAckZero",
                               {kOpenReceive, Request(3), Bytes({EOT}), kOpenSend, Bytes({DLE})},
                               3,
                               kShortReplySeq1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Timing, InWaitEotLeavesTxSeqAndTheRequestForTheNextSendExchange) {
  Link l;
  EditKonfig(l.rig.sa, [&](TKonfig& k) { k.Timeout1 = 3; });
  EXPECT_EQ(l.Receive(Request(3)), "10 31");
  EXPECT_EQ(l.Send(), kShortReplySeq0);  // the replies count on: 1 next
  l.Step(kOpenReceive);
  l.Step(Request(3, 0x33));
  l.Step({});
  l.Step({});
  l.Step({});
  ASSERT_FALSE(l.rig.sa.CountdownRunning());
  EXPECT_EQ(l.Step(kOpenSend), ShortReply(0x33, 1));
}

TEST(Timing, StrayBytesDoNotReloadTheCount) {
  Link l;
  EditKonfig(l.rig.sa, [&](TKonfig& k) { k.Timeout1 = 3; });
  l.Step(Bytes({EOT}));
  l.Step(Bytes({ENQ}));
  l.Step(Bytes({ENQ}));
  EXPECT_TRUE(l.rig.sa.CountdownRunning());
  l.Step(Bytes({ENQ}));
  EXPECT_FALSE(l.rig.sa.CountdownRunning());
}

// A block that never ends is never checked, so it never becomes a job, not even when a
// checked request came before it.
TEST(Timing, ABlockThatNeverEndsIsNoJob) {
  Link l;
  EditKonfig(l.rig.sa, [&](TKonfig& k) { k.Timeout1 = 2; });
  EXPECT_EQ(l.Receive(Request(3)), "10 31");
  l.Step(kOpenReceive);
  l.Step(Bytes({DLE, STX, 0, 0, 0, 0, 0, 0, 5, 7}));  // no check byte, no DLE ETX
  l.Step({});
  l.Step({});
  ASSERT_FALSE(l.rig.sa.CountdownRunning());
  EXPECT_EQ(l.Step(kOpenSend), "04");
}

TEST(Timing, Timeout1ZeroAbandonsEveryStateInTheTickThatEnteredIt) {
  Link l;
  EditKonfig(l.rig.sa, [&](TKonfig& k) { k.Timeout1 = 0; });
  EXPECT_EQ(l.Step(kOpenReceive), "10 30");
  EXPECT_FALSE(l.rig.sa.CountdownRunning());
  EXPECT_EQ(l.Step(Bytes({DLE, STX, 0x41, 0x42, 0x03, DLE, ETX})), "");  // ignored in Idle
  EXPECT_EQ(l.Step(kOpenSend), "04");                                    // nothing was stored
}

// Timeout1 counts the milliseconds of the clock, not the poll ticks: a loaded machine fires
// the 1 ms timer late, and each late tick counts every millisecond that passed. The exchange
// opened at `start` is still open at start + Timeout1 - 1 and abandoned at the first tick at
// or after start + Timeout1, whatever the ticks' spacing, across the wrap of the counter.
struct LateTickCase {
  const char* name;
  uint32_t start;
  uint32_t spacing;  // ms between two ticks
};

class LateTicks : public testing::TestWithParam<LateTickCase> {};

TEST_P(LateTicks, AbandonAnExchangeAfterTimeout1Milliseconds) {
  const LateTickCase& c = GetParam();
  Rig rig(2);
  EditKonfig(rig.sa, [&](TKonfig& k) { k.Timeout1 = 1000; });
  rig.host.now = c.start;
  rig.port.Feed(Bytes({EOT}));
  rig.sa.Timer1Timer();  // WaitDirection, reloaded at `start`
  uint32_t passed = 0;
  while (passed + c.spacing < 1000) {
    passed += c.spacing;
    rig.host.now = c.start + passed;
    rig.sa.Timer1Timer();
    ASSERT_TRUE(rig.sa.CountdownRunning()) << passed << " ms";
  }
  rig.host.now = c.start + 999;
  rig.sa.Timer1Timer();
  EXPECT_TRUE(rig.sa.CountdownRunning());
  rig.host.now = c.start + 1000;
  rig.sa.Timer1Timer();
  EXPECT_FALSE(rig.sa.CountdownRunning());
  rig.port.Feed(Bytes({'1', ENQ}));  // Idle ignores the rest of the exchange
  rig.sa.Timer1Timer();
  EXPECT_EQ(rig.port.TakeWritten(), "");
}

INSTANTIATE_TEST_SUITE_P(Clock, LateTicks,
                         testing::Values(LateTickCase{"EveryMillisecond", 5000, 1},
                                         LateTickCase{"EverySeventeenMilliseconds", 5000, 17},
                                         LateTickCase{"OneTickInASecond", 5000, 999},
                                         LateTickCase{"AcrossTheWrap", 0xFFFFFF00u, 13}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Timing, ATickAfterALongPauseEndsTheExchangeAtOnce) {
  Rig rig(2);
  EditKonfig(rig.sa, [&](TKonfig& k) { k.Timeout1 = 300; });
  rig.Tick(Bytes({EOT}));
  rig.host.now += 5000;  // the process was stopped for five seconds
  rig.sa.Timer1Timer();
  EXPECT_FALSE(rig.sa.CountdownRunning());
}

TEST(Timing, NegativeTimeout1NeverExpires) {
  Link l;
  EditKonfig(l.rig.sa, [&](TKonfig& k) { k.Timeout1 = -1; });
  l.Step(Bytes({EOT}));
  for (int i = 0; i < 100; ++i) l.Step({});
  EXPECT_EQ(l.Step(Bytes({'1', ENQ})), "10 30");  // still WaitDirection
}

}  // namespace
}  // namespace brixola::test

// Reply blocks of the block protocol: layouts, check windows over kept positions, DLE
// doubling, sequence numbers and the effects of posting and table requests.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/fakes.h"

namespace brixola::test {
namespace {

// A register of type 2 whose last request block holds the given positions (position 8 is
// 0x07 unless a row says otherwise) and left RxCount at `n`.
struct Builder {
  Rig rig{2};

  void Request(uint8_t job, const std::map<int, uint8_t>& positions = {}, uint8_t n = 22) {
    rig.sa.RxBlock.Set(7, job);
    rig.sa.RxBlock.Set(8, 0x07);
    for (auto [pos, value] : positions) rig.sa.RxBlock.Set(static_cast<std::size_t>(pos), value);
    rig.sa.RxCount = n;
  }
  // BuildBlock with the current request; the bytes written to the port, in hex.
  std::string Build() {
    EXPECT_TRUE(rig.sa.BuildBlock(rig.sa.RxCount));
    return ToHex(rig.port.TakeWritten());
  }
};

// ---- worked frames, TxSeq 0 on a fresh TxBlock ----------------------------------------------

struct FrameCase {
  const char* name;
  uint8_t job;
  std::map<int, uint8_t> request;
  const char* frame;  // the wire bytes
  std::vector<std::string> log;
};

void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << c.name;
}

class WorkedFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(WorkedFrame, IsSentByteForByteAndKeptForResend) {
  const FrameCase& c = GetParam();
  Builder b;
  b.Request(c.job, c.request);
  EXPECT_EQ(b.Build(), c.frame);
  EXPECT_EQ(ToHex(b.rig.sa.RxFrame), c.frame);
  EXPECT_EQ(b.rig.sa.TxSeq, 1);
  EXPECT_EQ(b.rig.Messages(), c.log);
  // SendRaw: pending input and output are dropped before the frame goes out.
  EXPECT_EQ(b.rig.port.discardInCount, 1);
  EXPECT_EQ(b.rig.port.discardOutCount, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, WorkedFrame,
    testing::Values(
        FrameCase{"Short",
                  3,
                  {},
                  "10 02 00 13 F2 F1 09 30 03 07 10 10 00 00 00 00 00 00 00 00 01 01 00 10 03",
                  {}},
        FrameCase{"TableFreesTable0",
                  5,
                  {},
                  "10 02 00 14 F2 F1 09 40 05 07 10 10 00 00 00 00 00 00 00 00 01 01 00 10 03",
                  {"Tisch Freigeben -> Tisch: 0"}},
        FrameCase{"PostingDebit",
                  4,
                  {{14, 0x05}, {16, 0x03}, {17, 0x00}, {18, 0x42}},
                  "10 02 00 14 F2 F1 09 30 04 07 10 10 00 00 00 00 00 00 00 00 02 05 00 07 10 03",
                  {"Debit Bezug -> S: 5 PLU: 42 Anz: 3"}},
        // Waiter 12 makes the check 02 ^ 12 = 10, which is doubled like a data DLE.
        FrameCase{
            "CheckByteDleIsDoubled",
            4,
            {{14, 0x12}},
            "10 02 00 14 F2 F1 09 30 04 07 10 10 00 00 00 00 00 00 00 00 02 12 00 10 10 10 03",
            {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BuildBlock, NeedsThreeStoredBytesAndAKnownJobCode) {
  struct Row {
    uint8_t n, job;
    bool sent;
  } rows[] = {{0, 3, false},  {3, 3, false},  {4, 3, true},   {201, 3, true},
              {22, 0, false}, {22, 1, false}, {22, 6, false}, {22, 0xFF, false}};
  for (const Row& r : rows) {
    Builder b;
    b.Request(r.job, {}, r.n);
    SCOPED_TRACE(testing::Message() << "n " << int(r.n) << " job " << int(r.job));
    EXPECT_EQ(b.rig.sa.BuildBlock(r.n), r.sent);
    EXPECT_EQ(b.rig.port.written.empty(), !r.sent);
    EXPECT_EQ(b.rig.sa.TxSeq, r.sent ? 1 : 0);  // a refusal counts nothing
  }
}

TEST(BuildBlock, SequenceNumberWrapsFrom255To0) {
  Builder b;
  b.Request(3);
  b.rig.sa.TxSeq = 255;
  EXPECT_EQ(b.Build(),
            "10 02 00 13 F2 F1 09 30 03 07 10 10 00 00 FF 00 00 00 00 00 01 01 00 10 03");
  EXPECT_EQ(b.rig.sa.TxSeq, 0);
  b.Build();
  EXPECT_EQ(b.rig.sa.TxBlock.Get(12), 0);
}

TEST(BuildBlock, ShortAndTableChecksCoverPositionsLeftByAnEarlierPosting) {
  Builder b;
  b.Request(4, {{14, 0x05}, {16, 0x01}, {17, 0x01}});  // quantity 101: position 20 := 0x65
  b.Build();
  b.Request(3);
  EXPECT_EQ(b.Build(),
            "10 02 00 13 F2 F1 09 30 03 07 10 10 00 00 01 00 00 00 00 00 01 01 65 10 03");
  b.Request(5, {{16, 0}, {17, 0}, {18, 0}, {20, 0}});
  EXPECT_EQ(b.Build(),
            "10 02 00 14 F2 F1 09 40 05 07 10 10 00 00 02 00 00 00 00 00 01 01 65 10 03");
}

// ---- posting replies ----------------------------------------------------------------------

TEST(PostingReply, QuantityDecidesBetweenDebitCancellationAndNoMessage) {
  struct Row {
    uint8_t low, high;  // request positions 16 and 17
    const char* message;
    uint8_t position20;
  } rows[] = {
      {0x00, 0x00, nullptr, 0},
      {0x01, 0x00, "Debit Bezug -> S: 5 PLU: 42 Anz: 1", 0},
      {0x00, 0x01, "Debit Bezug -> S: 5 PLU: 42 Anz: 100", 0},
      {0x01, 0x01, nullptr, 101},
      {0x00, 0x10, nullptr, 232},  // 1000 as a plain byte
      {0x01, 0x10, "Storno -> S: 5 PLU: 42 Anz: 8999", 0},
      {0x99, 0x99, "Storno -> S: 5 PLU: 42 Anz: 1", 0},
      // Invalid nibbles: 165 + 100 * 165 = 16665; 10000 - 16665 is taken modulo 65536.
      {0xFF, 0xFF, "Storno -> S: 5 PLU: 42 Anz: 58871", 0},
  };
  for (const Row& r : rows) {
    Builder b;
    b.Request(4, {{14, 0x05}, {16, r.low}, {17, r.high}, {18, 0x42}, {19, 0}, {20, 0}});
    b.Build();
    SCOPED_TRACE(testing::Message() << std::hex << int(r.high) << ' ' << int(r.low));
    std::vector<std::string> expected;
    if (r.message != nullptr) expected.push_back(r.message);
    EXPECT_EQ(b.rig.Messages(), expected);
    EXPECT_EQ(b.rig.sa.TxBlock.Get(20), r.position20);
    EXPECT_EQ(b.rig.sa.TxBlock.Get(19), 0x05);
  }
}

TEST(PostingReply, PluOfThreeDigitPairsLowestFirst) {
  Builder b;
  b.Request(4, {{14, 0x99}, {16, 0x02}, {17, 0}, {18, 0x56}, {19, 0x34}, {20, 0x12}});
  b.Build();
  EXPECT_EQ(b.rig.Messages(), std::vector<std::string>{"Debit Bezug -> S: 99 PLU: 123456 Anz: 2"});
  EXPECT_EQ(b.rig.sa.TxBlock.Get(19), 0x99);
}

// ---- table replies ------------------------------------------------------------------------

TEST(TableReply, OccupiesThenFreesWhateverWaiterTheFreeRequestCarries) {
  Builder b;
  b.Request(5, {{16, 0x05}, {17, 0x12}, {18, 0x00}, {20, 0x01}});
  b.Build();
  EXPECT_EQ(b.rig.sa.OpenTables(), std::vector<std::string>{"T:0012 - S:5"});
  b.Request(5, {{16, 0x07}, {17, 0x12}, {18, 0x00}, {20, 0x00}});
  b.Build();
  EXPECT_TRUE(b.rig.sa.OpenTables().empty());
  EXPECT_EQ(b.rig.Messages(), (std::vector<std::string>{"Tisch Belegen -> S: 5 Tisch: 12",
                                                        "Tisch Freigeben -> Tisch: 12"}));
}

TEST(TableReply, TableNumberOfFourDigitsLowPairFirst) {
  Builder b;
  b.Request(5, {{16, 0x03}, {17, 0x99}, {18, 0x99}, {20, 0xFF}});
  b.Build();
  EXPECT_EQ(b.rig.sa.Belegung().Tisch(9999), 3);
  EXPECT_EQ(b.rig.Messages().back(), "Tisch Belegen -> S: 3 Tisch: 9999");
}

TEST(TableReply, TableAbove9999IsRefusedByTheLedgerButStillAnswered) {
  Builder b;
  b.Request(5, {{16, 0x05}, {17, 0xFF}, {18, 0xFF}, {20, 0x01}});  // 165 + 100 * 165
  EXPECT_EQ(b.Build(),
            "10 02 00 14 F2 F1 09 40 05 07 10 10 00 00 00 00 00 00 00 00 01 01 00 10 03");
  EXPECT_TRUE(b.rig.sa.OpenTables().empty());
  const auto log = b.rig.Messages();
  ASSERT_EQ(log.size(), 2u);  // the ledger's refusal, then the reply's own line
  EXPECT_NE(log[0].find("16665"), std::string::npos);
  EXPECT_EQ(log[1], "Tisch Belegen -> S: 5 Tisch: 16665");
}

// ---- booking replies ----------------------------------------------------------------------

TEST(BookingReply, WorkedFrameThenShortReplyCheckedOverTheKeptPosition20) {
  Builder b;
  b.rig.sa.SendBtnClick(BookingEntry{.service = 1, .tisch = 345, .plu = 42, .anzahl = 3});
  ASSERT_EQ(b.rig.sa.SendeBuffer().front(), "001003450004200003+0000001");
  b.Request(2);
  EXPECT_EQ(b.Build(),
            "10 02 00 1D F1 F2 09 30 02 07 20 00 00 00 00 00 00 00 00 0A "
            "45 03 00 01 00 03 00 42 00 00 0C 10 03");
  EXPECT_TRUE(b.rig.sa.SendeBuffer().empty());  // the line leaves the queue as it is built
  EXPECT_EQ(b.rig.sa.TxBlock.Get(29), 0);
  b.Request(3);
  EXPECT_EQ(b.Build(),
            "10 02 00 13 F2 F1 09 30 03 07 10 10 00 00 01 00 00 00 00 00 01 01 03 10 03");
}

TEST(BookingReply, EmptyQueueSendsNothing) {
  Builder b;
  b.Request(2);
  EXPECT_FALSE(b.rig.sa.BuildBlock(22));
  EXPECT_EQ(b.rig.port.written, "");
  EXPECT_EQ(b.rig.sa.TxSeq, 0);
}

TEST(BookingReply, CharactersThatFormNoNumberGiveZero) {
  Builder b;
  b.rig.sa.Konfig.KassenTyp = 3;
  b.rig.sa.SendBtnClick(BookingEntry{});  // queues the notice "Kasse nicht implementiert !"
  b.rig.sa.Konfig.KassenTyp = 2;
  b.Request(2);
  EXPECT_EQ(b.Build(),
            "10 02 00 1D F1 F2 09 30 02 07 20 00 00 00 00 00 00 00 00 0A "
            "00 00 00 00 00 00 00 00 00 00 0A 10 03");
}

}  // namespace
}  // namespace brixola::test

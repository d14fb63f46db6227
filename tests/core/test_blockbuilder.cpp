// Reply blocks of the block protocol: layouts, check windows over kept positions, DLE
// doubling, sequence numbers and the effects of posting and table requests.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fakes.h"

namespace brixola::test {
namespace {

// A register of type 2 on the wire: it sends request blocks and fetches the replies. Each
// receive exchange ends by running out (Timeout1 1) rather than with EOT, so the sequence
// numbers count on from reply to reply.
struct Builder {
  Rig rig{2};
  Builder() {
    EditKonfig(rig.sa, [](TKonfig& k) { k.Timeout1 = 1; });
  }

  // One poll tick with these bytes waiting; what the simulator wrote, in hex.
  std::string Step(const std::string& bytes) {
    rig.TickNextMs(bytes);
    return ToHex(rig.port.TakeWritten());
  }
  // A request that leaves RxCount at `n`: n - 2 data bytes (position 7 the job, position 8
  // 0x07 unless a row says otherwise, the rest 0) and the check byte. A block too short to
  // reach position 8 follows a full request whose positions it leaves in place; n 0 is a
  // rejected block.
  void Request(uint8_t job, const std::map<int, uint8_t>& positions = {}, uint8_t n = 22) {
    if (n < 10) Receive(Block(job, positions, 22));
    Receive(n == 0 ? Bytes({DLE, STX, 0x41, DLE, ETX}) : Block(job, positions, n));
  }
  // A send exchange: the reply frame in hex (taken with DLE '0'), or "04" for none.
  std::string Build() {
    const std::string frame = Step(Bytes({EOT, '0', ENQ}));
    if (frame != "04") {
      EXPECT_EQ(Step(Bytes({DLE, '0'})), "04");
    }
    return frame;
  }

 private:
  static std::string Block(uint8_t job, const std::map<int, uint8_t>& positions, uint8_t n) {
    std::string data(n - 2u, '\0');
    auto set = [&data](int pos, uint8_t value) {
      if (pos >= 1 && static_cast<std::size_t>(pos) <= data.size()) data[pos - 1] = char(value);
    };
    set(7, job);
    set(8, 0x07);
    for (auto [pos, value] : positions) set(pos, value);
    uint8_t check = 0;
    std::string frame = Bytes({DLE, STX});
    for (char c : data) {
      check ^= static_cast<uint8_t>(c);
      if (static_cast<uint8_t>(c) == DLE) frame.push_back(c);
      frame.push_back(c);
    }
    if (check == DLE) frame.push_back(static_cast<char>(DLE));
    frame.push_back(static_cast<char>(check));
    return frame + Bytes({DLE, ETX});
  }
  void Receive(const std::string& block) {
    EXPECT_EQ(Step(Bytes({EOT, '1', ENQ})), "10 30");
    Step(block);
    Step({});  // the wait for EOT runs out
    ASSERT_FALSE(rig.sa.CountdownRunning());
  }
};

// The positions of a reply frame given in hex: without DLE STX, the doubled DLEs, the check
// byte and DLE ETX. Position p is at index p - 1.
std::vector<uint8_t> Positions(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 3) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  std::vector<uint8_t> positions;
  for (std::size_t i = 2; i + 2 < bytes.size(); ++i) {
    if (bytes[i] == DLE) ++i;  // the first of a doubled DLE
    positions.push_back(bytes[i]);
  }
  positions.pop_back();  // the check byte
  return positions;
}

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
  b.rig.host.logLines.clear();
  const int discardIn = b.rig.port.discardInCount;
  const int discardOut = b.rig.port.discardOutCount;
  EXPECT_EQ(b.Step(Bytes({EOT, '0', ENQ})), c.frame);
  // SendRaw: pending input and output are dropped before the frame goes out.
  EXPECT_EQ(b.rig.port.discardInCount, discardIn + 1);
  EXPECT_EQ(b.rig.port.discardOutCount, discardOut + 1);
  EXPECT_EQ(b.Step(Bytes({NAK})), c.frame);  // the same frame again
  EXPECT_EQ(b.rig.Messages(), c.log);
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
    const std::string reply = b.Build();
    EXPECT_EQ(reply != "04", r.sent) << reply;
  }
}

TEST(BuildBlock, SequenceNumberWrapsFrom255To0) {
  Builder b;
  b.Request(3);
  for (int i = 0; i < 255; ++i) b.Build();
  EXPECT_EQ(b.Build(),
            "10 02 00 13 F2 F1 09 30 03 07 10 10 00 00 FF 00 00 00 00 00 01 01 00 10 03");
  EXPECT_EQ(Positions(b.Build())[12 - 1], 0);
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
    const std::vector<uint8_t> reply = Positions(b.Build());
    SCOPED_TRACE(testing::Message() << std::hex << int(r.high) << ' ' << int(r.low));
    std::vector<std::string> expected;
    if (r.message != nullptr) expected.push_back(r.message);
    EXPECT_EQ(b.rig.Messages(), expected);
    ASSERT_EQ(reply.size(), 20u);
    EXPECT_EQ(reply[20 - 1], r.position20);
    EXPECT_EQ(reply[19 - 1], 0x05);
  }
}

TEST(PostingReply, PluOfThreeDigitPairsLowestFirst) {
  Builder b;
  b.Request(4, {{14, 0x99}, {16, 0x02}, {17, 0}, {18, 0x56}, {19, 0x34}, {20, 0x12}});
  const std::vector<uint8_t> reply = Positions(b.Build());
  EXPECT_EQ(b.rig.Messages(), std::vector<std::string>{"Debit Bezug -> S: 99 PLU: 123456 Anz: 2"});
  EXPECT_EQ(reply[19 - 1], 0x99);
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
  EXPECT_EQ(b.rig.sa.LedgerTables().Table(9999), 3);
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
  b.rig.sa.SendBtnClick(BookingEntry{.service = 1, .table = 345, .plu = 42, .quantity = 3});
  ASSERT_EQ(b.rig.sa.SendeBuffer().front(), "001003450004200003+0000001");
  b.Request(2);
  EXPECT_EQ(b.Build(),
            "10 02 00 1D F1 F2 09 30 02 07 20 00 00 00 00 00 00 00 00 0A "
            "45 03 00 01 00 03 00 42 00 00 0C 10 03");
  EXPECT_TRUE(b.rig.sa.SendeBuffer().empty());  // the line leaves the queue as it is built
  b.Request(3);
  EXPECT_EQ(b.Build(),
            "10 02 00 13 F2 F1 09 30 03 07 10 10 00 00 01 00 00 00 00 00 01 01 03 10 03");
}

// Positions 19..28 take the line's characters 7-8, 5-6, 4 (table), 2-3 (waiter), nothing,
// 17-18, 15-16 (quantity), 12-13, 10-11, 9 (PLU): a table-and-seat line is cut at the same
// characters, so its seat is the table's units.
TEST(BookingReply, FieldsOfBothTableModesLowestPairFirst) {
  struct Row {
    uint8_t tischModus;
    BookingEntry entry;
    const char* line;
    const char* positions19to28;
  } rows[] = {
      {0, {12, 9876, 0, 54321, 99}, "012098765432100099+0000001", "76 98 00 12 00 99 00 21 43 05"},
      {1, {12, 9876, 5, 54321, 99}, "012987655432100099+0000001", "65 87 09 12 00 99 00 21 43 05"},
      {1, {99, 0, 9, 99999, 1}, "099000099999900001+0000001", "09 00 00 99 00 01 00 99 99 09"},
      {0, {1, 10, 0, 100, 10}, "001000100010000010+0000001", "10 00 00 01 00 10 00 00 01 00"},
  };
  for (const Row& r : rows) {
    Builder b;
    EditKonfig(b.rig.sa, [&](TKonfig& k) { k.TischModus = r.tischModus; });
    b.rig.sa.SendBtnClick(r.entry);
    ASSERT_EQ(b.rig.sa.SendeBuffer().front(), r.line);
    b.Request(2);
    const std::vector<uint8_t> got = Positions(b.Build());
    ASSERT_EQ(got.size(), 28u) << r.line;
    EXPECT_EQ(ToHex(std::string(got.begin() + 18, got.end())), r.positions19to28) << r.line;
  }
}

// A refused reply counts nothing: the booking queued after it goes out with number 0.
TEST(BookingReply, EmptyQueueSendsNothing) {
  Builder b;
  b.Request(2);
  EXPECT_EQ(b.Build(), "04");
  b.rig.sa.SendBtnClick(BookingEntry{.service = 1, .table = 345, .plu = 42, .quantity = 3});
  EXPECT_EQ(Positions(b.Build())[12 - 1], 0);
}

TEST(BookingReply, CharactersThatFormNoNumberGiveZero) {
  Builder b;
  EditKonfig(b.rig.sa, [&](TKonfig& k) { k.KassenTyp = 3; });
  b.rig.sa.SendBtnClick(BookingEntry{});  // queues the notice "Kasse nicht implementiert !"
  EditKonfig(b.rig.sa, [&](TKonfig& k) { k.KassenTyp = 2; });
  b.Request(2);
  EXPECT_EQ(b.Build(),
            "10 02 00 1D F1 F2 09 30 02 07 20 00 00 00 00 00 00 00 00 0A "
            "00 00 00 00 00 00 00 00 00 00 0A 10 03");
}

}  // namespace
}  // namespace brixola::test

// The telegram and block frames as values: codec tables whose row names are the wire bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "frames/block.h"
#include "frames/blockfields.h"
#include "frames/bookingfields.h"
#include "frames/telegram.h"
#include "oracle.h"

namespace brixola::frames {
namespace {

// Bytes from blank-separated hex pairs: "02 4B 03 48".
std::string Hex(std::string_view pairs) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < pairs.size() + 1; i += 3)
    bytes.push_back(static_cast<char>(std::stoi(std::string(pairs.substr(i, 2)), nullptr, 16)));
  return bytes;
}

using test::OracleLrc;

TEST(TelegramFrame, EncodesStxTextEtxAndTheFullEightBitLrc) {
  struct Row {
    const char* wire;
    std::string text;
  } rows[] = {
      {"02 4B 03 48", "K"},
      {"02 03 03", ""},
      {"02 80 03 83", "\x80"},  // bit 7 stays in the LRC the sender puts on the wire
      {"02 5A 31 32 34 30 30 30 30 30 2D 30 30 30 30 30 03 43", "Z12400000-00000"},
      {"02 2F 30 30 37 30 30 30 34 32 2B 30 30 30 30 33 03 35", "/00700042+00003"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(EncodeTelegram(r.text), Hex(r.wire)) << r.wire;
    EXPECT_EQ(TelegramLrc(r.text), OracleLrc(r.text)) << r.wire;
  }
}

TEST(TelegramFrame, LrcAgreesWithTheOracleForAnyText) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255), length(0, 300);
  for (int n = 0; n < 2000; ++n) {
    std::string text(static_cast<std::size_t>(length(rng)), '\0');
    for (char& c : text) c = static_cast<char>(byte(rng));
    ASSERT_EQ(TelegramLrc(text), OracleLrc(text)) << "text of " << text.size() << " bytes";
    const std::string frame = EncodeTelegram(text);
    ASSERT_EQ(static_cast<uint8_t>(frame.back()), OracleLrc(text));
  }
}

// Each piece as a short token: C:xx control, S:xx stray, U[text] unfinished, T[text]xx ok or
// T[text]xx/yy falsch (got / expected).
std::string Pieces(std::string_view bytes) {
  std::string out;
  auto hex = [](uint8_t b) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string{kDigits[b >> 4], kDigits[b & 15]};
  };
  for (const LinePiece& p : SplitLine(bytes)) {
    if (!out.empty()) out += ' ';
    switch (p.kind) {
      case LinePiece::Kind::Control:
        out += "C:" + hex(static_cast<uint8_t>(p.bytes[0]));
        break;
      case LinePiece::Kind::Stray:
        out += "S:" + hex(static_cast<uint8_t>(p.bytes[0]));
        break;
      case LinePiece::Kind::Unfinished:
        out += "U[" + p.text + "]";
        break;
      case LinePiece::Kind::Telegram:
        out += "T[" + p.text + "]" + hex(p.gotLrc) +
               (p.lrcOk ? " ok" : "/" + hex(p.expectedLrc) + " falsch");
        break;
    }
  }
  return out;
}

TEST(TelegramFrame, SplitsReceivedBytesAsTheReceiverTakesThem) {
  struct Row {
    const char* wire;
    const char* pieces;
  } rows[] = {
      {"05", "C:05"},
      {"06 02 4B 03 48", "C:06 T[K]48 ok"},  // ACK and the next telegram in one read
      {"15 05 04", "C:15 C:05 C:04"},
      {"41 02 4B 03 48", "S:41 T[K]48 ok"},
      {"02 4B 03 49", "T[K]49/48 falsch"},
      // Only the low 7 bits of the expected LRC are compared with the whole received byte: the
      // sender's own frame of a text with an 8-bit LRC is refused, its 7-bit twin accepted.
      {"02 80 03 83", "T[\x80]83/83 falsch"},
      {"02 80 03 03", "T[\x80]03 ok"},
      {"02 4B 03 C8", "T[K]C8/48 falsch"},
      {"02 4B 05 06 03 48", "T[K]48 ok"},   // control bytes inside are not part of the text
      {"02 4B 02 4C 03 04", "T[KL]04 ok"},  // STX inside does not restart the telegram
      {"02 03 02 4B 03 48",
       "T[]02/03 falsch S:4B S:03 S:48"},  // the byte after ETX is the LRC, even STX
      {"02 4B 03", "U[K]"},
      {"02 4B", "U[K]"},
  };
  for (const Row& r : rows) EXPECT_EQ(Pieces(Hex(r.wire)), r.pieces) << r.wire;

  // The pieces put together give the bytes again.
  const std::string wire = Hex("06 02 4B 03 48 41 05 02 4B");
  std::string joined;
  for (const LinePiece& p : SplitLine(wire)) joined += p.bytes;
  EXPECT_EQ(joined, wire);
}

TEST(TelegramFrame, TextBeyond250BytesStartsAfreshWithTheByteThatDidNotFit) {
  const std::string text = std::string(250, 'A') + "B";
  std::vector<LinePiece> p = SplitLine(EncodeTelegram(text));
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].kind, LinePiece::Kind::Telegram);
  EXPECT_TRUE(p[0].overflow);
  EXPECT_EQ(p[0].text, "B");
  EXPECT_EQ(p[0].expectedLrc, OracleLrc("B"));
  EXPECT_EQ(p[0].gotLrc, OracleLrc(text));

  p = SplitLine(EncodeTelegram(std::string(250, 'A')));
  EXPECT_FALSE(p[0].overflow);
  EXPECT_TRUE(p[0].lrcOk);
}

// The simulator's replies as its worked frames give them: a booking reply (table 345, waiter 1,
// PLU 42, quantity 3, sequence 0), then a short reply whose check covers positions 20 and 21
// that the booking reply left in the transmit buffer.
const char* const kBookingReplyWire =
    "10 02 00 1D F1 F2 09 30 02 07 20 00 00 00 00 00 00 00 00 0A 45 03 00 01 00 03 00 42 00 00 "
    "0C 10 03";
const char* const kShortReplyWire =
    "10 02 00 13 F2 F1 09 30 03 07 10 10 00 00 01 00 00 00 00 00 01 01 03 10 03";

TEST(BlockFrame, EncodesRequestsWithDoubledDleAndTheXorOfTheData) {
  struct Row {
    const char* wire;
    const char* data;
  } rows[] = {
      {"10 02 41 42 03 10 03", "41 42"},
      {"10 02 10 10 10 10 10 03", "10"},  // the data's DLE and the check's DLE doubled
      {"10 02 03 01 02 10 03", "03 01"},  // ETX in the data stays single
      {"10 02 02 10 10 12 10 03", "02 10"},
  };
  for (const Row& r : rows) EXPECT_EQ(EncodeRequestBlock(Hex(r.data)), Hex(r.wire)) << r.wire;
}

TEST(BlockFrame, EncodesRepliesWithTheCheckOverTheirWindowOfTheTransmitBuffer) {
  std::string tx(200, '\0');
  const BlockFrame booking = DecodeBlock(Hex(kBookingReplyWire));
  tx.replace(0, booking.data.size(), booking.data);
  EXPECT_EQ(EncodeReplyBlock(tx, 28, kBookingReplyCheck), Hex(kBookingReplyWire));

  const BlockFrame shortReply = DecodeBlock(Hex(kShortReplyWire));
  tx.replace(0, shortReply.data.size(), shortReply.data);
  EXPECT_EQ(EncodeReplyBlock(tx, 19, kShortReplyCheck), Hex(kShortReplyWire));
  EXPECT_EQ(WindowCheck(shortReply.data, kShortReplyCheck), 0x00)
      << "in a fresh buffer the same reply has another check";
  EXPECT_EQ(WindowCheck(tx, {199, 210}), 0x00) << "positions beyond the buffer read as 0";
}

const char* Name(BlockFrame::Verdict v) {
  switch (v) {
    case BlockFrame::Verdict::Good:
      return "Good";
    case BlockFrame::Verdict::BadCheck:
      return "BadCheck";
    case BlockFrame::Verdict::NoCheckByte:
      return "NoCheckByte";
    case BlockFrame::Verdict::TooLong:
      return "TooLong";
    case BlockFrame::Verdict::Unfinished:
      return "Unfinished";
    case BlockFrame::Verdict::NotABlock:
      return "NotABlock";
  }
  return "?";
}

TEST(BlockFrame, DecodesAsTheBlockReceiverTakesTheBytes) {
  struct Row {
    const char* wire;
    const char* verdict;
    const char* data;
    std::size_t length;
    bool strayDle;
  } rows[] = {
      {"10 02 41 42 03 10 03", "Good", "41 42", 7, false},
      {"10 02 10 10 10 10 10 03", "Good", "10", 8, false},
      {"10 02 41 03 42 10 03", "Good", "41 03", 7, false},           // ETX without DLE is data
      {"10 02 41 10 78 39 10 03", "Good", "41 78", 8, true},         // DLE x: the DLE is dropped
      {"10 02 10 02 01 03 10 03", "Good", "02 01", 8, true},         // DLE STX does not restart
      {"10 02 41 42 03 10 03 04 31 05", "Good", "41 42", 7, false},  // bytes after DLE ETX
      {"10 02 41 42 00 10 03", "BadCheck", "41 42", 7, false},
      {"10 02 10 03", "NoCheckByte", "", 4, false},
      {"10 02 41 42", "Unfinished", "41 42", 4, false},
      {"10 02 41 10", "Unfinished", "41", 4, false},
      {"10", "Unfinished", "", 1, false},
      {"06", "NotABlock", "", 1, false},
      {"10 41", "NotABlock", "", 1, false},
  };
  for (const Row& r : rows) {
    const BlockFrame f = DecodeBlock(Hex(r.wire));
    EXPECT_STREQ(Name(f.verdict), r.verdict) << r.wire;
    EXPECT_EQ(f.data, Hex(r.data)) << r.wire;
    EXPECT_EQ(f.length, r.length) << r.wire;
    EXPECT_EQ(f.strayDle, r.strayDle) << r.wire;
  }
  const BlockFrame bad = DecodeBlock(Hex("10 02 41 42 00 10 03"));
  EXPECT_EQ(bad.gotCheck, 0x00);
  EXPECT_EQ(bad.expectedCheck, 0x03);
}

TEST(BlockFrame, MoreThan200StoredBytesAreTooLong) {
  const std::string head = Hex("10 02");
  BlockFrame f = DecodeBlock(head + std::string(200, 'a') + Hex("10 03"));
  EXPECT_STRNE(Name(f.verdict), "TooLong") << "200 bytes still fit";
  f = DecodeBlock(head + std::string(201, 'a') + Hex("10 03"));
  EXPECT_STREQ(Name(f.verdict), "TooLong");
  EXPECT_EQ(f.length, 203u);
}

TEST(BlockFrame, EveryRequestDecodesToItsData) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> byte(0, 255), length(0, 199);
  for (int n = 0; n < 2000; ++n) {
    std::string data(static_cast<std::size_t>(length(rng)), '\0');
    for (char& c : data) c = static_cast<char>(n % 3 == 0 ? 0x10 : byte(rng));
    const std::string wire = EncodeRequestBlock(data);
    const BlockFrame f = DecodeBlock(wire);
    ASSERT_STREQ(Name(f.verdict), "Good");
    ASSERT_EQ(f.data, data);
    ASSERT_EQ(f.length, wire.size());
    ASSERT_FALSE(f.strayDle);
  }
}

TEST(BlockFields, BcdNumbersLowestDigitPairFirst) {
  struct Row {
    const char* bytes;
    BcdField field;
    uint32_t value;
  } rows[] = {
      {"00 00 00 00 00 00 00 00 00 00 00 00 00 05", kPostingWaiter, 5},
      {"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 97 99", kPostingQuantity, 9997},
      {"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 56 34 12", kPostingPlu, 123456},
      {"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 45 03", kTableNumber, 345},
  };
  for (const Row& r : rows) {
    std::string data;
    PutBcd(data, r.field, r.value);
    EXPECT_EQ(data, Hex(r.bytes)) << r.bytes;
    EXPECT_EQ(GetBcd(Hex(r.bytes), r.field), r.value) << r.bytes;
  }
  const std::string booking = DecodeBlock(Hex(kBookingReplyWire)).data;
  EXPECT_EQ(GetBcd(booking, kBookingTable), 345u);
  EXPECT_EQ(GetBcd(booking, kBookingWaiter), 1u);
  EXPECT_EQ(GetBcd(booking, kBookingQuantity), 3u);
  EXPECT_EQ(GetBcd(booking, kBookingPlu), 42u);
  EXPECT_EQ(GetBcd("", kBookingPlu), 0u) << "beyond the data's end";
  EXPECT_EQ(FromBcd(0xAB), 111u) << "nibbles above 9 count as they are";
  EXPECT_EQ(ToBcd(1234), 0x34);
}

// The line as the register reads it: each row written from its fields and read back in its
// table mode; in the other mode the same characters 4 to 8 split differently.
TEST(BookingLineFields, WriteAndReadBackInBothTableModes) {
  struct Row {
    const char* line;
    uint8_t tischModus;
    BookingFields fields;  // service, table, seat, PLU, quantity
    BookingFields otherMode;
  } rows[] = {
      {"005000070004200001+0000001", 0, {5, 7, 0, 42, 1}, {5, 0, 7, 42, 1}},
      {"005000730004200001+0000001", 1, {5, 7, 3, 42, 1}, {5, 73, 0, 42, 1}},
      {"001000000000100001+0000001", 0, {1, 0, 0, 1, 1}, {1, 0, 0, 1, 1}},
      {"099099999999900099+0000001", 0, {99, 9999, 0, 99999, 99}, {99, 999, 9, 99999, 99}},
      {"099999999999900099+0000001", 1, {99, 9999, 9, 99999, 99}, {99, 99999, 0, 99999, 99}},
      {"012098765432100099+0000001", 0, {12, 9876, 0, 54321, 99}, {12, 987, 6, 54321, 99}},
      {"012987655432100099+0000001", 1, {12, 9876, 5, 54321, 99}, {12, 98765, 0, 54321, 99}},
  };
  for (const Row& r : rows) {
    const uint8_t other = r.tischModus == 0 ? 1 : 0;
    EXPECT_EQ(FormatBookingLine(r.fields, r.tischModus), r.line);
    EXPECT_EQ(ParseBookingLine(r.line, r.tischModus), r.fields) << r.line;
    EXPECT_EQ(ParseBookingLine(r.line, other), r.otherMode) << r.line;
    EXPECT_EQ(FormatBookingLine(r.otherMode, other), r.line);
  }
  // A number with more digits than its field keeps its last digits; the line stays 26 long.
  EXPECT_EQ(FormatBookingLine({1234, 123456, 12, 1234567, 123456}, 1),
            "234345623456723456+0000001");
}

TEST(BookingLineFields, TextsThatAreNoBookingLineAreRefused) {
  const char* texts[] = {
      "Kasse nicht implementiert !",  // the notice the queue holds for registers without a protocol
      "",
      "005000070004200001+000000",    // 25 characters
      "005000070004200001+00000011",  // 27 characters
      "005000070004200001-0000001",   // no '+' at 19
      "005000070004200001+0000002",   // not the number 1 at 20-26
      "005000070004200001+000000 ",
      "a05000070004200001+0000001",  // service
      " 05000070004200001+0000001",  // a blank is no digit
      "0050000x0004200001+0000001",  // table-only table, table-and-seat seat
      "005000x70004200001+0000001",  // table in both modes
      "005000070004+00001+0000001",  // PLU
      "0050000700042000-1+0000001",  // quantity
  };
  for (const char* text : texts) {
    EXPECT_EQ(ParseBookingLine(text, 0), std::nullopt) << '"' << text << '"';
    EXPECT_EQ(ParseBookingLine(text, 1), std::nullopt) << '"' << text << '"';
  }
  // A NUL byte in place of the quantity's last digit.
  EXPECT_EQ(ParseBookingLine(std::string_view("00500007000420000\0+0000001", 26), 0), std::nullopt);
}

}  // namespace
}  // namespace brixola::frames

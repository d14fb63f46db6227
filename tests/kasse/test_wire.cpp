// The register's side of the wire formats, on the wire bytes.
#include <gtest/gtest.h>

#include "kasse/fake_channel.h"
#include "wire.h"

namespace brixola::kasse {
namespace {

using test::B;

// The LRC starts from 0 and XORs the text and the closing ETX but leaves out STX: 'K' is 0x4B, and
// 0x4B ^ 0x03 = 0x48, which is 'H'.
TEST(KasseWire, TelegramIsStxTextEtxAndLrcOverTextAndEtx) {
  EXPECT_EQ(EncodeTelegram("K"), B({0x02, 'K', 0x03, 'H'}));
  // With no text only ETX enters the XOR, so the LRC is 0x03 itself and the telegram ends in two
  // equal bytes.
  EXPECT_EQ(EncodeTelegram(""), B({0x02, 0x03, 0x03}));
  EXPECT_EQ(LineLrc("Z12400000-00000"), 'C');
  // All 8 bits are kept for a text byte of 128 or more.
  EXPECT_EQ(LineLrc("\x80"), 0x83);
}

// The check is taken over the data before doubling, 0x41 ^ 0x42 = 0x03, and is then escaped like a
// data byte. A lone DLE in the data gives check 0x10, so four 0x10 bytes stand between STX and the
// closing DLE ETX. An ETX ends the block only after an undoubled DLE, so it needs no escape.
TEST(KasseWire, RequestBlockDoublesEveryDleAndCheckIsXorOfData) {
  struct Case {
    const char* name;
    std::string data, frame;
  } cases[] = {
      {"10 02 41 42 03 10 03", B({0x41, 0x42}), B({0x10, 0x02, 0x41, 0x42, 0x03, 0x10, 0x03})},
      {"data DLE doubled, check DLE doubled", B({0x10}),
       B({0x10, 0x02, 0x10, 0x10, 0x10, 0x10, 0x10, 0x03})},
      {"ETX in data is plain", B({0x03, 0x01}), B({0x10, 0x02, 0x03, 0x01, 0x02, 0x10, 0x03})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeBlock(c.data), c.frame) << c.name;
  }
}

TEST(KasseWire, RequestsCarryJobTagAndBcdFieldsAtTheirPositions) {
  // Indexes here count from 0, while the positions in the trailing comments count from 1.
  std::string posting = PostingRequest(5, 123456, 9997);
  ASSERT_EQ(posting.size(), 20u);
  EXPECT_EQ(posting[6], 4);
  EXPECT_EQ(posting[7], 0x07);
  EXPECT_EQ(static_cast<uint8_t>(posting[13]), 0x05);  // 14: waiter
  // 9997 is packed as two digits per byte, 97 before 99. Where char is signed, 0x97 would compare
  // as a negative number without the cast.
  EXPECT_EQ(static_cast<uint8_t>(posting[15]), 0x97);  // 16, 17: quantity, low pair first
  EXPECT_EQ(static_cast<uint8_t>(posting[16]), 0x99);
  EXPECT_EQ(static_cast<uint8_t>(posting[17]), 0x56);  // 18..20: PLU, low pair first
  EXPECT_EQ(static_cast<uint8_t>(posting[18]), 0x34);
  EXPECT_EQ(static_cast<uint8_t>(posting[19]), 0x12);

  // The table request has its waiter two bytes later than the posting request, at index 15 instead
  // of 13, so the offsets of one job cannot be reused for the other.
  std::string table = TableRequest(12, 345, true);
  EXPECT_EQ(table[6], 5);
  EXPECT_EQ(static_cast<uint8_t>(table[15]), 0x12);  // 16: waiter
  EXPECT_EQ(static_cast<uint8_t>(table[16]), 0x45);  // 17, 18: table
  EXPECT_EQ(static_cast<uint8_t>(table[17]), 0x03);
  EXPECT_EQ(table[19], 1);  // 20: occupy
  EXPECT_EQ(TableRequest(0, 345, false)[19], 0);
}

// Reads a whole frame, as the simulator sends it.
BlockReader ReadFrame(const std::string& frame, BlockReader::Step* last = nullptr) {
  // Feeding stops at the first step other than More, so a later byte cannot overwrite Done or
  // Broken. An empty or unfinished frame leaves More in `last`.
  BlockReader r;
  BlockReader::Step step = BlockReader::Step::More;
  for (char c : frame) {
    step = r.Feed(static_cast<uint8_t>(c));
    if (step != BlockReader::Step::More) break;
  }
  if (last) *last = step;
  return r;
}

// The simulator's replies as its worked frames give them, in the order of the last example:
// a booking reply, then a short reply whose check covers a position the booking reply left.
TEST(KasseWire, ReplyFramesDecodeAndTheirChecksFollowTheKeptPositions) {
  std::string booking = B({0x10, 0x02, 0x00, 0x1D, 0xF1, 0xF2, 0x09, 0x30, 0x02, 0x07, 0x20,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x45, 0x03,
                           0x00, 0x01, 0x00, 0x03, 0x00, 0x42, 0x00, 0x00, 0x0C, 0x10, 0x03});
  std::string shortReply =
      B({0x10, 0x02, 0x00, 0x13, 0xF2, 0xF1, 0x09, 0x30, 0x03, 0x07, 0x10, 0x10, 0x00,
         0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x03, 0x10, 0x03});
  ReplyMirror mirror;
  BlockReader::Step step;
  BlockReader r = ReadFrame(booking, &step);
  ASSERT_EQ(step, BlockReader::Step::Done);
  // Stored() holds the 28 data bytes and then the check byte, without the framing, so the check is
  // cut off before the data is examined.
  std::string data = r.Stored().substr(0, 28);
  EXPECT_EQ(static_cast<uint8_t>(r.Stored().back()), 0x0C);
  EXPECT_EQ(mirror.ExpectedCheck(data, 2), 0x0C);
  EXPECT_EQ(CheckReplyLayout(data, 2, 0), std::nullopt);
  EXPECT_NE(CheckReplyLayout(data, 2, 1), std::nullopt) << "sequence number is checked";
  BlockBooking b = DecodeBookingReply(data);
  EXPECT_EQ(b.waiter, 1);
  EXPECT_EQ(b.table, 345);
  EXPECT_EQ(b.plu, 42);
  EXPECT_EQ(b.quantity, 3);
  // The mirror must take the booking reply before the next check is computed. The short reply
  // fills only indexes 0 to 18, and the booking reply left 0x03 at index 19: the expected check is
  // 0x03 with this mirror and 0x00 with a fresh one.
  mirror.Take(data);

  r = ReadFrame(shortReply, &step);
  ASSERT_EQ(step, BlockReader::Step::Done);
  data = r.Stored().substr(0, 19);
  EXPECT_EQ(data[8], 0x10) << "a doubled DLE is stored once";
  EXPECT_EQ(mirror.ExpectedCheck(data, 3), 0x03);
  EXPECT_EQ(ReplyMirror().ExpectedCheck(data, 3), 0x00) << "a fresh buffer gives another check";
  EXPECT_EQ(CheckReplyLayout(data, 3, 1), std::nullopt);
  // The short reply has 3 at index 6, so asking for job 5 is refused although the sequence number
  // fits.
  EXPECT_NE(CheckReplyLayout(data, 5, 1), std::nullopt) << "a short reply is no table reply";
}

TEST(KasseWire, BrokenReplyFramesAreNamed) {
  struct Case {
    const char* name;
    std::string frame;
    const char* error;
  } cases[] = {
      {"10 41", B({0x10, 0x41}), "expected STX"},
      {"DLE x inside", B({0x10, 0x02, 0x01, 0x10, 'x'}), "DLE followed by"},
      {"no check byte", B({0x10, 0x02, 0x10, 0x03}), "without check byte"},
      {"first byte not DLE", B({0x06}), "expected DLE"},
  };
  for (const Case& c : cases) {
    BlockReader::Step step;
    BlockReader r = ReadFrame(c.frame, &step);
    EXPECT_EQ(step, BlockReader::Step::Broken) << c.name;
    // Only a part of the message is compared, so the reader may add details such as the offending
    // byte.
    EXPECT_NE(r.Error().find(c.error), std::string::npos) << c.name << ": " << r.Error();
  }
  // The frame has no DLE ETX, so only the length limit can turn the last step from More into
  // Broken.
  std::string longFrame = B({0x10, 0x02}) + std::string(201, 'a');
  BlockReader::Step step;
  ReadFrame(longFrame, &step);
  EXPECT_EQ(step, BlockReader::Step::Broken) << "more than 200 stored bytes";
}

TEST(KasseWire, BytesAreShownByNameQuotedOrInHex) {
  // A single printable byte gets single quotes, a run of them double quotes; 0x80 has no name and
  // is shown as bare hex.
  EXPECT_EQ(DescribeBytes(B({0x04, '1', 0x05})), "EOT '1' ENQ");
  EXPECT_EQ(DescribeBytes(B({0x10, '0'})), "DLE '0'");
  EXPECT_EQ(DescribeBytes(B({0x02, 'K', '1', 0x03, 0x80})), "STX \"K1\" ETX 80");
  // The second argument is the LRC as received. It is compared with the one computed for the text,
  // 0x48 for "K", so 'I' (0x49) is reported as wrong.
  EXPECT_EQ(DescribeTelegram("K", 'H'), "STX \"K\" ETX LRC 48 ok");
  EXPECT_EQ(DescribeTelegram("K", 'I'), "STX \"K\" ETX LRC 49 falsch");
  // The first 18 characters split into 3, 5, 5 and 5 digits; the signed rest appears only in the
  // raw text in brackets.
  const Text booking = DescribeBookingLine("005000070004200001+0000001");
  EXPECT_EQ(booking.en,
            "service 005, table 00007, PLU 00042, quantity 00001 (005000070004200001+0000001)");
  EXPECT_EQ(booking.de,
            "Service 005, Tisch 00007, PLU 00042, Menge 00001 (005000070004200001+0000001)");
  // 26 characters, but a cancellation reply's shape: not read as a booking.
  const Text other = DescribeBookingLine("/005000420000-000010000000");
  EXPECT_EQ(other.en, "text \"/005000420000-000010000000\"");
  EXPECT_EQ(other.de, "Text \"/005000420000-000010000000\"");
  const Text block = DescribeBlock(B({0x00, 0x01}), 0x01);
  EXPECT_EQ(block.en, "DLE STX 00 01 check 01 DLE ETX");
  EXPECT_EQ(block.de, "DLE STX 00 01 Prüfbyte 01 DLE ETX");
}

}  // namespace
}  // namespace brixola::kasse

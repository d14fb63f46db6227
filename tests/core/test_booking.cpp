// Booking entry: the 26-character booking line, the clamping of the fields, PLUs that do not
// fit five digits, and the notice for registers without a protocol.
#include <gtest/gtest.h>

#include "fakes.h"

namespace brixola::test {

struct BookingCase {
  const char* expected;  // the queued line
  uint8_t tischModus;
  BookingEntry entry;
};

class BookingLine : public ::testing::TestWithParam<BookingCase> {};

TEST_P(BookingLine, IsQueuedAtItsFixedPositions) {
  const BookingCase& c = GetParam();
  Rig rig(0);
  EditKonfig(rig.sa, [&](TKonfig& k) { k.TischModus = c.tischModus; });
  EXPECT_EQ(rig.sa.SendBtnClick(c.entry), Schankanlage::BookingResult::Queued);
  ASSERT_EQ(rig.sa.SendeBuffer().size(), 1u);
  EXPECT_EQ(rig.sa.SendeBuffer().front(), c.expected);
  EXPECT_EQ(rig.sa.SendeBuffer().front().size(), 26u);
  EXPECT_TRUE(rig.Messages().empty());
}

// Fields: service, table, seat, PLU, quantity.
INSTANTIATE_TEST_SUITE_P(
    Examples, BookingLine,
    ::testing::Values(BookingCase{"005000070004200001+0000001", 0, {5, 7, 0, 42, 1}},
                      BookingCase{"005000730004200001+0000001", 1, {5, 7, 3, 42, 1}},
                      BookingCase{"001000000000100001+0000001", 0, {1, 0, 0, 1, 1}},
                      BookingCase{"001999990000100001+0000001", 1, {1, 9999, 9, 1, 1}},
                      BookingCase{"099999900000100099+0000001", 2, {99, 9999, 0, 1, 99}},
                      // The seat is ignored without the table-and-seat mode.
                      BookingCase{"005000070004200001+0000001", 0, {5, 7, 8, 42, 1}},
                      // PLUs above 65535 keep their own five digits.
                      BookingCase{"001000006553500001+0000001", 0, {1, 0, 0, 65535, 1}},
                      BookingCase{"001000006553600001+0000001", 0, {1, 0, 0, 65536, 1}},
                      BookingCase{"001000007000000001+0000001", 0, {1, 0, 0, 70000, 1}},
                      BookingCase{"001000009999900001+0000001", 0, {1, 0, 0, 99999, 1}}));

// Values beyond a field's range are held to the range before the line is built.
INSTANTIATE_TEST_SUITE_P(
    Clamping, BookingLine,
    ::testing::Values(BookingCase{"099000000000100001+0000001", 0, {150, 0, 0, 1, 1}},
                      BookingCase{"001000000000100001+0000001", 0, {0, -5, 0, 0, 0}},
                      BookingCase{"001099990000100001+0000001", 0, {1, 12345, 0, 1, 1}},
                      BookingCase{"001000090000100099+0000001", 1, {1, 0, 12, 1, 500}},
                      BookingCase{"001000000000100001+0000001", 1, {-1, -1, -1, -1, -1}}));

TEST(Booking, PluWithMoreThanFiveDigitsIsRefusedAndLogged) {
  Rig rig(0);
  EXPECT_EQ(rig.sa.SendBtnClick({5, 7, 0, 123456, 1}), Schankanlage::BookingResult::Refused);
  EXPECT_TRUE(rig.sa.SendeBuffer().empty());
  ASSERT_EQ(rig.Messages().size(), 1u);
  EXPECT_EQ(rig.Messages()[0], "PLU 123456 hat mehr als 5 Stellen - Buchung nicht gesendet !");
}

TEST(Booking, RegistersWithoutProtocolQueueTheNotice) {
  for (uint8_t type : {3, 4, 7}) {
    Rig rig(type);
    EXPECT_EQ(rig.sa.SendBtnClick({5, 7, 0, 123456, 1}), Schankanlage::BookingResult::Notice);
    ASSERT_EQ(rig.sa.SendeBuffer().size(), 1u);
    EXPECT_EQ(rig.sa.SendeBuffer().front(), "Kasse nicht implementiert !");
    EXPECT_TRUE(rig.Messages().empty());
  }
}

TEST(Booking, PressesQueueInOrderOfEntry) {
  Rig rig(2);  // the block protocol fetches the same lines
  rig.sa.SendBtnClick({1, 1, 0, 11, 1});
  rig.sa.SendBtnClick({2, 2, 0, 22, 2});
  rig.sa.SendBtnClick({3, 3, 0, 33, 3});
  ASSERT_EQ(rig.sa.SendeBuffer().size(), 3u);
  EXPECT_EQ(rig.sa.SendeBuffer()[0], "001000010001100001+0000001");
  EXPECT_EQ(rig.sa.SendeBuffer()[2], "003000030003300003+0000001");
}

}  // namespace brixola::test

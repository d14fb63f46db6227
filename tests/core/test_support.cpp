// Number helpers and timeout slots.
#include <gtest/gtest.h>

#include "fakes.h"
#include "support/rtimer.h"
#include "support/utils.h"

namespace brixola::test {

// Zeros fill the left up to the width, while a longer number loses its leading digits: 12345 at
// width 4 gives 2345. Width 0 leaves nothing.
TEST(IntToStrZ, PadsOrKeepsTheLastDigits) {
  struct Row {
    uint16_t n;
    uint8_t width;
    const char* text;
  } rows[] = {{7, 3, "007"},       {12345, 4, "2345"}, {1, 7, "0000001"},
              {65535, 5, "65535"}, {65535, 3, "535"},  {65535, 8, "00065535"},
              {0, 1, "0"},         {0, 0, ""},         {42, 0, ""}};
  // Unary plus makes the uint8_t width an int; otherwise the stream would print a character.
  for (const auto& r : rows) EXPECT_EQ(IntToStrZ(r.n, r.width), r.text) << r.n << "/" << +r.width;
}

// The whole text must convert or the result is 0: leading blanks pass, a trailing one fails.
// Decimal input must fit the signed range, but hexadecimal may fill all 32 bits, so $FFFFFFFF
// becomes -1.
TEST(ValInt, AcceptsWhatTheIntegerConversionAccepts) {
  struct Row {
    const char* text;
    int32_t value;
  } rows[] = {{" 42", 42},        {"42 ", 0},
              {"$1F", 31},        {"0x1F", 31},
              {"x1f", 31},        {"X1F", 31},
              {"0X1f", 31},       {"-7", -7},
              {"+7", 7},          {"", 0},
              {"   ", 0},         {"2147483647", INT32_MAX},
              {"2147483648", 0},  {"-2147483648", INT32_MIN},
              {"-2147483649", 0}, {"$FFFFFFFF", -1},
              {"$100000000", 0},  {"-$10", 16},
              {"$", 0},           {"0x", 0},
              {"1a", 0},          {"-", 0},
              {"0042", 42},       {"99999999999999999999", 0}};
  for (const auto& r : rows) EXPECT_EQ(ValInt(r.text), r.value) << '"' << r.text << '"';
}

// Mode 1 pads hexadecimal to at least two digits, mode 2 writes binary without leading zeros, and
// modes 3 and 255 give an empty string.
TEST(FormatNum, WritesEachMode) {
  struct Row {
    uint32_t v;
    uint8_t mode;
    const char* text;
  } rows[] = {{3, 0, "3"},     {0, 0, "0"},         {4294967295u, 0, "4294967295"},
              {10, 1, "0x0A"}, {4096, 1, "0x1000"}, {0, 1, "0x00"},
              {5, 2, "b101"},  {1, 2, "b1"},        {0, 2, "b0"},
              {0, 3, ""},      {99, 255, ""}};
  for (const auto& r : rows) EXPECT_EQ(FormatNum(r.v, r.mode), r.text) << r.v << "/" << +r.mode;
}

TEST(BytesToHex, UpperCaseHighNibbleFirst) {
  EXPECT_EQ(BytesToHex(Bytes({0x00, 0xAB, 0x7F}), 3), "00AB7F");
  EXPECT_EQ(BytesToHex(Bytes({0x00, 0xAB}), 0), "");
  EXPECT_EQ(BytesToHex(std::string(255, '\x10'), 255).size(), 510u);
  EXPECT_EQ(BytesToHex(Bytes({0x01}), 5), "01");  // never reads past the bytes given
}

TEST(Bcd, ConvertsBothWaysAndKeepsTheFormulaOutsideItsRange) {
  struct Row {
    uint8_t plain, bcd;
  } rows[] = {{0, 0x00}, {42, 0x42}, {99, 0x99}, {9, 0x09}, {10, 0x10}};
  for (const auto& r : rows) {
    EXPECT_EQ(ByteToBcd(r.plain), r.bcd);
    EXPECT_EQ(BcdToByte(r.bcd), r.plain);
  }
  // Above 99 the arithmetic simply runs on: 123 gives 12 * 16 + 3 = 195, or 0xC3, and 0xFF gives
  // 15 * 10 + 15 = 165.
  EXPECT_EQ(ByteToBcd(123), 0xC3);
  EXPECT_EQ(BcdToByte(0xFF), 165);
  EXPECT_EQ(BcdToByte(0x1A), 20);
}

TEST(WireToUtf8, DecodesWindows1252) {
  EXPECT_EQ(WireToUtf8("Z124"), "Z124");
  EXPECT_EQ(WireToUtf8(Bytes({'S', 't', 0xFC, 'c', 'k'})), "Stück");
  EXPECT_EQ(WireToUtf8(Bytes({0x80})), "€");
  // 0x81 has no character in this code page, so the result is U+FFFD in UTF-8.
  EXPECT_EQ(WireToUtf8(Bytes({0x81})), "\xEF\xBF\xBD");
}

TEST(TimeoutSlots, ExpiresStrictlyAfterTheDuration) {
  uint32_t now = 5000;
  // The clock reads now by reference, so the test moves time by changing the variable, without
  // waiting.
  TimeoutSlots slots([&] { return now; });
  slots.StartTimer(1, 1000);
  now += 1000;
  EXPECT_FALSE(slots.TimerExpired(1));
  now += 1;
  EXPECT_TRUE(slots.TimerExpired(1));
}

// Unsigned 32-bit subtraction keeps the elapsed time right across the wrap: 0x100 - 0xFFFFFF00 is
// 0x200.
TEST(TimeoutSlots, SurvivesTheCounterWrapping) {
  uint32_t now = 0xFFFFFF00u;
  TimeoutSlots slots([&] { return now; });
  slots.StartTimer(1, 1000);
  now += 0x200;  // wrapped past zero, 512 ms elapsed
  EXPECT_FALSE(slots.TimerExpired(1));
  now += 489;  // 1001 ms
  EXPECT_TRUE(slots.TimerExpired(1));
}

TEST(TimeoutSlots, NegativeDurationExpiresAtOnceAndSlotsAreIndependent) {
  uint32_t now = 0;
  TimeoutSlots slots([&] { return now; });
  // No time passes in this test, yet 0 elapsed already exceeds -1; taken as unsigned, -1 would
  // become a very long wait.
  slots.StartTimer(2, -1);
  slots.StartTimer(1, 10);
  EXPECT_TRUE(slots.TimerExpired(2));
  EXPECT_FALSE(slots.TimerExpired(1));
  slots.StartTimer(21, 100000);         // outside the table: ignored
  EXPECT_TRUE(slots.TimerExpired(21));  // and never holds a wait
}

}  // namespace brixola::test

// The delay fault on the wire: an answer held back is never doubled, a repeat of a telegram
// whose answer is still held is not carried out again, the telegram sender's time-out runs
// from the moment its frame leaves, and what a delay may hold is bounded. Every exchange is
// played with the fault armed, cleared and armed again, its bytes in one read and one byte
// a tick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/linewire.h"
#include "fakes.h"
#include "frames/block.h"

namespace brixola::test {
namespace {

void Arm(Rig& rig, const std::vector<std::string_view>& words) {
  std::string error;
  std::optional<FaultCommand> cmd = ParseFaultCommand(words, error);
  ASSERT_TRUE(cmd) << error;
  rig.sa.ApplyFault(*cmd);
}

int CountMessages(const Rig& rig, const std::string& prefix) {
  int n = 0;
  for (const std::string& m : rig.Messages()) n += m.starts_with(prefix) ? 1 : 0;
  return n;
}

enum class Grouping { OneRead, ByteByByte };

// Feeds the bytes at the host's present time, in one tick or one tick per byte, and returns
// what the simulator wrote meanwhile.
std::string Play(Rig& rig, const std::string& bytes, Grouping g) {
  if (g == Grouping::OneRead || bytes.empty()) {
    rig.Tick(bytes);
  } else {
    for (char c : bytes) rig.Tick(std::string(1, c));
  }
  return ToHex(rig.port.TakeWritten());
}

const std::string kOrder = Telegram("/00700042+00003");
const std::string kEnq = Bytes({ENQ});
const char* const kBooked = "Bestellung : Kellner 007, Artikel 00042, +00003 Stück";

struct ClearCase {
  uint8_t typ;
  Grouping grouping;
  std::vector<std::string_view> clear;  // the command that ends the delay
};

std::string Name(const ClearCase& c) {
  return "Typ" + std::to_string(c.typ) +
         (c.grouping == Grouping::OneRead ? "_OneRead" : "_ByteByByte") + "_" +
         (c.clear.size() == 1 ? "off" : "delay0");
}

class DelayCleared : public ::testing::TestWithParam<ClearCase> {};

// The register polls and repeats its order every 3 s while every answer is held for 10 s.
// The order is booked once; when the delay ends its ACK leaves at once and the stale poll
// ACKs are dropped. Armed again, a new order is booked and answered late, and its repeat
// while the answer is held is not booked.
TEST_P(DelayCleared, AnOrderIsBookedOnceAndOnlyItsAnswerLeavesWhenTheDelayEnds) {
  const ClearCase& c = GetParam();
  Rig rig(c.typ);
  Arm(rig, {"delay", "10000"});
  rig.port.TakeWritten();

  EXPECT_EQ(Play(rig, kEnq, c.grouping), "");
  EXPECT_EQ(Play(rig, kOrder, c.grouping), "");
  for (uint32_t t : {3000u, 6000u}) {
    rig.host.now = t;
    EXPECT_EQ(Play(rig, kEnq, c.grouping), "");
    EXPECT_EQ(Play(rig, kOrder, c.grouping), "") << "a repeat gets no answer of its own";
  }
  EXPECT_EQ(CountMessages(rig, kBooked), 1) << ::testing::PrintToString(rig.Messages());
  EXPECT_EQ(CountMessages(rig, "Störung Verzögerung: Telegramm \"/00700042+00003\" wiederholt"), 2);

  rig.host.now = 7000;
  Arm(rig, c.clear);
  EXPECT_EQ(ToHex(rig.port.TakeWritten()), "06") << "the order's ACK at once, no poll ACK";
  EXPECT_EQ(
      CountMessages(rig, "Störung Verzögerung: 1 zurückgehaltene Antwort gesendet, 3 verworfen"), 1)
      << ::testing::PrintToString(rig.Messages());
  rig.host.now = 20000;
  EXPECT_EQ(Play(rig, "", c.grouping), "") << "nothing held is left";
  EXPECT_FALSE(rig.sa.CountdownRunning());
  EXPECT_EQ(Play(rig, kEnq, c.grouping), "06");

  Arm(rig, {"delay", "100"});
  EXPECT_EQ(Play(rig, kOrder, c.grouping), "");
  rig.host.now = 20050;
  EXPECT_EQ(Play(rig, kOrder, c.grouping), "");
  rig.host.now = 20100;
  EXPECT_EQ(Play(rig, "", c.grouping), "06");
  EXPECT_EQ(CountMessages(rig, kBooked), 2) << "the register saw the first ACK: a new order";
  EXPECT_EQ(Play(rig, kOrder, c.grouping), "") << "held again";
  rig.host.now = 20200;
  EXPECT_EQ(Play(rig, "", c.grouping), "06");
  EXPECT_EQ(CountMessages(rig, kBooked), 3);
}

std::vector<ClearCase> ClearCases() {
  std::vector<ClearCase> all;
  for (uint8_t typ : {0, 1}) {
    for (Grouping g : {Grouping::OneRead, Grouping::ByteByByte}) {
      all.push_back({typ, g, {"off"}});
      all.push_back({typ, g, {"delay", "0"}});
    }
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Delay, DelayCleared, ::testing::ValuesIn(ClearCases()),
                         [](const auto& info) { return Name(info.param); });

// A cancellation is answered with a reply telegram: held like an ACK, and a repeat of the
// cancellation while the reply is held takes nothing off the ledger a second time.
TEST(DelayFault, ARepeatedCancellationWhileItsReplyIsHeldIsNotCarriedOutAgain) {
  for (Grouping g : {Grouping::OneRead, Grouping::ByteByByte}) {
    SCOPED_TRACE(g == Grouping::OneRead ? "one read" : "byte by byte");
    Rig rig(0);
    Play(rig, kOrder, g);  // 3 ordered
    Arm(rig, {"delay", "500"});
    rig.port.TakeWritten();
    const std::string cancel = Telegram("/00700042-00001");
    const std::string reply = Telegram("/00700042-00001");
    std::string wire;
    int cancels = 0;
    rig.host.pump = [&] {
      wire += rig.port.TakeWritten();
      ++rig.host.now;
      // The register repeats its cancellation at 200 ms, then takes the reply with ACK.
      if (rig.host.now == 200) rig.port.Feed(cancel);
      if (wire.find(static_cast<char>(STX)) != std::string::npos && cancels == 0) {
        ++cancels;
        rig.port.Feed(kAck);
      }
      rig.sa.Timer1Timer();
    };
    Play(rig, cancel, g);
    wire += rig.port.TakeWritten();
    EXPECT_EQ(ToHex(wire), ToHex(reply)) << "one reply, sent once";
    EXPECT_EQ(CountMessages(rig, "Storno : Kellner 007"), 1)
        << ::testing::PrintToString(rig.Messages());
    EXPECT_EQ(CountMessages(rig, "Timeout Antwort"), 0);
    Arm(rig, {"off"});
    rig.port.TakeWritten();
    rig.host.pump = [&rig] { ++rig.host.now; };
    // The ledger took 1 off 3: a cancellation of 2 still succeeds, one of 3 would not.
    Play(rig, Telegram("/00700042-00002"), g);
    EXPECT_EQ(CountMessages(rig, "Storno : Kellner 007, Artikel 00042, -00002"), 1)
        << ::testing::PrintToString(rig.Messages());
  }
}

struct FetchCase {
  uint8_t typ;
  Grouping grouping;
  bool clearWhileHeld;  // `fault off` while the first booking is held
};

class DelayedFetch : public ::testing::TestWithParam<FetchCase> {};

// Timeout2 1000, delay 2000: each booking leaves once, 2 s late, and the sender's wait runs
// from then on; the register's repeat of its data request while the booking is held is not
// answered with a second copy.
TEST_P(DelayedFetch, EachBookingReachesTheRegisterOnce) {
  const FetchCase& c = GetParam();
  Rig rig(c.typ);
  EditKonfig(rig.sa, [&](TKonfig& k) { k.Timeout2 = 1000; });
  for (uint16_t table : {7, 8, 9}) rig.sa.SendBtnClick(BookingEntry{5, table, 0, 42, 1});
  const std::vector<std::string> bookings(rig.sa.SendeBuffer().begin(), rig.sa.SendeBuffer().end());
  Arm(rig, {"delay", "2000"});
  rig.port.TakeWritten();

  std::string wire;
  std::string toFeed;  // the register's bytes still to come, fed as the grouping says
  uint32_t start = 0;
  std::size_t acked = 0;
  rig.host.pump = [&] {
    const std::string w = rig.port.TakeWritten();
    wire += w;
    ++rig.host.now;
    if (c.clearWhileHeld && rig.host.now == start + 500) Arm(rig, {"off"});
    if (rig.host.now == start + 1500) toFeed += Telegram("K");  // the register repeats
    if (w.find(static_cast<char>(STX)) != std::string::npos) {
      toFeed += kAck;
      ++acked;
    }
    if (!toFeed.empty()) {
      const std::size_t n = c.grouping == Grouping::OneRead ? toFeed.size() : 1;
      rig.port.Feed(toFeed.substr(0, n));
      toFeed.erase(0, n);
    }
    rig.sa.Timer1Timer();
  };
  for (int i = 0; i < 3; ++i) {
    start = rig.host.now;
    Play(rig, Telegram("K"), c.grouping);
    while (!toFeed.empty()) rig.host.PumpMessages();
    if (i == 0 && c.clearWhileHeld) Arm(rig, {"delay", "2000"});  // armed again
  }
  wire += rig.port.TakeWritten();
  std::string expected;
  for (const std::string& b : bookings) expected += Telegram(b);
  EXPECT_EQ(ToHex(wire), ToHex(expected));
  EXPECT_EQ(acked, 3u);
  EXPECT_TRUE(rig.sa.SendeBuffer().empty());
  EXPECT_EQ(CountMessages(rig, "Timeout Antwort"), 0) << ::testing::PrintToString(rig.Messages());
  EXPECT_EQ(CountMessages(rig, "Meldung abgesetzt"), 3);
}

INSTANTIATE_TEST_SUITE_P(Delay, DelayedFetch,
                         ::testing::Values(FetchCase{0, Grouping::OneRead, false},
                                           FetchCase{0, Grouping::ByteByByte, false},
                                           FetchCase{1, Grouping::OneRead, false},
                                           FetchCase{1, Grouping::ByteByByte, false},
                                           FetchCase{0, Grouping::OneRead, true},
                                           FetchCase{1, Grouping::ByteByByte, true}),
                         [](const auto& info) {
                           const FetchCase& c = info.param;
                           return "Typ" + std::to_string(c.typ) +
                                  (c.grouping == Grouping::OneRead ? "_OneRead" : "_ByteByByte") +
                                  (c.clearWhileHeld ? "_ClearedWhileHeld" : "");
                         });

// A flood of polls under a long delay: at most kMaxHeld answers are held, the drop is logged
// once when it starts and once with its count when the delay ends; a telegram that finds the
// hold full is neither carried out nor answered (the register repeats it).
TEST(DelayFault, AFloodOfPollsHoldsAtMostTheBoundAndLogsTheDropOnce) {
  for (Grouping g : {Grouping::OneRead, Grouping::ByteByByte}) {
    SCOPED_TRACE(g == Grouping::OneRead ? "one read" : "byte by byte");
    Rig rig(1);
    for (int round = 0; round < 2; ++round) {
      Arm(rig, {"delay", "60000"});
      rig.port.TakeWritten();
      const std::size_t before = rig.host.logLines.size();
      for (int i = 0; i < 5; ++i) Play(rig, std::string(1000, static_cast<char>(ENQ)), g);
      EXPECT_EQ(Play(rig, kOrder, g), "");
      EXPECT_EQ(CountMessages(rig, kBooked), 0) << "the full hold takes no job";
      EXPECT_EQ(rig.sa.HeldAnswers(), PortWriter::kMaxHeld);
      EXPECT_LE(rig.host.logLines.size() - before, PortWriter::kMaxHeld + 2)
          << "one line per held answer at most, the drop once";
      EXPECT_EQ(CountMessages(rig, "Störung Verzögerung: 1000 Antworten zurückgehalten"),
                round + 1);
      Arm(rig, {"off"});
      EXPECT_EQ(ToHex(rig.port.TakeWritten()), "") << "only poll ACKs were held";
      EXPECT_EQ(rig.sa.HeldAnswers(), 0u);
      EXPECT_EQ(
          CountMessages(
              rig, "Störung Verzögerung: 0 zurückgehaltene Antworten gesendet, 5001 verworfen"),
          round + 1)
          << ::testing::PrintToString(rig.Messages());
    }
    EXPECT_EQ(Play(rig, kOrder, g), "06");
    EXPECT_EQ(CountMessages(rig, kBooked), 1);
  }
}

// The block link's wait for the register's DLE '0' runs from the moment the reply leaves: a
// delay longer than Timeout1 still delivers the booking once, and it leaves the queue when
// the register takes it.
TEST(DelayFault, ABlockReplyHeldLongerThanTimeout1IsStillTakenOnce) {
  for (Grouping g : {Grouping::OneRead, Grouping::ByteByByte}) {
    SCOPED_TRACE(g == Grouping::OneRead ? "one read" : "byte by byte");
    Rig rig(2);
    EditKonfig(rig.sa, [&](TKonfig& k) { k.Timeout1 = 100; });
    rig.sa.SendBtnClick(BookingEntry{5, 7, 0, 42, 1});
    Arm(rig, {"delay", "500"});
    rig.port.TakeWritten();
    // Ticks a millisecond apart until the simulator writes something (at most 2 s).
    auto answer = [&rig] {
      std::string w;
      for (int i = 0; i < 2000 && w.empty(); ++i) {
        ++rig.host.now;
        rig.Tick();
        w = rig.port.TakeWritten();
      }
      return ToHex(w);
    };
    const std::string fetch = frames::EncodeRequestBlock(Bytes({0, 0, 0, 0, 0, 0, 2, 7}));
    EXPECT_EQ(Play(rig, Bytes({EOT, '1', ENQ}), g), "");
    EXPECT_EQ(answer(), "10 30");
    EXPECT_EQ(Play(rig, fetch, g), "");
    EXPECT_EQ(answer(), "10 31");
    EXPECT_EQ(Play(rig, Bytes({EOT}) + Bytes({EOT, '0', ENQ}), g), "");
    EXPECT_TRUE(answer().starts_with("10 02")) << "the booking reply, 500 ms late";
    EXPECT_EQ(Play(rig, Bytes({DLE, '0'}), g), "");
    EXPECT_EQ(answer(), "04");
    EXPECT_TRUE(rig.sa.SendeBuffer().empty()) << ::testing::PrintToString(rig.Messages());
    EXPECT_EQ(CountMessages(rig, "Buchung nicht bestätigt"), 0);
  }
}

}  // namespace
}  // namespace brixola::test

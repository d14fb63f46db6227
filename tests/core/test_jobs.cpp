// Job interpreter: each job of both register types on the wire (telegram in, ACK, NAK or reply
// telegram out), its log lines and its effect on the ledger and the send queue, the reading of
// the fields, and numbers the ledger cannot hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/linewire.h"
#include "fakes.h"
#include "lineproto/telegramfield.h"

namespace brixola::test {

using Lines = std::vector<std::string>;

// One field as cut from a telegram, with the number the interpreter must read from it. The field
// may be empty, as it is when the telegram ends before it.
struct FieldCase {
  const char* field;
  int32_t value;
};

class FieldReading : public ::testing::TestWithParam<FieldCase> {};

// Reading never fails: whatever is not a number counts as 1. A real 0 stays 0, which matters
// because waiter 0 and article 0 have meanings of their own in the jobs below.
TEST_P(FieldReading, ReadsANumberOrOne) {
  EXPECT_EQ(TelegramNumber(GetParam().field), GetParam().value) << '"' << GetParam().field << '"';
}

// Leading blanks and a sign are accepted before decimal digits, trailing characters are not.
// Hexadecimal is introduced by $, x or 0x in either case, so "$1F" is 1 * 16 + 15 = 31, but a sign
// before such a prefix makes the field unreadable and gives 1. A prefix or sign with no digits
// after it gives 1 too.
INSTANTIATE_TEST_SUITE_P(
    Fields, FieldReading,
    ::testing::Values(FieldCase{"007", 7}, FieldCase{"  7", 7}, FieldCase{"+0003", 3},
                      FieldCase{"-0003", -3}, FieldCase{"0", 0}, FieldCase{"99999", 99999},
                      FieldCase{"$1F", 31}, FieldCase{"x1f", 31}, FieldCase{"X1F", 31},
                      FieldCase{"0x1F", 31}, FieldCase{"0XfF", 255},
                      // Not a number: 1.
                      FieldCase{"", 1}, FieldCase{"   ", 1}, FieldCase{"abc", 1},
                      FieldCase{"7 ", 1}, FieldCase{"-", 1}, FieldCase{"+$1F", 1},
                      FieldCase{"-0x1", 1}, FieldCase{"$", 1}, FieldCase{"0x", 1},
                      FieldCase{"1-2", 1}));

// Positions count from 1 and both ends are included: 10 to 15 of the full order are the sign and
// five digits. In "/0070004" only positions 5 to 8 exist, so asking for 5 to 9 gives four
// characters. A start beyond the end gives an empty text, which TelegramNumber then reads as 1.
TEST(TelegramText, CutsShortWhereTheTextEnds) {
  EXPECT_EQ(TelegramText("/00700042+00003", 10, 15), "+00003");
  EXPECT_EQ(TelegramText("/0070004", 5, 9), "0004");
  EXPECT_EQ(TelegramText("/007", 5, 9), "");
  EXPECT_EQ(TelegramText("/", 2, 4), "");
}

// One telegram from the register with everything it must cause: the bytes sent back, the log lines
// and the state of the ledger. A null setup starts from a new rig, and a null check leaves the
// ledger unexamined.
struct JobCase {
  const char* name;
  uint8_t type;
  std::function<void(Rig&)> setup;  // drives the state there, on the wire where it can
  std::string text;
  // An empty wire means the simulator stays silent, without even a NAK. That is what unknown jobs
  // get.
  std::string wire;  // what the simulator sends; the register ACKs every telegram
  Lines messages;
  std::function<void(const Ledger&)> check;
};

class Job : public ::testing::TestWithParam<JobCase> {};

// Runs one job in a single tick. The register's answers must be queued first, because a
// cancellation is answered by a telegram of the simulator's own, which in turn waits for an ACK
// inside the same tick.
TEST_P(Job, AnswersLogsAndKeepsTheLedger) {
  const JobCase& c = GetParam();
  Rig rig(c.type);
  ScriptedRegister reg(rig);
  reg.answers.assign(4, kAck);
  if (c.setup) c.setup(rig);
  // Takes away what the setup put on the wire, such as the ACKs to its order telegrams, so that
  // the comparison below sees only this job's bytes.
  reg.Wire();
  // For the same reason the log starts empty: orders made by the setup write "Bestellung" lines of
  // their own.
  rig.host.logLines.clear();
  rig.Tick(Telegram(c.text));
  EXPECT_EQ(reg.Wire(), c.wire);
  // The order of the lines counts. An order that cannot be booked logs the refusal before the
  // order line, while a refused table logs the request first and the refusal after it.
  EXPECT_EQ(rig.Messages(), c.messages);
  if (c.check) c.check(rig.sa.LedgerTables());
}

// Quantities booked the way the register books them: one order telegram per cell.
struct Cell3 {
  int waiter, article, quantity;
};
// Goes through the real order job instead of writing to the ledger, so the starting quantities
// obey the same rules as those under test. The cells are captured by value because the returned
// function runs long after this call has ended.
std::function<void(Rig&)> Ordered(std::vector<Cell3> cells) {
  return [cells](Rig& rig) {
    for (const Cell3& c : cells) {
      char text[32];
      // The widths are minimums, so the layout holds only while the waiter has at most three
      // digits and the article and quantity at most five. {7, 42, 5} becomes "/00700042+00005".
      std::snprintf(text, sizeof text, "/%03d%05d+%05d", c.waiter, c.article, c.quantity);
      // One tick for each telegram, so an order is finished before the next one arrives.
      rig.Tick(Telegram(text));
    }
  };
}
const auto kCell7_42_5 = Ordered({{7, 42, 5}});
const auto kCell7_42_2 = Ordered({{7, 42, 2}});
const auto kCell7_42_3 = Ordered({{7, 42, 3}});
// The numbers are captured by value since the check runs after this function has returned. Several
// cases expect the starting quantity again, which shows that a refused job left the cell alone.
std::function<void(const Ledger&)> Cell(int waiter, int article, int expected) {
  return [=](const Ledger& l) { EXPECT_EQ(l.Quantity(waiter, article), expected); };
}
// Builds the same bytes as Telegram; the separate name marks a telegram that the simulator sends.
std::string Reply(const std::string& text) {
  return Telegram(text);
}

// An order is answered with a bare ACK, a cancellation with a telegram that repeats its text. If
// more is cancelled than was ordered, 3 from 2, nothing is taken and the reply carries quantity
// 00000, which tells the register that it failed. A lone "/" has only empty fields, each read as
// 1, so it books one of article 1 for waiter 1, while the log shows the fields as they came,
// empty. Waiter 0 may not cancel and gets a NAK with no log line.
INSTANTIATE_TEST_SUITE_P(
    Orders, Job,
    ::testing::Values(JobCase{"SlashAloneOrdersOneOfArticle1ForWaiter1",
                              1,
                              nullptr,
                              "/",
                              kAck,
                              {"Bestellung : Kellner , Artikel ,  Stück"},
                              Cell(1, 1, 1)},
                      JobCase{"OrderAdds",
                              1,
                              kCell7_42_5,
                              "/00700042+00003",
                              kAck,
                              {"Bestellung : Kellner 007, Artikel 00042, +00003 Stück"},
                              Cell(7, 42, 8)},
                      JobCase{"OrderWithArticle0IsAckedButNotBooked",
                              0,
                              nullptr,
                              "/00700000+00003",
                              kAck,
                              {"Bestellung : Kellner 007, Artikel 00000, +00003 Stück"},
                              [](const Ledger& l) { EXPECT_EQ(l.Quantity(7, 1), 0); }},
                      JobCase{"CancellationTakes",
                              1,
                              kCell7_42_5,
                              "/00700042-00003",
                              Reply("/00700042-00003"),
                              {"Storno : Kellner 007, Artikel 00042, -00003 Stück",
                               "Meldung abgesetzt \"/00700042-00003\""},
                              Cell(7, 42, 2)},
                      JobCase{"CancellationOfExactlyTheOrderedQuantity",
                              0,
                              kCell7_42_3,
                              "/00700042-00003",
                              Reply("/00700042-00003"),
                              {"Storno : Kellner 007, Artikel 00042, -00003 Stück",
                               "Meldung abgesetzt \"/00700042-00003\""},
                              Cell(7, 42, 0)},
                      JobCase{"CancellationOfMoreThanOrderedRepliesWithQuantity0",
                              1,
                              kCell7_42_2,
                              "/00700042-00003",
                              Reply("/00700042-00000"),
                              {"Storno ERROR : Kellner 007, Artikel 00042, -00003 Stück",
                               "Meldung abgesetzt \"/00700042-00000\""},
                              Cell(7, 42, 2)},
                      JobCase{"CancellationForWaiter0IsNakedSilently",
                              1,
                              kCell7_42_5,
                              "/00000042-00003",
                              kNak,
                              {},
                              Cell(7, 42, 5)}),
    [](const auto& info) { return std::string(info.param.name); });

// The ledger gets the numbers as read; the wire decisions use them as the layout stores them.
INSTANTIATE_TEST_SUITE_P(
    OutOfRange, Job,
    ::testing::Values(
        // 65537 is not article 1.
        JobCase{"Article65537IsNotBooked",
                1,
                nullptr,
                "/00765537+00003",
                kAck,
                {"Bestellung nicht gebucht : Kellner 7, Artikel 65537, Menge 3 außerhalb des "
                 "Bereichs !",
                 "Bestellung : Kellner 007, Artikel 65537, +00003 Stück"},
                Cell(7, 1, 0)},
        // 65536 is article 0 on the wire: acknowledged, not booked, as any article 0.
        JobCase{"Article65536CountsAsArticle0",
                1,
                nullptr,
                "/00765536+00003",
                kAck,
                {"Bestellung : Kellner 007, Artikel 65536, +00003 Stück"},
                Cell(7, 1, 0)},
        // 256 does not become 0 (nor wrap the cell).
        JobCase{"Quantity256IsNotBooked",
                1,
                kCell7_42_5,
                "/00700042+00256",
                kAck,
                {"Bestellung nicht gebucht : Kellner 7, Artikel 42, Menge 256 außerhalb des "
                 "Bereichs !",
                 "Bestellung : Kellner 007, Artikel 00042, +00256 Stück"},
                Cell(7, 42, 5)},
        JobCase{"CancellationOfQuantity256IsRefused",
                1,
                kCell7_42_5,
                "/00700042-00256",
                Reply("/00700042-00000"),
                {"Storno nicht gebucht : Kellner 7, Artikel 42, Menge 256 außerhalb des "
                 "Bereichs !",
                 "Storno ERROR : Kellner 007, Artikel 00042, -00256 Stück",
                 "Meldung abgesetzt \"/00700042-00000\""},
                Cell(7, 42, 5)},
        JobCase{"Waiter999IsNotBooked",
                0,
                nullptr,
                "/99900042+00003",
                kAck,
                {"Bestellung nicht gebucht : Kellner 999, Artikel 42, Menge 3 außerhalb des "
                 "Bereichs !",
                 "Bestellung : Kellner 999, Artikel 00042, +00003 Stück"},
                nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Waiter 7 has two articles and neighbours on both sides, so clearing too little or too much shows
// up. Waiters 1 and 255 are the ends of the allowed range, and article 9999 checks that clearing
// does not stop at low article numbers.
const auto kSomeQuantities =
    Ordered({{1, 1, 1}, {6, 42, 6}, {7, 42, 7}, {7, 9999, 7}, {8, 42, 8}, {255, 9999, 9}});
// The arguments follow the order of kSomeQuantities: w7a is waiter 7's article 42 and w7b the same
// waiter's article 9999. Untouched cells give 1, 6, 7, 7, 8, 9.
std::function<void(const Ledger&)> Quantities(int w1, int w6, int w7a, int w7b, int w8, int w255) {
  return [=](const Ledger& l) {
    EXPECT_EQ(l.Quantity(1, 1), w1);
    EXPECT_EQ(l.Quantity(6, 42), w6);
    EXPECT_EQ(l.Quantity(7, 42), w7a);
    EXPECT_EQ(l.Quantity(7, 9999), w7b);
    EXPECT_EQ(l.Quantity(8, 42), w8);
    EXPECT_EQ(l.Quantity(255, 9999), w255);
  };
}

// Number 124 stands for all waiters, not for waiter 124. Its expected reply is spelled out byte by
// byte, with 'C' (0x43) as the LRC, so this row does not depend on the helper computing it. Z000
// is neither answered nor logged. "abc" is no number, so it clears waiter 1 and the reply names
// 001. Z999 is outside 1 to 255 and clears nobody, yet the register still gets its reply.
INSTANTIATE_TEST_SUITE_P(
    WaiterCancellation, Job,
    ::testing::Values(
        JobCase{"Z124ClearsAllWaiters",
                1,
                kSomeQuantities,
                "Z124",
                Bytes({STX}) + "Z12400000-00000" + Bytes({ETX, 'C'}),
                {"Storno : ALLE Kellner ", "Meldung abgesetzt \"Z12400000-00000\""},
                Quantities(0, 0, 0, 0, 0, 0)},
        JobCase{"Z007ClearsWaiter7Only",
                0,
                kSomeQuantities,
                "Z007",
                Reply("Z00700000-00000"),
                {"Storno : Kellner 007", "Meldung abgesetzt \"Z00700000-00000\""},
                Quantities(1, 6, 0, 0, 8, 9)},
        JobCase{
            "Z000DoesNothing", 1, kSomeQuantities, "Z000", "", {}, Quantities(1, 6, 7, 7, 8, 9)},
        JobCase{"ZabcClearsWaiter1",
                1,
                kSomeQuantities,
                "Zabc",
                Reply("Z00100000-00000"),
                {"Storno : Kellner 001", "Meldung abgesetzt \"Z00100000-00000\""},
                Quantities(0, 6, 7, 7, 8, 9)},
        JobCase{"Z999ClearsNobodyButIsAnswered",
                1,
                kSomeQuantities,
                "Z999",
                Reply("Z99900000-00000"),
                {"Kellner 999 nicht im Bereich 1 bis 255 - ignoriert !", "Storno : Kellner 999",
                 "Meldung abgesetzt \"Z99900000-00000\""},
                Quantities(1, 6, 7, 7, 8, 9)}),
    [](const auto& info) { return std::string(info.param.name); });

// Sets the table directly instead of by telegram, because with type 1 a table telegram leaves the
// ledger as it is and could not prepare this state.
const auto kTable12Waiter3 = [](Rig& rig) { rig.sa.SetTable(12, 3, 1); };
// Waiter 0 means the table is free.
std::function<void(const Ledger&)> Table12(int waiter) {
  return [=](const Ledger& l) { EXPECT_EQ(l.Table(12), waiter); };
}

// Every table telegram is acknowledged, even one that is refused, so the register learns nothing
// of a refusal; only the log and the ledger show it. Waiter 000 frees the table. Type 1 logs the
// same lines as type 0 but leaves waiter 3 at the table. For table 12345 the check looks at 2345,
// its last four digits, to show that the number was not cut down to fit.
INSTANTIATE_TEST_SUITE_P(
    Tables, Job,
    ::testing::Values(JobCase{"Type0Occupies",
                              0,
                              nullptr,
                              "T00500012",
                              kAck,
                              {"Tisch Anmelden : Kellner 005, Tisch 00012 - T00500012"},
                              Table12(5)},
                      JobCase{"Type0Frees",
                              0,
                              kTable12Waiter3,
                              "T00000012",
                              kAck,
                              {"Tisch Abmelden : Tisch 00012 - T00000012"},
                              Table12(0)},
                      JobCase{"Type1OnlyLogs",
                              1,
                              kTable12Waiter3,
                              "T00500012",
                              kAck,
                              {"Tisch Anmelden : Kellner 005, Tisch 00012 - T00500012"},
                              Table12(3)},
                      JobCase{"Type1FreeOnlyLogs",
                              1,
                              kTable12Waiter3,
                              "T00000012",
                              kAck,
                              {"Tisch Abmelden : Tisch 00012 - T00000012"},
                              Table12(3)},
                      // Waiter 999 is not cut to 8 bits (231), waiter 256 not to 0 (free).
                      JobCase{"Type0Waiter999IsRefused",
                              0,
                              kTable12Waiter3,
                              "T99900012",
                              kAck,
                              {"Tisch Anmelden : Kellner 999, Tisch 00012 - T99900012",
                               "Kellner 999 nicht im Bereich 1 bis 255 - Tisch 12 nicht belegt !"},
                              Table12(3)},
                      JobCase{"Type0Waiter256IsRefused",
                              0,
                              kTable12Waiter3,
                              "T25600012",
                              kAck,
                              {"Tisch Anmelden : Kellner 256, Tisch 00012 - T25600012",
                               "Kellner 256 nicht im Bereich 1 bis 255 - Tisch 12 nicht belegt !"},
                              Table12(3)},
                      JobCase{"Type0NegativeWaiterIsRefused",
                              0,
                              kTable12Waiter3,
                              "T-0100012",
                              kAck,
                              {"Tisch Anmelden : Kellner -01, Tisch 00012 - T-0100012",
                               "Kellner -1 nicht im Bereich 1 bis 255 - Tisch 12 nicht belegt !"},
                              Table12(3)},
                      JobCase{"Type0Table12345IsRefused",
                              0,
                              nullptr,
                              "T00512345",
                              kAck,
                              {"Tisch Anmelden : Kellner 005, Tisch 12345 - T00512345",
                               "Tisch 12345 nicht im Bereich 0 bis 9999 - ignoriert !"},
                              [](const Ledger& l) { EXPECT_EQ(l.Table(2345), 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The type decides which letters are known: L, H, W, C and D belong to type 1, while type 0 logs
// those tried here as unknown. An unknown job gets no answer at all. C and D are recognised and
// logged but also get none, whereas H and W are acknowledged. A data request with nothing queued
// is answered with a bare ACK and no log line. Letters are case sensitive.
INSTANTIATE_TEST_SUITE_P(
    Others, Job,
    ::testing::Values(
        JobCase{"EmptyDataRequestIsAcked", 0, nullptr, "K", kAck, {}, nullptr},
        JobCase{"Type1LIsADataRequest", 1, nullptr, "L", kAck, {}, nullptr},
        JobCase{"Type0LIsUnknown", 0, nullptr, "L", "", {"Unbekannter Job : L"}, nullptr},
        JobCase{"Type0HIsUnknown", 0, nullptr, "H", "", {"Unbekannter Job : H"}, nullptr},
        JobCase{"Type1H", 1, nullptr, "H", kAck, {"Betriebsstelle !"}, nullptr},
        JobCase{"Type1W", 1, nullptr, "W", kAck, {"Kellner an/abmeldung !"}, nullptr},
        JobCase{"Type1C", 1, nullptr, "C", "", {"Abfrage Kellnerdaten !"}, nullptr},
        JobCase{"Type1D", 1, nullptr, "D", "", {"Abfrage alle Kellnerdaten !"}, nullptr},
        JobCase{"Type0CIsUnknown", 0, nullptr, "C12", "", {"Unbekannter Job : C12"}, nullptr},
        JobCase{"LowerCaseIsUnknown", 1, nullptr, "k", "", {"Unbekannter Job : k"}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- data request -------------------------------------------------------------------------

class DataRequest : public ::testing::Test {
 protected:
  // Queues two bookings that differ in every number except the seat, so the tests can tell which
  // one was sent.
  DataRequest() {
    rig.sa.SendBtnClick({1, 1, 0, 11, 1});
    rig.sa.SendBtnClick({2, 2, 0, 22, 2});
    // A copy, because the queue drops the entry once it is delivered and the tests still need its
    // text.
    first = rig.sa.SendeBuffer()[0];
    second = rig.sa.SendeBuffer()[1];
  }
  // Must be declared before reg, which is built from it; members are initialised in the order of
  // their declaration, before the constructor's body enters the bookings.
  Rig rig{0};
  ScriptedRegister reg{rig};
  std::string first, second;
};

// Each data request delivers one booking from the front of the queue, even if more are waiting,
// and the ACK is what removes it.
TEST_F(DataRequest, SendsTheOldestBookingAndRemovesItOnAck) {
  reg.answers = {kAck, kAck};
  rig.Tick(Telegram("K"));
  EXPECT_EQ(reg.Wire(), Telegram(first));
  // After the first request only the second booking may be left; removing it too would lose an
  // order the register has not yet seen.
  EXPECT_EQ(rig.sa.SendeBuffer(), std::deque<std::string>{second});
  rig.Tick(Telegram("K"));
  EXPECT_EQ(reg.Wire(), Telegram(second));
  EXPECT_TRUE(rig.sa.SendeBuffer().empty());
  // The log is not cleared between the two ticks, so both deliveries appear, oldest first.
  EXPECT_EQ(rig.Messages(),
            (Lines{"Meldung abgesetzt \"" + first + "\"", "Meldung abgesetzt \"" + second + "\""}));
}

TEST_F(DataRequest, AnUndeliveredBookingStaysFirst) {
  // Three NAKs use up the three attempts of the first request. The ACK is left over for the second
  // request.
  reg.answers = {kNak, kNak, kNak, kAck};
  rig.Tick(Telegram("K"));
  EXPECT_EQ(reg.Wire(), Telegram(first) + Telegram(first) + Telegram(first));
  // Giving up must not remove anything: both bookings are still queued, and the next request
  // starts again with the same one.
  EXPECT_EQ(rig.sa.SendeBuffer().size(), 2u);
  rig.Tick(Telegram("K"));
  EXPECT_EQ(reg.Wire(), Telegram(first));
  EXPECT_EQ(rig.sa.SendeBuffer(), std::deque<std::string>{second});
}

// While the booking waits for its ACK the register sends an order: it is carried out in a
// nested tick and acknowledged, then the booking's ACK arrives.
TEST_F(DataRequest, AJobArrivingDuringTheWaitIsCarriedOut) {
  // The second answer holds the order telegram and the ACK in one piece, so both are waiting when
  // the simulator next reads.
  reg.answers = {kNak, Telegram("/00700042+00003") + kAck};
  rig.Tick(Telegram("K"));
  // The two telegrams are the first try and the repeat after the NAK. The ACK at the end is the
  // simulator's own, given to the order.
  EXPECT_EQ(reg.Wire(), Telegram(first) + Telegram(first) + kAck);
  EXPECT_EQ(rig.sa.LedgerTables().Quantity(7, 42), 3);
  EXPECT_EQ(rig.sa.SendeBuffer(), std::deque<std::string>{second});
  // The order's line stands before the delivery line, which shows that the nested job was finished
  // before the outer wait ended.
  EXPECT_EQ(rig.Messages(), (Lines{"NAK erhalten, Sendeversuch1",
                                   "Bestellung : Kellner 007, Artikel 00042, +00003 Stück",
                                   "Meldung abgesetzt \"" + first + "\""}));
}

// A second data request inside the wait delivers the same booking and removes it. Its ACK
// also ends the outer wait; the outer request must not remove the next booking, which the
// register has never seen.
TEST_F(DataRequest, ANestedRequestDoesNotCostTheNextBooking) {
  // The first try is refused. The repeat is answered by another data request, whose nested
  // delivery sends the same booking a third time and gets the ACK.
  reg.answers = {kNak, Telegram("K"), kAck};
  rig.Tick(Telegram("K"));
  EXPECT_EQ(reg.Wire(), Telegram(first) + Telegram(first) + Telegram(first));
  // One ACK may remove one booking only, although two requests were waiting when it came.
  EXPECT_EQ(rig.sa.SendeBuffer(), std::deque<std::string>{second});
  // A further request shows that the second booking is not just still queued but can also be
  // delivered.
  reg.answers = {kAck};
  rig.Tick(Telegram("K"));
  EXPECT_EQ(reg.Wire(), Telegram(second));
  EXPECT_TRUE(rig.sa.SendeBuffer().empty());
}

// Confirming the settings empties the queue during the wait; a booking entered afterwards is
// not removed by the ACK of the old one.
TEST_F(DataRequest, ABookingEnteredAfterTheQueueWasEmptiedStays) {
  // Replaces what runs while the simulator waits for an answer. As soon as the booking is on the
  // wire, the queue is emptied, a new booking is entered and the old one's ACK is fed in, all
  // within the same wait.
  rig.host.pump = [this] {
    // Taking the written bytes also removes them, so the block runs once for each write and not on
    // every pass.
    if (!rig.port.TakeWritten().empty()) {
      rig.sa.ClearSendeBuffer();
      rig.sa.SendBtnClick({3, 3, 0, 33, 3});
      rig.port.Feed(kAck);
    }
    // The clock has to move on each pass, otherwise a wait that gets no answer would never time
    // out.
    ++rig.host.now;
    // A nested tick, as the timer would fire during the wait; it gives the simulator the chance to
    // read the ACK just fed in.
    rig.sa.Timer1Timer();
  };
  rig.Tick(Telegram("K"));
  // Stops here if the queue is empty, because front() on an empty deque is undefined.
  ASSERT_EQ(rig.sa.SendeBuffer().size(), 1u);
  // The booking entered during the wait: service 3, table 3, article 33, quantity 3. The ACK
  // belonged to the one sent before it.
  EXPECT_EQ(rig.sa.SendeBuffer().front(), "003000030003300003+0000001");
}

}  // namespace brixola::test

namespace brixola::test {

// Two identical bookings (the same drink entered twice): the nested request delivers the first
// one; the outer request must still leave the second, although its text is the same.
TEST(DataRequestSameText, ANestedRequestDoesNotCostAnIdenticalNextBooking) {
  Rig rig{0};
  ScriptedRegister reg{rig};
  rig.sa.SendBtnClick({5, 7, 0, 42, 1});
  rig.sa.SendBtnClick({5, 7, 0, 42, 1});
  // Copied while the queue is still full. It stands for both entries, as their texts are equal.
  const std::string line = rig.sa.SendeBuffer().front();
  reg.answers = {kNak, Telegram("K"), kAck};
  rig.Tick(Telegram("K"));
  // Three sends of the same text: the first try, the repeat after the NAK and the nested request's
  // delivery.
  EXPECT_EQ(reg.Wire(), Telegram(line) + Telegram(line) + Telegram(line));
  // Exactly one entry must be left. Comparing the front's text with the text sent is not enough to
  // decide whether to remove it, since the next booking looks just the same.
  EXPECT_EQ(rig.sa.SendeBuffer(), std::deque<std::string>{line});
}

}  // namespace brixola::test

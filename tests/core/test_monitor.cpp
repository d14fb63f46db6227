// The wire monitor: the decoder as a table of byte sequences and the frames with meanings it
// makes of them, the counters over real exchanges of the simulator through the tracing port,
// the folding of polls, the ring's bound and the JSON line format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "fakes.h"
#include "frames/block.h"
#include "frames/blockfields.h"
#include "frames/telegram.h"
#include "monitor/framestore.h"
#include "monitor/jsonlines.h"
#include "monitor/jsonobject.h"
#include "monitor/summary.h"
#include "monitor/trace.h"
#include "timezone.h"

namespace brixola::test {

using monitor::Check;
using monitor::Counter;
using monitor::Dir;
using monitor::Frame;
using monitor::FrameKind;
using monitor::FrameStore;
using monitor::Trace;

std::string Telegram(const std::string& text) {
  return frames::EncodeTelegram(text);
}

// A request block of the given job with its fields; length byte at position 2.
std::string Request(uint8_t job, std::initializer_list<std::pair<std::size_t, uint8_t>> bytes,
                    std::size_t size = 20) {
  std::string data(size, '\0');
  data[1] = static_cast<char>(size);
  data[frames::kJobCodePos - 1] = static_cast<char>(job);
  for (auto [pos, v] : bytes) data[pos - 1] = static_cast<char>(v);
  return data;
}

// The simulator itself on a fake port, with a hand-driven clock for its events: the trace
// built from the links' events keeps every frame; the rows of the findings are kept apart
// (`rows` has them in their places).
struct WireRig {
  FakePort fake;
  uint64_t now = 0;
  FakeHost host;
  Schankanlage sa{fake, host};
  Trace& trace = sa.Trace();
  std::vector<Frame> frames;
  std::vector<Frame> rows;

  explicit WireRig(uint8_t typ) {
    sa.Events().SetClock([this] { return now; });
    trace.SetWallClock([] { return int64_t{1'700'000'000'000}; });
    sa.ApplyKonfig(KonfigDefault);
    EditKonfig(sa, [&](TKonfig& k) { k.KassenTyp = typ; });
    sa.FormShowReset();
    trace.SetKassenTyp(typ);
    trace.SetOn(true);
    trace.AddSink([this](const Frame& f) {
      rows.push_back(f);
      if (f.finding.empty()) frames.push_back(f);
    });
  }
  void Tick(const std::string& bytes) {
    fake.Feed(bytes);
    sa.Timer1Timer();
    trace.Flush();
  }
  // The port opened now: the trace counts from here.
  void Open(const std::string& device = "/dev/ttyUSB0 9600 7O1") {
    Event opened = MakeEvent(EventKind::PortOpened);
    opened.text = device;
    sa.Emit(std::move(opened));
  }
  uint64_t Count(Counter c) const { return trace.counters().Get(c); }
  // "rx telegram ok: text" per frame.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const auto& f : frames) {
      std::string l(monitor::DirName(f.dir));
      l += ' ';
      l += monitor::KindName(f.kind);
      if (f.check != Check::None) l += f.check == Check::Good ? " ok" : " bad";
      out.push_back(l + ": " + f.text);
    }
    return out;
  }
  // The register answers every telegram of the simulator with ACK.
  void AckEverySend() {
    host.pump = [this] {
      ++host.now;
      fake.Feed(Bytes({ACK}));
      sa.Timer1Timer();
    };
  }
};

// The register's bytes played to the simulator: the frames of both directions, each with the
// meaning the link's event gave it.
struct DecodeCase {
  const char* name;
  uint8_t typ;
  std::function<void(WireRig&)> setup;  // before the bytes: bookings queued, ledger filled
  std::vector<std::string> rx;          // each played in a tick of its own
  std::vector<std::string> frames;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, GroupsBytesIntoFramesWithTheLinksMeaning) {
  const DecodeCase& c = GetParam();
  WireRig rig(c.typ);
  rig.AckEverySend();
  if (c.setup) c.setup(rig);
  rig.frames.clear();
  for (const std::string& bytes : c.rx) rig.Tick(bytes);
  rig.trace.Flush();
  EXPECT_EQ(rig.Lines(), c.frames);
}

const std::string kBadCheckPosting = [] {
  std::string f = frames::EncodeRequestBlock(Request(4, {{14, 0x05}, {16, 0x03}, {18, 0x42}}));
  f[f.size() - 3] ^= 1;  // the check byte
  return f;
}();

void QueueBooking(WireRig& rig) {
  rig.sa.SendBtnClick(BookingEntry{5, 7, 0, 42, 1});
}
// The notice of a register type without a protocol, left in the queue when the type changes
// without the settings dialog: sent as it stands, but no booking.
void QueueNotice(WireRig& rig) {
  const uint8_t typ = rig.sa.Konfig().KassenTyp;
  EditKonfig(rig.sa, [&](TKonfig& k) { k.KassenTyp = 3; });
  rig.sa.SendBtnClick(BookingEntry{5, 7, 0, 42, 1});
  EditKonfig(rig.sa, [&](TKonfig& k) { k.KassenTyp = typ; });
}
void QueueBlockBooking(WireRig& rig) {
  rig.sa.SendBtnClick(BookingEntry{1, 345, 0, 42, 3});
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Decode,
    ::testing::Values(
        DecodeCase{"PollAnsweredWithAck", 1, {}, {Bytes({0x05})}, {"rx ENQ: ENQ", "tx ACK: ACK"}},
        DecodeCase{"DataRequestWithNothingQueued",
                   1,
                   {},
                   {Bytes({2, 'K', 3, 'H'})},
                   {"rx telegram ok: \"K\" Datenanforderung", "tx ACK: ACK"}},
        DecodeCase{"WrongLrcNamesTheExpectedValue",
                   1,
                   {},
                   {Bytes({2, 'K', 3, 'I'})},
                   {"rx telegram bad: \"K\" LRC falsch, erwartet 0x48", "tx NAK: NAK"}},
        DecodeCase{"Order",
                   1,
                   {},
                   {Telegram("/00700042+00003")},
                   {"rx telegram ok: \"/00700042+00003\" Bestellung Kellner 7 Artikel 42 Menge 3",
                    "tx ACK: ACK"}},
        DecodeCase{
            "CancellationAndItsReply",
            0,
            [](WireRig& rig) { rig.Tick(Telegram("/00700042+00003")); },
            {Telegram("/00700042-00003")},
            {"rx telegram ok: \"/00700042-00003\" Storno Kellner 7 Artikel 42 Menge 3",
             "tx telegram: \"/00700042-00003\" Antwort Storno Kellner 7 Artikel 42 Menge 3",
             "rx ACK: ACK"}},
        DecodeCase{"CancellationTheLedgerRefuses",
                   0,
                   {},
                   {Telegram("/00700042-00003")},
                   {"rx telegram ok: \"/00700042-00003\" Storno Kellner 7 Artikel 42 Menge 3 "
                    "(nicht gebucht)",
                    "tx telegram: \"/00700042-00000\" Antwort Storno abgelehnt, Kellner 7 "
                    "Artikel 42",
                    "rx ACK: ACK"}},
        DecodeCase{"TableOccupied",
                   0,
                   {},
                   {Telegram("T00500012")},
                   {"rx telegram ok: \"T00500012\" Tisch 12 belegen, Kellner 5", "tx ACK: ACK"}},
        DecodeCase{"TableFreed",
                   0,
                   {},
                   {Telegram("T00000012")},
                   {"rx telegram ok: \"T00000012\" Tisch 12 freigeben", "tx ACK: ACK"}},
        DecodeCase{"WaiterCancellation",
                   1,
                   {},
                   {Telegram("Z007")},
                   {"rx telegram ok: \"Z007\" Kellnerstorno 7",
                    "tx telegram: \"Z00700000-00000\" Antwort Kellnerstorno 7", "rx ACK: ACK"}},
        DecodeCase{"AllWaitersCancellation",
                   1,
                   {},
                   {Telegram("Z124")},
                   {"rx telegram ok: \"Z124\" Kellnerstorno alle Kellner",
                    "tx telegram: \"Z12400000-00000\" Antwort Kellnerstorno alle Kellner",
                    "rx ACK: ACK"}},
        DecodeCase{"JobOfTheOtherRegisterType",
                   0,
                   {},
                   {Telegram("H")},
                   {"rx telegram ok: \"H\" Unbekannter Job"}},
        DecodeCase{"VentraJob",
                   1,
                   {},
                   {Telegram("H")},
                   {"rx telegram ok: \"H\" Betriebsstelle", "tx ACK: ACK"}},
        DecodeCase{"BookingSent",
                   1,
                   QueueBooking,
                   {Telegram("K")},
                   {"rx telegram ok: \"K\" Datenanforderung",
                    "tx telegram: \"005000070004200001+0000001\" Buchung Kellner 5 Tisch 7 "
                    "Artikel 42 Menge 1",
                    "rx ACK: ACK"}},
        DecodeCase{"NoticeIsNoBooking",
                   0,
                   QueueNotice,
                   {Telegram("K")},
                   {"rx telegram ok: \"K\" Datenanforderung",
                    "tx telegram: \"Kasse nicht implementiert !\" Meldung", "rx ACK: ACK"}},
        DecodeCase{"StrayBytesBeforeAFrame",
                   1,
                   {},
                   {Bytes({'x', 'y', 0x05})},
                   {"rx stray: Ungültige Zeichen", "rx ENQ: ENQ", "tx ACK: ACK"}},
        DecodeCase{"UnfinishedTelegramWaitsForItsEnd", 1, {}, {Bytes({2, 'K'})}, {}},
        DecodeCase{"ReceiveExchange",
                   2,
                   {},
                   {Bytes({4, '1', 5}),
                    frames::EncodeRequestBlock(Request(4, {{14, 0x05}, {16, 0x03}, {18, 0x42}})),
                    Bytes({4})},
                   {"rx control: EOT '1' ENQ: Kasse sendet einen Block",
                    "tx control: DLE '0': bereit zum Empfang",
                    "rx block ok: Auftrag 4, Länge 20: Bezug Kellner 5 PLU 42 Menge 3, Prüfbyte "
                    "gut",
                    "tx control: DLE '1': Block angenommen", "rx EOT: EOT: Austausch beendet"}},
        DecodeCase{"BlockWithAWrongCheck",
                   2,
                   [](WireRig& rig) { rig.Tick(Bytes({4, '1', 5})); },
                   {kBadCheckPosting},
                   {"rx block bad: Auftrag 4, Länge 20: Bezug Kellner 5 PLU 42 Menge 3, Prüfbyte "
                    "falsch: erwartet 0x54, empfangen 0x55",
                    "tx NAK: NAK: Block abgelehnt"}},
        DecodeCase{"DoubledDleIsUndone",
                   2,
                   [](WireRig& rig) { rig.Tick(Bytes({4, '1', 5})); },
                   {frames::EncodeRequestBlock(Request(5, {{16, 0x05}, {17, 0x10}, {20, 1}}))},
                   {"rx block ok: Auftrag 5, Länge 20: Tisch 10 belegen, Kellner 5, Prüfbyte gut",
                    "tx control: DLE '1': Block angenommen"}},
        DecodeCase{
            "SendExchangeWithABooking",
            2,
            [](WireRig& rig) {
              QueueBlockBooking(rig);
              rig.Tick(Bytes({4, '1', 5}));
              rig.Tick(frames::EncodeRequestBlock(Request(2, {})));
              rig.Tick(Bytes({4}));
            },
            {Bytes({4, '0', 5}), Bytes({0x10, '0'})},
            {"rx control: EOT '0' ENQ: Kasse fragt Daten an",
             "tx block: Antwort auf Auftrag 2, Länge 29, Folgenummer 0: Buchung Kellner 1 "
             "Tisch 345 PLU 42 Menge 3, Prüfbyte 0x0C",
             "rx control: DLE '0': Kasse quittiert den Block", "tx EOT: EOT: Austausch beendet"}},
        DecodeCase{"SendExchangeWithNothingToSend",
                   2,
                   {},
                   {Bytes({4, '0', 5})},
                   {"rx control: EOT '0' ENQ: Kasse fragt Daten an", "tx EOT: EOT: keine Daten"}},
        // The link still waits for the ENQ after a stray byte: the opening goes on around it.
        DecodeCase{"StrayByteInsideAnOpening",
                   2,
                   {},
                   {Bytes({4, '1', 'x'}), Bytes({5})},
                   {"rx stray: Ungültige Zeichen", "rx control: EOT '1' ENQ: Kasse sendet einen Block",
                    "tx control: DLE '0': bereit zum Empfang"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A telegram the register leaves unfinished is shown once it has waited a second; the link
// still waits for its end, and the whole telegram is shown when it comes.
TEST(Decode, AnUnfinishedTelegramIsShownOnceItIsStale) {
  WireRig rig(1);
  rig.Tick(Bytes({2, 'K'}));
  rig.sa.ReportStaleFrame(Trace::kStaleUs);
  rig.trace.Flush();
  EXPECT_TRUE(rig.frames.empty());
  rig.now += Trace::kStaleUs;
  rig.sa.ReportStaleFrame(Trace::kStaleUs);
  rig.sa.ReportStaleFrame(Trace::kStaleUs);  // once
  rig.trace.Flush();
  EXPECT_EQ(rig.Lines(), std::vector<std::string>{"rx telegram: unvollständiges Telegramm"});
  EXPECT_EQ(rig.frames.back().bytes, Bytes({2, 'K'}));
  rig.Tick(Bytes({3, 'H'}));
  EXPECT_EQ(rig.Lines(),
            (std::vector<std::string>{"rx telegram: unvollständiges Telegramm",
                                      "rx telegram ok: \"K\" Datenanforderung", "tx ACK: ACK"}));
}

TEST(Decode, FramesCarryTheTimeOfTheirFirstByteSinceThePortOpened) {
  WireRig rig(1);
  rig.now = 5'000'000;
  rig.Open();
  rig.now += 1500;
  rig.Tick(Bytes({2, 'K'}));
  rig.now += 2000;
  rig.Tick(Bytes({3, 'H'}));
  ASSERT_EQ(rig.frames.size(), 3u);
  EXPECT_EQ(rig.frames[0].text, "geöffnet /dev/ttyUSB0 9600 7O1");
  EXPECT_EQ(rig.frames[0].t, 0u);
  EXPECT_EQ(rig.frames[0].tEnd, 0u);
  EXPECT_EQ(rig.frames[0].event, EventKind::PortOpened);
  EXPECT_EQ(rig.frames[1].t, 1500u);
  EXPECT_EQ(rig.frames[1].tEnd, 3500u);  // the time of its last byte
  EXPECT_EQ(rig.frames[1].wallMs, 1'700'000'000'001);
  EXPECT_EQ(rig.frames[2].t, 3500u);  // the answer, written as the telegram ended
}

TEST(Counters, CountTheLineProtocolsExchanges) {
  WireRig rig(1);
  rig.sa.SendBtnClick(BookingEntry{5, 7, 0, 42, 1});
  // The register ACKs the booking at the first attempt.
  rig.host.pump = [&] { rig.fake.Feed(Bytes({6})), rig.sa.Timer1Timer(); };
  rig.Tick(Bytes({5, 5, 2, 'K', 3, 'H', 2, 'K', 3, 'I', 'x'}));
  EXPECT_EQ(rig.Count(Counter::PollsAnswered), 2u);
  EXPECT_EQ(rig.Count(Counter::TelegramsGood), 1u);
  EXPECT_EQ(rig.Count(Counter::TelegramsBadLrc), 0u);  // SendRaw dropped the rest
  EXPECT_EQ(rig.Count(Counter::BookingsSent), 1u);
  EXPECT_EQ(rig.Count(Counter::AcksReceived), 1u);

  rig.Tick(Bytes({2, 'K', 3, 'I', 'x', 'y'}));
  EXPECT_EQ(rig.Count(Counter::TelegramsBadLrc), 1u);
  EXPECT_EQ(rig.Count(Counter::StrayBytes), 2u);
  rig.trace.counters().Reset();
  EXPECT_EQ(rig.Count(Counter::PollsAnswered), 0u);
}

TEST(Counters, ResendsAndTimeoutsOfTheTelegramSender) {
  WireRig rig(1);
  rig.sa.SendBtnClick(BookingEntry{5, 7, 0, 42, 1});
  int attempt = 0;
  rig.host.pump = [&] {
    ++rig.host.now;
    if (attempt == 0) rig.fake.Feed(Bytes({0x15}));  // NAK, then silence
    if (attempt++ == 0) rig.sa.Timer1Timer();
  };
  rig.Tick(Bytes({2, 'K', 3, 'H'}));
  EXPECT_EQ(rig.Count(Counter::BookingsSent), 1u);
  EXPECT_EQ(rig.Count(Counter::NaksReceived), 1u);
  EXPECT_EQ(rig.Count(Counter::Resends), 2u);
  EXPECT_EQ(rig.Count(Counter::Timeouts), 2u);  // attempts 2 and 3 found no answer
}

TEST(Counters, CountTheBlockProtocolsExchanges) {
  WireRig rig(2);
  rig.sa.SendBtnClick(BookingEntry{1, 345, 0, 42, 3});
  rig.Tick(Bytes({4, '1', 5}));
  rig.Tick(kBadCheckPosting);  // refused; the register sends the next block
  rig.Tick(frames::EncodeRequestBlock(Request(2, {})));
  rig.Tick(Bytes({4}));
  rig.Tick(Bytes({4, '0', 5}));  // the reply to the last good request: the booking
  rig.Tick(Bytes({0x15}));       // resent
  rig.Tick(Bytes({0x10, '0'}));
  EXPECT_EQ(rig.Count(Counter::BlocksGood), 1u);
  EXPECT_EQ(rig.Count(Counter::BlocksBadCheck), 1u);
  EXPECT_EQ(rig.Count(Counter::BlocksSent), 1u);
  EXPECT_EQ(rig.Count(Counter::BookingsSent), 1u);
  EXPECT_EQ(rig.Count(Counter::Resends), 1u);
  EXPECT_EQ(rig.Count(Counter::NaksReceived), 1u);
  EXPECT_EQ(rig.Count(Counter::AcksReceived), 1u);
  EXPECT_EQ(rig.frames.back().text, "EOT: Austausch beendet");
  EXPECT_EQ(rig.frames.back().dir, Dir::Tx);
}

// A frame sent again after an injected fault is a resend, told by the link that sent it, not
// a new frame: the corrupted copy differs from the good one byte for byte.
TEST(OneTruth, ABookingSentAgainAfterABadLrcIsAResend) {
  WireRig rig(1);
  rig.sa.SendBtnClick(BookingEntry{5, 7, 0, 42, 1});
  rig.sa.ApplyFault(FaultCommand{FaultCommand::Kind::Arm, Fault::BadLrc, 1u});
  int answers = 0;
  rig.host.pump = [&] {
    ++rig.host.now;
    rig.fake.Feed(Bytes({answers++ == 0 ? NAK : ACK}));  // NAK for the bad LRC, then ACK
    rig.sa.Timer1Timer();
  };
  rig.Tick(Telegram("K"));
  const std::string good = frames::EncodeTelegram("005000070004200001+0000001");
  std::string bad = good;
  bad.back() = static_cast<char>(bad.back() ^ 1);
  EXPECT_EQ(rig.fake.TakeWritten(), bad + good);
  EXPECT_EQ(rig.Count(Counter::BookingsSent), 1u);
  EXPECT_EQ(rig.Count(Counter::Resends), 1u);
  EXPECT_EQ(rig.Count(Counter::FaultsBadLrc), 1u);
  std::vector<const Frame*> sent;
  for (const Frame& f : rig.frames)
    if (f.dir == Dir::Tx && f.kind == FrameKind::Telegram) sent.push_back(&f);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]->fault, "bad-lrc");
  EXPECT_EQ(sent[0]->event, EventKind::BookingSent);
  EXPECT_TRUE(sent[1]->text.ends_with(" (Wiederholung)")) << sent[1]->text;
  EXPECT_EQ(sent[1]->event, EventKind::BookingRepeated);
  EXPECT_NE(monitor::JsonLine(*sent[1]).find(R"("kind":"booking_repeated")"), std::string::npos);
}

TEST(OneTruth, AReplyBlockSentAgainAfterABadCheckIsAResend) {
  WireRig rig(2);
  rig.sa.SendBtnClick(BookingEntry{1, 345, 0, 42, 3});
  rig.Tick(Bytes({4, '1', 5}));
  rig.Tick(frames::EncodeRequestBlock(Request(2, {})));
  rig.Tick(Bytes({4}));
  rig.sa.ApplyFault(FaultCommand{FaultCommand::Kind::Arm, Fault::BadCheck, 1u});
  rig.fake.TakeWritten();
  rig.Tick(Bytes({4, '0', 5}));  // the booking with a wrong check byte
  const std::string first = rig.fake.TakeWritten();
  rig.Tick(Bytes({NAK}));  // the register asks for it again: the good copy
  const std::string second = rig.fake.TakeWritten();
  EXPECT_NE(first, second);
  EXPECT_EQ(first.size(), second.size());
  rig.Tick(Bytes({0x10, '0'}));
  EXPECT_EQ(rig.Count(Counter::BlocksSent), 1u);
  EXPECT_EQ(rig.Count(Counter::BookingsSent), 1u);
  EXPECT_EQ(rig.Count(Counter::Resends), 1u);
  EXPECT_EQ(rig.Count(Counter::FaultsBadCheck), 1u);
  std::vector<const Frame*> sent;
  for (const Frame& f : rig.frames)
    if (f.dir == Dir::Tx && f.kind == FrameKind::Block) sent.push_back(&f);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]->fault, "bad-check");
  EXPECT_TRUE(sent[1]->text.ends_with(" (Wiederholung)")) << sent[1]->text;
  EXPECT_EQ(sent[1]->event, EventKind::ReplyBlockRepeated);
  EXPECT_TRUE(rig.sa.SendeBuffer().empty());  // DLE '0' took the booking
}

// Register type 1 only logs a table telegram: the monitor says so and the open tables stay
// empty; register type 0 occupies the table.
TEST(OneTruth, ATableTelegramOfRegisterType1IsNotShownAsOccupied) {
  for (const uint8_t typ : {uint8_t{1}, uint8_t{0}}) {
    WireRig rig(typ);
    rig.Tick(Telegram("T00500012"));
    EXPECT_EQ(rig.fake.TakeWritten(), Bytes({ACK}));
    ASSERT_FALSE(rig.frames.empty());
    const Frame& f = rig.frames.front();
    if (typ == 1) {
      EXPECT_EQ(f.text, "\"T00500012\" Tischmeldung Kellner 5, Tisch 12 (nur protokolliert)");
      EXPECT_EQ(f.event, EventKind::JobNoted);
      EXPECT_TRUE(rig.sa.OpenTables().empty());
    } else {
      EXPECT_EQ(f.text, "\"T00500012\" Tisch 12 belegen, Kellner 5");
      EXPECT_EQ(f.event, EventKind::TableOccupied);
      EXPECT_EQ(rig.sa.OpenTables().size(), 1u);
    }
  }
}

// Bytes the line receiver reports as invalid inside a telegram are stray bytes, counted as the
// log reports them; the telegram around them goes on.
TEST(OneTruth, InvalidBytesInsideATelegramAreCountedAsStray) {
  WireRig rig(1);
  rig.Tick(Bytes({2, 'K', ENQ, 0x01}));   // the tick ends inside the telegram
  EXPECT_EQ(rig.fake.TakeWritten(), "");  // no ACK for the ENQ
  EXPECT_EQ(rig.Count(Counter::StrayBytes), 2u);
  EXPECT_EQ(rig.Count(Counter::PollsAnswered), 0u);
  // The links' own lines; the findings' "Kassenfehler" lines are judged elsewhere.
  const auto linkLines = [&rig] {
    std::vector<std::string> lines;
    for (const std::string& l : rig.host.logLines)
      if (l.find("Kassenfehler: ") == std::string::npos) lines.push_back(l.substr(9));
    return lines;
  };
  ASSERT_EQ(linkLines().size(), 2u);
  EXPECT_EQ(linkLines().at(0), "Ungültige Zeichen in Datenstrom :");
  EXPECT_EQ(linkLines().at(1), "05 01 ");
  // Reported at the end of a tick in which the telegram ended, the log's heading says
  // "ausserhalb", as it always has; the count is the same.
  rig.Tick(Bytes({3, 'H'}));                        // the telegram goes on and ends
  EXPECT_EQ(rig.fake.TakeWritten(), Bytes({ACK}));  // the data request
  rig.Tick(Bytes({2, 'K', ENQ, 3, 'H'}));
  EXPECT_EQ(rig.fake.TakeWritten(), Bytes({ACK}));
  EXPECT_EQ(rig.Count(Counter::StrayBytes), 3u);
  ASSERT_GE(linkLines().size(), 3u);
  EXPECT_EQ(linkLines().at(2), "Ungültige Zeichen ausserhalb Datenstrom :");
}

// In table-and-seat mode characters 4 to 7 are the table and 8 the seat: the monitor reads a
// booking as it was written, on the line and in the reply block.
TEST(OneTruth, ABookingInTableAndSeatModeShowsTableAndSeat) {
  for (const uint8_t typ : {uint8_t{1}, uint8_t{2}}) {
    SCOPED_TRACE("register type " + std::to_string(typ));
    WireRig rig(typ);
    EditKonfig(rig.sa, [&](TKonfig& k) { k.TischModus = 1; });
    rig.sa.SendBtnClick(BookingEntry{5, 7, 3, 42, 1});
    ASSERT_EQ(rig.sa.SendeBuffer().front(), "005000730004200001+0000001");
    std::string shown;
    if (typ == 1) {
      rig.AckEverySend();
      rig.Tick(Telegram("K"));
      for (const Frame& f : rig.frames)
        if (f.dir == Dir::Tx && f.kind == FrameKind::Telegram) shown = f.text;
    } else {
      rig.Tick(Bytes({4, '1', 5}));
      rig.Tick(frames::EncodeRequestBlock(Request(2, {})));
      rig.Tick(Bytes({4}));
      rig.Tick(Bytes({4, '0', 5}));
      for (const Frame& f : rig.frames)
        if (f.dir == Dir::Tx && f.kind == FrameKind::Block) shown = f.text;
    }
    EXPECT_NE(shown.find("Kellner 5 Tisch 7 Platz 3 "), std::string::npos) << shown;
  }
}

// An accepted telegram carries the fields its job reads, so that no reader parses the text
// again; in one read and byte by byte.
TEST(OneTruth, AnAcceptedTelegramCarriesItsFields) {
  struct Case {
    const char* text;
    int64_t waiter, article, quantity, table;
  };
  const Case cases[] = {
      {"/00500042+00003", 5, 42, 3, 0},
      {"/12399999-00001", 123, 99999, 1, 0},
      {"T00500012", 5, 0, 0, 12},
      {"Z007", 7, 0, 0, 0},
      {"/ab", 1, 1, 1, 0},  // short and no number: the job reads 1, so does the event
  };
  for (const Case& c : cases) {
    for (const bool split : {false, true}) {
      SCOPED_TRACE(std::string(c.text) + (split ? " byte by byte" : " in one read"));
      WireRig rig(0);
      rig.AckEverySend();
      std::vector<Event> accepted;
      rig.sa.Events().Subscribe([&accepted](const Event& e) {
        if (e.kind == EventKind::TelegramAccepted) accepted.push_back(e);
      });
      const std::string wire = frames::EncodeTelegram(c.text);
      if (split) {
        for (const char b : wire) rig.Tick(std::string(1, b));
      } else {
        rig.Tick(wire);
      }
      ASSERT_EQ(accepted.size(), 1u);
      EXPECT_EQ(accepted[0].text, c.text);
      EXPECT_EQ(accepted[0].waiter, c.waiter);
      EXPECT_EQ(accepted[0].article, c.article);
      EXPECT_EQ(accepted[0].quantity, c.quantity);
      EXPECT_EQ(accepted[0].table, c.table);
    }
  }
}

TEST(Trace, OffPassesEveryByteAndRecordsNothing) {
  WireRig rig(1);
  rig.trace.SetOn(false);
  rig.Tick(Bytes({5, 2, 'K', 3, 'H'}));
  EXPECT_EQ(rig.fake.TakeWritten(), Bytes({6, 6}));
  EXPECT_TRUE(rig.frames.empty());
  EXPECT_EQ(rig.Count(Counter::PollsAnswered), 0u);
}

TEST(Trace, ReportsWaitingBytesADiscardDrops) {
  WireRig rig(0);
  rig.Tick(Bytes({'x', 2, 'K', 3, 'H'}));  // type 0 throws away what follows a stray byte
  ASSERT_EQ(rig.frames.size(), 2u);
  EXPECT_EQ(rig.frames[0].kind, FrameKind::Stray);
  EXPECT_EQ(rig.frames[1].dir, Dir::Event);
  EXPECT_EQ(rig.frames[1].text, "4 wartende Bytes verworfen");
}

// ---- the store -----------------------------------------------------------------------------

Frame Make(Dir dir, FrameKind kind, uint64_t t = 0) {
  Frame f;
  f.dir = dir;
  f.kind = kind;
  f.t = t;
  return f;
}

void Poll(FrameStore& s, uint64_t t = 0) {
  s.Append(Make(Dir::Rx, FrameKind::Enq, t));
  s.Append(Make(Dir::Tx, FrameKind::Ack, t));
}

TEST(FrameStore, RepeatedPollsFoldIntoOneRowAndKeepEveryFrame) {
  FrameStore s;
  for (int i = 0; i < 1000; ++i) Poll(s, i);
  s.Append(Make(Dir::Rx, FrameKind::Telegram));
  Poll(s);
  ASSERT_EQ(s.EndRowId() - s.FirstRowId(), 3u);
  EXPECT_EQ(s.RowAt(0).polls, 1000u);
  EXPECT_EQ(s.RowAt(0).frames, 2000u);
  EXPECT_EQ(s.RowLastFrame(s.RowAt(0)).t, 999u);
  EXPECT_FALSE(s.RowAt(1).poll);
  EXPECT_EQ(s.RowAt(2).polls, 1u);
  EXPECT_EQ(s.FrameCount(), 2003u);
}

TEST(FrameStore, AnEnqWithoutAckStandsAlone) {
  FrameStore s;
  Poll(s);
  s.Append(Make(Dir::Rx, FrameKind::Enq));
  s.Append(Make(Dir::Tx, FrameKind::Nak));
  Poll(s);
  ASSERT_EQ(s.EndRowId() - s.FirstRowId(), 4u);
  EXPECT_EQ(s.RowAt(0).polls, 1u);
  EXPECT_EQ(s.RowAt(0).frames, 2u);
  EXPECT_FALSE(s.RowAt(1).poll);
  EXPECT_EQ(s.RowFrame(s.RowAt(1)).kind, FrameKind::Enq);
  EXPECT_EQ(s.RowFrame(s.RowAt(2)).kind, FrameKind::Nak);
  EXPECT_TRUE(s.RowAt(3).poll);
}

TEST(FrameStore, KeepsAtMostItsCapacityAndDropsTheOldestFirst) {
  FrameStore s(100);
  for (uint64_t i = 0; i < 250; ++i) s.Append(Make(Dir::Rx, FrameKind::Stray, i));
  EXPECT_EQ(s.FrameCount(), 100u);
  EXPECT_EQ(s.FrameAt(s.FirstSeq()).t, 150u);
  EXPECT_EQ(s.FirstRowId(), 150u);
  for (int i = 0; i < 200; ++i) Poll(s);
  EXPECT_EQ(s.FrameCount(), 100u);
  EXPECT_EQ(s.EndRowId() - s.FirstRowId(), 1u);
  EXPECT_EQ(s.RowAt(s.FirstRowId()).polls, 50u);
  EXPECT_EQ(s.RowFrame(s.RowAt(s.FirstRowId())).kind, FrameKind::Enq);
  s.Clear();
  EXPECT_EQ(s.FrameCount(), 0u);
  EXPECT_EQ(s.EndRowId(), s.FirstRowId());
}

TEST(FrameStore, TheDefaultHoldsAHundredThousandFrames) {
  FrameStore s;
  for (uint64_t i = 0; i < 100'001; ++i) s.Append(Make(Dir::Rx, FrameKind::Stray, i));
  EXPECT_EQ(s.FrameCount(), 100'000u);
}

// A flood of the longest telegrams: the store keeps what fits its byte bound, counted from
// what the frames really hold, and drops the oldest first; short polls still fill it by count.
TEST(FrameStore, LongTelegramsAreBoundByBytesNotOnlyByFrames) {
  FrameStore s;
  Frame big = Make(Dir::Rx, FrameKind::Telegram);
  big.bytes = std::string(248, 'x');
  big.text = "\"" + std::string(244, 'x') + "\" Unbekannter Job";
  for (uint64_t i = 0; i < 100'000; ++i) {
    big.t = i;
    s.Append(big);
  }
  std::size_t held = 0;
  for (uint64_t seq = s.FirstSeq(); seq < s.EndSeq(); ++seq) {
    const Frame& f = s.FrameAt(seq);
    held += sizeof(Frame) + sizeof(FrameStore::Row) + f.bytes.capacity() + f.text.capacity() +
            f.fault.capacity();
  }
  EXPECT_LE(held, FrameStore::kDefaultMaxBytes * 11 / 10);
  EXPECT_LE(s.Bytes(), FrameStore::kDefaultMaxBytes);
  EXPECT_LT(s.FrameCount(), 100'000u);
  EXPECT_EQ(s.FrameAt(s.EndSeq() - 1).t, 99'999u) << "the newest frame is kept";
  EXPECT_EQ(s.RowAt(s.FirstRowId()).firstSeq, s.FirstSeq());
  for (int i = 0; i < 100'000; ++i) Poll(s);
  EXPECT_EQ(s.FrameCount(), 100'000u) << "short frames: the count is the bound";
}

// ---- JSON Lines ------------------------------------------------------------------------------

TEST(JsonLine, WritesTheFieldsInOrder) {
  Frame f = Make(Dir::Rx, FrameKind::Telegram, 12'345'678);
  f.bytes = Bytes({2, 'K', 3, 'H'});
  f.text = "\"K\" Datenanforderung";
  f.tEnd = 12'349'001;
  f.check = Check::Good;
  f.event = EventKind::TelegramAccepted;
  EXPECT_EQ(monitor::JsonLine(f),
            R"({"t":12.345678,"t_end":12.349001,"dir":"rx","hex":"02 4B 03 48",)"
            R"("frame":"telegram","text":"\"K\" Datenanforderung","ok":true,)"
            R"("kind":"telegram_accepted"})");
  Frame e = Make(Dir::Event, FrameKind::Port, 7);
  e.tEnd = 7;
  e.text = "getrennt\t/dev/ttyUSB0";
  e.event = EventKind::PortLost;
  EXPECT_EQ(monitor::JsonLine(e),
            R"({"t":0.000007,"t_end":0.000007,"dir":"event","hex":"","frame":"port",)"
            R"("text":"getrennt\u0009/dev/ttyUSB0","kind":"port_lost"})");
  Frame n = Make(Dir::Tx, FrameKind::Nak, 1'000'000);
  n.tEnd = 1'000'000;
  n.bytes = Bytes({0x15});
  n.text = "NAK";
  n.fault = "nak";
  EXPECT_EQ(monitor::JsonLine(n), R"({"t":1.000000,"t_end":1.000000,"dir":"tx","hex":"15",)"
                                  R"("frame":"NAK","fault":"nak"})")
      << "a text that only repeats the control byte's name is left out";
  n.text = "NAK: Block erneut";
  EXPECT_EQ(monitor::JsonLine(n), R"({"t":1.000000,"t_end":1.000000,"dir":"tx","hex":"15",)"
                                  R"("frame":"NAK","text":"NAK: Block erneut","fault":"nak"})");
  const auto back = monitor::ParseJsonLine(R"({"t":1,"dir":"rx","hex":"05","frame":"ENQ"})");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->text, "ENQ") << "and read back";
}

TEST(JsonObject, FlatObjectsAreReadWithTheirEscapes) {
  std::string error;
  std::optional<monitor::JsonObject> o = monitor::ParseJsonObject(
      R"( {"t": 1.25e1, "dir":"rx", "ok": true, "bad": false, "n": null, "neg": -0.5,)"
      R"( "text": "a\"b\\c\/\n\t\u00e4\ud83d\ude00"} )",
      error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->at("t").number, 12.5);
  EXPECT_EQ(o->at("dir").string, "rx");
  EXPECT_EQ(o->at("ok").kind, monitor::JsonValue::Kind::Bool);
  EXPECT_TRUE(o->at("ok").boolean);
  EXPECT_FALSE(o->at("bad").boolean);
  EXPECT_EQ(o->at("n").kind, monitor::JsonValue::Kind::Null);
  EXPECT_EQ(o->at("neg").number, -0.5);
  EXPECT_EQ(o->at("text").string, "a\"b\\c/\n\t\xC3\xA4\xF0\x9F\x98\x80");
  EXPECT_TRUE(monitor::ParseJsonObject("{}", error));
}

TEST(JsonObject, BrokenLinesNameWhatIsWrongAndWhere) {
  struct Row {
    const char* line;
    const char* error;
  } rows[] = {
      {"", "column 1: expected '{'"},
      {R"({"t": 1)", "column 8: expected ',' or '}'"},
      {R"({"t": 01})", "expected ',' or '}'"},
      {R"({"t": 1.})", "expected a digit after '.'"},
      {R"({"t": -})", "expected a digit"},
      {R"({t: 1})", "expected a key in double quotes"},
      {R"({"t" 1})", "expected ':'"},
      {R"({"a": [1]})", "nested objects and arrays are not read"},
      {R"({"a": {}})", "nested objects and arrays are not read"},
      {R"({"a": "x)", "string without its closing quote"},
      {R"({"a": "\x"})", "unknown escape \\x"},
      {R"({"a": "\u12"})", "expected four hex digits"},
      {R"({"a": "\ud83d"})", "high surrogate without a low one"},
      {R"({"a": "\ude00"})", "low surrogate without a high one"},
      {"{\"a\": \"\x01\"}", "control character inside a string"},
      {R"({"a": tru})", "expected a value"},
      {R"({"a": 1, "a": 2})", "key \"a\" appears twice"},
      {R"({"a": 1} x)", "text after the object"},
      {R"({"a": 1e999})", "number out of range"},
  };
  for (const Row& r : rows) {
    std::string error;
    EXPECT_FALSE(monitor::ParseJsonObject(r.line, error)) << r.line;
    EXPECT_NE(error.find(r.error), std::string::npos) << r.line << " gave: " << error;
  }
}

TEST(JsonLine, ReadsBackWhatItWrote) {
  WireRig rig(2);
  rig.Tick(Bytes({4, '1', 5}));
  rig.Tick(kBadCheckPosting);
  rig.Tick(Bytes({'z'}));
  ASSERT_EQ(rig.frames.size(), 5u);
  for (const Frame& f : rig.frames) {
    auto back = monitor::ParseJsonLine(monitor::JsonLine(f));
    ASSERT_TRUE(back.has_value()) << monitor::JsonLine(f);
    EXPECT_EQ(back->t, f.t);
    EXPECT_EQ(back->dir, f.dir);
    EXPECT_EQ(back->kind, f.kind);
    EXPECT_EQ(back->bytes, f.bytes);
    EXPECT_EQ(back->text, f.text);
    EXPECT_EQ(back->check, f.check);
    EXPECT_EQ(back->tEnd, f.tEnd);
    EXPECT_EQ(back->event, f.event);
  }
  // A trace written before "t_end" and "kind": each frame ends where it begins, no event. A
  // key of a later version is left out; an end before the start is refused.
  auto old =
      monitor::ParseJsonLine(R"({"t":1.5,"dir":"rx","hex":"05","frame":"ENQ","text":"ENQ"})");
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->tEnd, 1'500'000u);
  EXPECT_EQ(old->event, std::nullopt);
  auto later = monitor::ParseJsonLine(
      R"({"t":1.5,"t_end":1.75,"dir":"tx","hex":"06","frame":"ACK","kind":"poll_answered_twice"})");
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->tEnd, 1'750'000u);
  EXPECT_EQ(later->event, std::nullopt);
  auto known = monitor::ParseJsonLine(
      R"({"t":1.5,"t_end":1.5,"dir":"tx","hex":"06","frame":"ACK","kind":"poll_answered"})");
  ASSERT_TRUE(known.has_value());
  EXPECT_EQ(known->event, EventKind::PollAnswered);
  EXPECT_FALSE(monitor::ParseJsonLine(R"({"t":2,"t_end":1,"dir":"rx","frame":"ENQ"})"));
  EXPECT_FALSE(monitor::ParseJsonLine(R"({"t":2,"t_end":"3","dir":"rx","frame":"ENQ"})"));
  EXPECT_FALSE(monitor::ParseJsonLine(R"({"t":2,"kind":7,"dir":"rx","frame":"ENQ"})"));
  for (const char* line : {
           R"({"t":1,"dir":"up","hex":"","frame":"port"})",
           R"({"t":1,"dir":"rx","hex":"0","frame":"port"})",
           R"({"t":-1,"dir":"rx","frame":"ENQ"})",
           R"({"t":1e300,"dir":"rx","frame":"ENQ"})",  // beyond 64 bits of microseconds
           R"({"t":"1","dir":"rx","frame":"ENQ"})",
           R"({"t":1,"dir":"rx","frame":"ENQ","ok":"yes"})",
           R"({"t":1,"dir":"rx","frame":"ENQ","text":5})",
           R"({"t":1,"dir":"rx","frame":"ENQ","fault":null})",
           R"({"t":1,"dir":"rx","frame":"ENQ","hex":5})",
           R"({"t":1,"dir":"rx","frame":"ENQ","extra":[]})",  // nothing nested is read
           "not json",
       })
    EXPECT_FALSE(monitor::ParseJsonLine(line)) << line;
  // Other fields are ignored, whatever their kind.
  EXPECT_TRUE(monitor::ParseJsonLine(R"({"t":1,"dir":"rx","frame":"ENQ","extra":7})"));
}

}  // namespace brixola::test

namespace brixola::test {

TEST(Summary, LineSettingsAsSerialToolsWriteThem) {
  TKonfig k = KonfigDefault;
  EXPECT_EQ(monitor::LineSettings(k), "9600 7O1");
  k.Baudrate = 19200;
  k.DatenBits = 8;
  k.Paritaet = 0;
  k.StoppBits = 2;
  EXPECT_EQ(monitor::LineSettings(k), "19200 8N2");
  k.Paritaet = 2;
  k.StoppBits = 1;  // "1,5" opens with one stop bit
  EXPECT_EQ(monitor::LineSettings(k), "19200 8E1");
}

TEST(Summary, StatsNameEveryCounterThenADot) {
  monitor::Counters c;
  c.Add(Counter::PollsAnswered, 12);
  c.Add(Counter::PortLosses);
  const std::string text = monitor::StatsText(c);
  EXPECT_EQ(text.substr(0, 18), "polls_answered 12\n");
  EXPECT_NE(text.find("\nport_losses 1\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\nfaults_bad_check 0\n.\n")) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
            static_cast<std::ptrdiff_t>(monitor::kCounterCount + 1));
}

TEST(Summary, BytesAsTextNameTheControlBytes) {
  struct Row {
    std::string bytes;
    const char* text;
  } rows[] = {
      {Bytes({2, 'K', 3, 'H'}), "<STX>K<ETX>H"},
      {Bytes({0x10, 0x02, 0x01, 0x10, 0x03}), "<DLE><STX><SOH><DLE><ETX>"},
      {Bytes({4, '1', 5}), "<EOT>1<ENQ>"},
      {Bytes({0, 6, 0x15, 0x1F, 0x7F}), "<NUL><ACK><NAK><US><DEL>"},
      {Bytes({'<', '>', ' '}), "<> "},
      {Bytes({3, 0x80}), "<ETX><80>"},  // no code page's character: the byte itself
      {Bytes({'T', 0xE4, 0xFC, 0xFF, 'x'}), "T<E4><FC><FF>x"},
      {Bytes({0x81, 0x8D, 0x8F, 0x90, 0x9D}), "<81><8D><8F><90><9D>"},
      {"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(monitor::BytesAsText(r.bytes), r.text) << r.text;
}

TEST(Summary, WallTimesAsIso8601WithTheirOffset) {
  struct Row {
    int64_t ms;
    int offset;
    const char* text;
  } rows[] = {
      {0, 0, "1970-01-01T00:00:00.000+00:00"},
      {1'700'000'000'000, 60, "2023-11-14T23:13:20.000+01:00"},
      {1'700'000'000'345, 120, "2023-11-15T00:13:20.345+02:00"},  // the next day in local time
      {1'700'000'000'999, -210, "2023-11-14T18:43:20.999-03:30"},
      {951'825'600'001, 0, "2000-02-29T12:00:00.001+00:00"},      // a leap day
      {-1, 0, "1969-12-31T23:59:59.999+00:00"},                   // before 1970
      {253'402'300'799'999, 0, "9999-12-31T23:59:59.999+00:00"},  // the last one written
  };
  for (const Row& r : rows) {
    const monitor::WallTime wall{r.ms, r.offset};
    EXPECT_EQ(monitor::IsoWallTime(wall), r.text) << r.ms;
    EXPECT_EQ(monitor::ParseIsoWallTime(r.text), wall) << r.text;
  }
  for (const char* bad : {"", "2023-11-14T23:13:20+01:00", "2023-11-14 23:13:20.000+01:00",
                          "2023-11-14T23:13:20.000Z", "2023-02-29T00:00:00.000+00:00",
                          "2023-13-01T00:00:00.000+00:00", "2023-11-14T24:00:00.000+00:00",
                          "2023-11-14T23:60:00.000+00:00", "2023-11-14T23:13:20.000+01:60",
                          "2023-11-14T23:13:20.000*01:00", "2023-11-14T23:13:2x.000+01:00",
                          "2023-11-14T23:13:20.000+01:000"})
    EXPECT_FALSE(monitor::ParseIsoWallTime(bad)) << bad;
}

// Central European time with its summer time, and a zone 3:30 behind UTC. The Windows C library
// reads only a name and an offset from TZ and, under Wine, applies no summer time for it: there
// the November offset and the half-hour zone are checked, and July's summer time is the C
// library's own business.
#ifdef _WIN32
constexpr const char* kCentralEurope = "CET-1";
constexpr const char* kMinusThreeAndAHalf = "NST3:30";
constexpr bool kZoneHasSummerTime = false;
#else
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kMinusThreeAndAHalf = "<-0330>3:30";
constexpr bool kZoneHasSummerTime = true;
#endif

// The local time's offset follows the time zone and its summer time.
TEST(Summary, TheLocalOffsetFollowsTheTimeZone) {
  ScopedTimeZone zone(kCentralEurope);
  EXPECT_EQ(monitor::LocalUtcOffsetMinutes(1'700'000'000'000), 60);  // November
  if (kZoneHasSummerTime) {
    EXPECT_EQ(monitor::LocalUtcOffsetMinutes(1'690'000'000'000), 120);  // July
  }
  zone.Set(kMinusThreeAndAHalf);
  EXPECT_EQ(monitor::LocalUtcOffsetMinutes(1'700'000'000'000), -210);
}

// The row of the port's opening carries the wall-clock time of the opening in local time, so
// that a trace lines up with the register's own log; no other row does.
TEST(Summary, ThePortOpeningRowCarriesTheWallClockTime) {
  ScopedTimeZone zone(kCentralEurope);
  WireRig rig(1);
  rig.Open();
  rig.now += 1500;
  rig.Tick(Bytes({ENQ}));
  Event lost = MakeEvent(EventKind::PortLost);
  lost.text = "/dev/ttyUSB0";
  rig.sa.Emit(std::move(lost));
  ASSERT_EQ(rig.frames.size(), 4u);
  EXPECT_EQ(monitor::JsonLine(rig.frames[0]),
            R"({"t":0.000000,"t_end":0.000000,"dir":"event","hex":"","frame":"port",)"
            R"("text":"geöffnet /dev/ttyUSB0 9600 7O1","kind":"port_opened",)"
            R"("wall":"2023-11-14T23:13:20.000+01:00"})");
  EXPECT_EQ(monitor::JsonLine(rig.frames[1]).find("wall"), std::string::npos);
  EXPECT_EQ(monitor::JsonLine(rig.frames[2]).find("wall"), std::string::npos);

  // Read back whole; an older line without it reads as before; a broken one is refused.
  const auto back = monitor::ParseJsonLine(monitor::JsonLine(rig.frames[0]));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->wallMs, 1'700'000'000'000);
  EXPECT_EQ(back->utcOffsetMinutes, std::optional<int16_t>(60));
  const auto older = monitor::ParseJsonLine(
      R"({"t":0,"dir":"event","hex":"","frame":"port","text":"geöffnet /dev/ttyS0 9600 7O1"})");
  ASSERT_TRUE(older.has_value());
  EXPECT_EQ(older->utcOffsetMinutes, std::nullopt);
  EXPECT_FALSE(monitor::ParseJsonLine(R"({"t":0,"dir":"event","frame":"port","wall":5})"));
  EXPECT_FALSE(
      monitor::ParseJsonLine(R"({"t":0,"dir":"event","frame":"port","wall":"17:03:12.345"})"));
}

// An injected fault is counted; one that shapes a frame marks that frame of the simulator (the
// link's event says so), one that leaves the register without an answer is a row of its own.
TEST(Summary, InjectedFaultsAreCountedAndMarked) {
  WireRig rig(1);
  rig.sa.ApplyFault(FaultCommand{FaultCommand::Kind::Arm, Fault::Nak, 1u});
  rig.Tick(Telegram("K"));  // answered NAK by the fault
  rig.sa.ApplyFault(FaultCommand{FaultCommand::Kind::Arm, Fault::Silent, 1u});
  rig.Tick(Telegram("K"));  // not answered
  rig.Tick(Bytes({ENQ}));
  ASSERT_EQ(rig.frames.size(), 6u) << ::testing::PrintToString(rig.Lines());
  EXPECT_EQ(rig.frames[0].fault, "");  // the register's frames stay unmarked
  EXPECT_EQ(rig.frames[1].dir, monitor::Dir::Tx);
  EXPECT_EQ(rig.frames[1].fault, "nak");
  EXPECT_EQ(rig.frames[3].dir, monitor::Dir::Event);
  EXPECT_EQ(rig.frames[3].fault, "silent");
  EXPECT_EQ(rig.frames[5].fault, "");
  EXPECT_EQ(rig.trace.counters().Get(Counter::FaultsNak), 1u);
  EXPECT_EQ(rig.trace.counters().Get(Counter::FaultsSilent), 1u);
  EXPECT_NE(monitor::JsonLine(rig.frames[1]).find("\"fault\":\"nak\""), std::string::npos);
}

}  // namespace brixola::test

namespace brixola::test {

// An order is booked only when the ledger booked it: waiter or article 0, numbers without a
// cell and a sum above 255 are refusals of their own, with the refusal, on the event and in
// the trace; the register gets its ACK all the same.
TEST(OneTruth, AnOrderTheLedgerDoesNotBookIsRefusedNotBooked) {
  struct Case {
    const char* text;
    EventKind kind;
    Refusal refusal;
    int cell;  // what waiter 7's article 42 holds afterwards (200 before)
  };
  const Case cases[] = {
      {"/00700042+00003", EventKind::OrderBooked, Refusal::None, 203},
      {"/00000042+00003", EventKind::OrderRefused, Refusal::Numbers, 200},
      {"/00700000+00003", EventKind::OrderRefused, Refusal::Numbers, 200},
      {"/00765536+00003", EventKind::OrderRefused, Refusal::Numbers, 200},  // article 0 as stored
      {"/00765537+00003", EventKind::OrderRefused, Refusal::OutOfRange, 200},
      {"/00700042+00256", EventKind::OrderRefused, Refusal::OutOfRange, 200},
      {"/00700042+00100", EventKind::OrderRefused, Refusal::Saturated, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WireRig rig(1);
    rig.Tick(Telegram("/00700042+00200"));
    std::vector<Event> postings;
    rig.sa.Events().Subscribe([&postings](const Event& e) {
      if (e.kind == EventKind::OrderBooked || e.kind == EventKind::OrderRefused)
        postings.push_back(e);
    });
    rig.frames.clear();
    rig.fake.TakeWritten();
    rig.Tick(Telegram(c.text));
    EXPECT_EQ(rig.fake.TakeWritten(), Bytes({ACK}));
    ASSERT_EQ(postings.size(), 1u);
    EXPECT_EQ(postings[0].kind, c.kind);
    EXPECT_EQ(postings[0].refusal, c.refusal);
    EXPECT_EQ(rig.sa.LedgerTables().Quantity(7, 42), c.cell);
    ASSERT_FALSE(rig.frames.empty());
    EXPECT_EQ(rig.frames[0].event, c.kind);
    const char* suffix = c.kind == EventKind::OrderBooked  ? "Menge 3"
                         : c.refusal == Refusal::Saturated ? " (auf 255 begrenzt)"
                                                           : " (nicht gebucht)";
    EXPECT_TRUE(rig.frames[0].text.ends_with(suffix)) << rig.frames[0].text;
  }
}

// A telegram with a wrong LRC keeps its verdict in the trace: the row says which telegram was
// refused, with "ok": false and its kind, and the finding's row and the NAK follow it.
TEST(OneTruth, ATelegramWithAWrongLrcIsTracedWithItsVerdict) {
  WireRig rig(1);
  rig.Tick(Bytes({2, 'K', 3, 'I'}));
  ASSERT_EQ(rig.rows.size(), 3u);
  EXPECT_EQ(monitor::JsonLine(rig.rows[0]),
            R"({"t":0.000000,"t_end":0.000000,"dir":"rx","hex":"02 4B 03 49","frame":"telegram",)"
            R"("text":"\"K\" LRC falsch, erwartet 0x48","ok":false,"kind":"telegram_refused"})");
  EXPECT_EQ(rig.rows[1].finding, "line_bad_lrc");
  EXPECT_EQ(rig.rows[2].dir, Dir::Tx);
  EXPECT_EQ(rig.rows[2].kind, FrameKind::Nak);
}

// Every byte the register sent is in exactly one row, in the order read, however the bytes
// are grouped into reads: frames, the bytes around them that no frame took, and those inside a
// telegram that are no part of it.
TEST(OneTruth, EveryByteReadIsInOneRow) {
  const std::string wire = Bytes({'x', ENQ, 2, 'K', ENQ, 3, 'H', EOT, 'y', ACK}) +
                           Telegram("/00700042+00003") + Bytes({2, 'Z'});
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "byte by byte" : "in one read");
    WireRig rig(1);
    if (split) {
      for (const char b : wire) rig.Tick(std::string(1, b));
    } else {
      rig.Tick(wire);
    }
    rig.now += Trace::kStaleUs;
    rig.sa.ReportStaleFrame(Trace::kStaleUs);
    rig.trace.Flush();
    std::string rx;
    for (const Frame& f : rig.frames)
      if (f.dir == Dir::Rx) rx += f.bytes;
    std::string sorted = rx, expected = wire;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected) << ::testing::PrintToString(rig.Lines());
  }
}

}  // namespace brixola::test

// The emulator's engine against a scripted simulator: what the register sends, what it
// accepts, and when it reports a broken protocol.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

#include "engine.h"
#include "kasse/fake_channel.h"

namespace brixola::kasse {
namespace {

using test::B;
using ::testing::HasSubstr;

const std::string kAck = B({0x06}), kNak = B({0x15}), kEnq = B({0x05});

class KasseEngine : public ::testing::Test {
 protected:
  void Make(uint8_t typ, int pollMs = 0) {
    typ_ = typ;
    engine_ = std::make_unique<Engine>(ch, EngineOptions{typ, pollMs, 3000}, out);
  }
  void Run(const std::string& line) {
    std::string error;
    std::optional<Command> cmd = ParseCommand(line, ProtocolFor(typ_), error);
    ASSERT_TRUE(cmd) << error;
    engine_->Execute(*cmd);
  }
  std::string RunFails(const std::string& line) {
    try {
      Run(line);
    } catch (const ProtocolError& e) {
      return e.what();
    }
    return "no protocol error";
  }
  void TearDown() override {
    EXPECT_TRUE(ch.steps.empty()) << "not every expected write came";
    EXPECT_EQ(ch.unexpected, "") << "the register wrote something unexpected";
  }

  test::ScriptedChannel ch;
  std::ostringstream out;
  std::unique_ptr<Engine> engine_;
  uint8_t typ_ = 0;
};

TEST_F(KasseEngine, LineFetchAcknowledgesEachBookingUntilTheQueueIsEmpty) {
  Make(1);
  const std::string k = EncodeTelegram("K");
  ch.On(k, EncodeTelegram("005000070004200001+0000001"));
  ch.On(kAck, "");
  ch.On(k, EncodeTelegram("006000080004300002+0000001"));
  ch.On(kAck, "");
  ch.On(k, kAck);
  Run("fetch 2");
  EXPECT_THAT(out.str(), HasSubstr("-> STX \"K\" ETX LRC 48 ok\n"));
  EXPECT_THAT(out.str(), HasSubstr("<- STX \"005000070004200001+0000001\" ETX LRC"));
  EXPECT_THAT(out.str(), HasSubstr("booking: service 006, table 00008, PLU 00043"));
  EXPECT_THAT(out.str(), HasSubstr("fetched 2 booking(s)"));
}

TEST_F(KasseEngine, LineFetchCountMismatchIsAnError) {
  Make(0);
  ch.On(EncodeTelegram("K"), kAck);
  EXPECT_THAT(RunFails("fetch 1"), HasSubstr("expected 1 booking(s), got 0"));
}

TEST_F(KasseEngine, NakNextRefusesOneTelegramAndTakesItsRepetition) {
  Make(0);
  const std::string booking = EncodeTelegram("005000070004200001+0000001");
  ch.On(EncodeTelegram("K"), booking);
  ch.On(kNak, booking);
  ch.On(kAck, "");
  ch.On(EncodeTelegram("K"), kAck);
  Run("nak-next");
  Run("fetch 1");
  EXPECT_THAT(out.str(), HasSubstr("-> NAK\n"));
}

// The register answers at once: the next data request follows the ACK of a booking without
// any time passing. `gap MS` makes it pause that long after each ACK.
TEST_F(KasseEngine, NextTelegramFollowsTheAckAtOnceUnlessAGapIsSet) {
  Make(1);
  const std::string k = EncodeTelegram("K");
  const std::string booking = EncodeTelegram("005000070004200001+0000001");
  for (int gap : {0, 150}) {
    SCOPED_TRACE(gap);
    if (gap != 0) Run("gap " + std::to_string(gap));
    ch.On(k, booking);
    ch.On(kAck, "");
    ch.On(k, kAck);
    const uint64_t before = ch.now;
    Run("fetch 1");
    EXPECT_EQ(ch.now - before, static_cast<uint64_t>(gap));
  }
}

TEST_F(KasseEngine, LineAnswersThatBreakTheProtocolStopTheRun) {
  struct Case {
    const char* name;
    std::string command, sent, answer, error;
    std::string acked = "";  // the register acknowledges a well-formed telegram first
  } cases[] = {
      {"wrong LRC", "fetch", EncodeTelegram("K"), B({0x02, 'A', 0x03, 'x'}), "LRC falsch"},
      {"no answer", "poll", kEnq, "", "no ACK to ENQ within 3000 ms"},
      {"NAK to poll", "poll", kEnq, kNak, "expected ACK"},
      {"stray byte", "order 7 42 3", EncodeTelegram("/00700042+00003"), "x", "unexpected answer"},
      {"order not ACKed", "order 7 42 3", EncodeTelegram("/00700042+00003"), kNak, "expected ACK"},
      {"control byte in text", "fetch", EncodeTelegram("K"), B({0x02, 'A', 0x05}),
       "inside a telegram"},
      {"cancel reply for another article", "cancel 7 42 3", EncodeTelegram("/00700042-00003"),
       EncodeTelegram("/00700043-00003"), "does not fit", kAck},
      {"answer to waiter 000", "waiter-cancel 0", EncodeTelegram("Z000"), kAck,
       "no answer for waiter 000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ch.steps.clear();
    ch.in.clear();
    Make(0);
    ch.On(c.sent, c.answer);
    if (!c.acked.empty()) ch.On(c.acked, "");
    EXPECT_THAT(RunFails(c.command), HasSubstr(c.error));
  }
}

TEST_F(KasseEngine, LineJobsAcceptTheirPrescribedAnswers) {
  Make(0);
  ch.On(EncodeTelegram("/00700042+00003"), kAck);
  ch.On(EncodeTelegram("/00700042-00003"), EncodeTelegram("/00700042-00000"));
  ch.On(kAck, "");
  ch.On(EncodeTelegram("/00000042-00003"), kNak);
  ch.On(EncodeTelegram("Z007"), EncodeTelegram("Z00700000-00000"));
  ch.On(kAck, "");
  ch.On(EncodeTelegram("Z000"), "");
  ch.On(EncodeTelegram("T00500012"), kAck);
  ch.On(EncodeTelegram("T00000012"), kAck);
  ch.On(EncodeTelegram("C"), "");
  for (const char* line : {"order 7 42 3", "cancel 7 42 3", "cancel 0 42 3", "waiter-cancel 7",
                           "waiter-cancel 0", "table 5 12", "free 12", "job C"}) {
    Run(line);
  }
  EXPECT_THAT(out.str(), HasSubstr("quantity 00000 (refused)"));
  EXPECT_THAT(out.str(), HasSubstr("cancellation refused"));
  EXPECT_THAT(out.str(), HasSubstr("<- (no answer within 3000 ms)"));
}

TEST_F(KasseEngine, IdleRegisterPollsOnceTheSimulatorHasAnswered) {
  Make(1, 1000);
  ch.On(kEnq, kAck);  // sync
  ch.On(kEnq, kAck);
  ch.On(kEnq, kAck);
  Run("sync");
  engine_->Idle(2500);
  EXPECT_EQ(ch.written, kEnq + kEnq + kEnq);
}

TEST_F(KasseEngine, ByteNobodyAskedForIsAnError) {
  Make(1, 0);
  ch.Push("\x06");
  EXPECT_THROW(engine_->Idle(100), ProtocolError);
}

// ---- block protocol ----

// A reply frame as the simulator sends it: its check byte covers fixed positions of its
// transmit buffer, so the tests give it.
std::string SimFrame(const std::string& data, uint8_t check) {
  std::string frame = B({0x10, 0x02});
  for (char c : data + static_cast<char>(check)) {
    if (c == 0x10) frame.push_back(c);
    frame.push_back(c);
  }
  return frame + B({0x10, 0x03});
}

const std::string kReceive = B({0x04, '1', 0x05}), kSend = B({0x04, '0', 0x05});
const std::string kDle0 = B({0x10, '0'}), kDle1 = B({0x10, '1'}), kEot = B({0x04});

// Reply data of the simulator's worked frames (request tag 0x07).
const std::string kBookingData =
    B({0x00, 0x1D, 0xF1, 0xF2, 0x09, 0x30, 0x02, 0x07, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00,
       0x00, 0x00, 0x00, 0x0A, 0x45, 0x03, 0x00, 0x01, 0x00, 0x03, 0x00, 0x42, 0x00, 0x00});
const std::string kShortData = B({0x00, 0x13, 0xF2, 0xF1, 0x09, 0x30, 0x03, 0x07, 0x10, 0x00, 0x00,
                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01});

void ExpectRequest(test::ScriptedChannel& ch, const std::string& request) {
  ch.On(kReceive, kDle0);
  ch.On(EncodeBlock(request), kDle1);
  ch.On(kEot, "");
}

TEST_F(KasseEngine, BlockFetchTakesRepliesUntilEotAndFollowsTheKeptCheckPositions) {
  Make(2);
  ExpectRequest(ch, FetchRequest());
  ch.On(kSend, SimFrame(kBookingData, 0x0C));
  ch.On(kDle0, kEot);
  ch.On(kSend, kEot);
  Run("fetch 1");
  // The short reply's check covers position 20, which the booking reply set to 03.
  ExpectRequest(ch, ShortRequest());
  ch.On(kSend, SimFrame(kShortData, 0x03));
  ch.On(kDle0, kEot);
  Run("short");
  EXPECT_THAT(out.str(),
              HasSubstr("-> EOT '1' ENQ\n<- DLE '0'\n-> DLE STX 00 00 00 00 00 00 02 07"));
  EXPECT_THAT(out.str(), HasSubstr("booking: waiter 1, table 345, PLU 42, quantity 3"));
  EXPECT_THAT(out.str(), HasSubstr(" check 03 DLE ETX ok"));
}

TEST_F(KasseEngine, BlockNakNextGetsTheSameFrameAgain) {
  Make(2);
  std::string data = kShortData;
  data[6] = 5;     // table reply
  data[1] = 0x14;  // its length byte
  data[5] = 0x40;
  ExpectRequest(ch, TableRequest(5, 12, true));
  ch.On(kSend, SimFrame(data, 0x00));
  ch.On(kNak, SimFrame(data, 0x00));
  ch.On(kDle0, kEot);
  Run("nak-next");
  Run("table 5 12");
  EXPECT_THAT(out.str(), HasSubstr("table reply"));
}

TEST_F(KasseEngine, BlockAnswersThatBreakTheProtocolStopTheRun) {
  std::string wrongSeq = kBookingData;
  wrongSeq[11] = 1;
  struct Case {
    const char* name;
    std::string reply, error;
  } cases[] = {
      {"wrong check", SimFrame(kBookingData, 0x0D), "check byte 0D, expected 0C"},
      {"wrong sequence number", SimFrame(wrongSeq, 0x0C), "position 12 is 01, expected 00"},
      {"short reply to a fetch", SimFrame(kShortData, 0x00), "expected 28 for job 2"},
      {"garbage", B({0x10, 0x41}), "broken reply block"},
      {"silence", "", "no answer within 3000 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ch.steps.clear();
    ch.in.clear();
    Make(2);
    ExpectRequest(ch, FetchRequest());
    ch.On(kSend, c.reply);
    EXPECT_THAT(RunFails("fetch"), HasSubstr(c.error));
  }
}

TEST_F(KasseEngine, BlockRequestRefusedWithNakIsAnError) {
  Make(2);
  ch.On(kReceive, kDle0);
  ch.On(EncodeBlock(ShortRequest()), kNak);
  EXPECT_THAT(RunFails("short"), HasSubstr("expected DLE '1', got NAK"));
}

// Each line and each error is written in English and German where it is made: the emulator
// prints the English one, the demo register shows the German one in the simulator's log. The
// wire itself reads the same in both.
TEST(KasseEngineTexts, EachLineAndErrorIsWrittenInBothLanguages) {
  struct Case {
    uint8_t typ;
    const char* command;
    std::vector<std::pair<std::string, std::string>> script;  // write -> answer
    std::vector<std::pair<std::string, std::string>> lines;   // English, German
    std::pair<std::string, std::string> error;                // empty: none
  };
  const std::string booking = EncodeTelegram("005000120004200001+0000001");
  const std::string k = EncodeTelegram("K");
  const Case cases[] = {
      {1,
       "fetch",
       {{k, booking}, {kAck, ""}, {k, kAck}},
       {{"-> STX \"K\" ETX LRC 48 ok", "-> STX \"K\" ETX LRC 48 ok"},
        {"   booking: service 005, table 00012, PLU 00042, quantity 00001 "
         "(005000120004200001+0000001)",
         "   Buchung: Service 005, Tisch 00012, PLU 00042, Menge 00001 "
         "(005000120004200001+0000001)"},
        {"   fetched 1 booking(s)", "   1 Buchung(en) abgeholt"}},
       {}},
      {1,
       "cancel 7 42 99",
       {{EncodeTelegram("/00700042-00099"), EncodeTelegram("/00700042-00000")}, {kAck, ""}},
       {{"   cancellation reply: waiter 007, article 00042, quantity 00000 (refused)",
         "   Stornoantwort: Kellner 007, Artikel 00042, Menge 00000 (abgelehnt)"}},
       {}},
      {1,
       "order 7 42 3",
       {{EncodeTelegram("/00700042+00003"), kNak}},
       {{"<- NAK", "<- NAK"}},
       {"order: expected ACK, got NAK", "Bestellung: erwartet ACK, gekommen: NAK"}},
      {1,
       "order 7 42 3",
       {{EncodeTelegram("/00700042+00003"), ""}},
       {},
       {"order: expected ACK, got nothing", "Bestellung: erwartet ACK, gekommen: nichts"}},
      {0,
       "poll",
       {{kEnq, ""}},
       {},
       {"no ACK to ENQ within 3000 ms", "kein ACK auf ENQ in 3000 ms"}},
      {2,
       "short",
       {{B({0x04, '1', 0x05}), ""}},
       {{"-> EOT '1' ENQ", "-> EOT '1' ENQ"}},
       {"no answer within 3000 ms (waiting for DLE '0')",
        "keine Antwort in 3000 ms (erwartet: DLE '0')"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    test::ScriptedChannel ch;
    for (const auto& [write, answer] : c.script) ch.On(write, answer);
    std::vector<Outcome> outcomes;
    Engine engine(ch, EngineOptions{c.typ, 0, 3000},
                  [&outcomes](const Outcome& o) { outcomes.push_back(o); });
    std::string error;
    std::optional<Command> cmd = ParseCommand(c.command, ProtocolFor(c.typ), error);
    ASSERT_TRUE(cmd) << error;
    std::pair<std::string, std::string> failed;
    try {
      engine.Execute(*cmd);
    } catch (const ProtocolError& e) {
      failed = {e.what(), e.German()};
    }
    EXPECT_EQ(failed, c.error);
    for (const auto& [english, german] : c.lines) {
      const auto found = std::find_if(outcomes.begin(), outcomes.end(),
                                      [&](const Outcome& o) { return o.line.en == english; });
      ASSERT_NE(found, outcomes.end()) << english;
      EXPECT_EQ(found->line.de, german);
    }
  }
}

}  // namespace
}  // namespace brixola::kasse

// Replay of a recorded trace against a scripted simulator: the trace reader's errors, a
// replay that matches, the first difference and its message, and the recorded timing scaled
// by the speed.
#include <gtest/gtest.h>

#include <sstream>

#include "kasse/fake_channel.h"
#include "replay.h"
#include "wire.h"

namespace brixola::kasse {
namespace {

using test::B;

TEST(KasseReplay, TraceLinesAreCheckedWithTheirLineNumbers) {
  struct Row {
    std::string text;
    const char* error;
  } rows[] = {
      {R"({"dir": "rx", "hex": "05"})", "line 1: \"t\" must be a number"},
      {R"({"t": -1, "dir": "rx", "hex": "05"})", "line 1: \"t\" must be a number"},
      {R"({"t": 1e300, "dir": "rx", "hex": "05"})", "line 1: \"t\" must be a number"},
      {R"({"t": 9000000000001, "dir": "rx", "hex": "05"})", "\"t\" must be a number"},
      {"\n"
       R"({"t": 0, "dir": "up", "hex": "05"})",
       "line 2: \"dir\" must be"},
      {R"({"t": 0, "dir": "rx", "hex": "0"})", "\"hex\" must hold hex pairs"},
      {R"({"t": 0, "dir": "rx", "hex": "0G"})", "\"hex\" must hold hex pairs"},
      {R"({"t": 0, "dir": "tx", "hex": ""})", "needs its bytes"},
      {R"({"t": 0, "dir": "tx", "hex": 5})", "\"hex\" is not a string"},
      {R"({"t": 0, "dir": "tx", "hex": "06"})"
       "\n{",
       "line 2: column 2"},
      {"\n" + std::string(kMaxTraceLine + 1, ' '), "line 2: longer than 65536 characters"},
  };
  for (const Row& r : rows) {
    std::istringstream in(r.text);
    std::string error;
    EXPECT_FALSE(ReadTrace(in, error)) << r.text;
    EXPECT_NE(error.find(r.error), std::string::npos) << r.text << " gave: " << error;
  }
  std::istringstream in(
      R"({"t": 0.5, "dir": "event", "hex": "", "frame": "port", "text": "geöffnet"})"
      "\n\n"
      R"({"t": 1, "dir": "tx", "hex": "02 4B 03 48", "frame": "telegram", "ok": true,)"
      R"( "fault": "bad-lrc", "wall": "06:01:02.345"})");
  std::string error;
  std::optional<std::vector<TraceEntry>> trace = ReadTrace(in, error);
  ASSERT_TRUE(trace) << error;
  ASSERT_EQ(trace->size(), 2u);
  EXPECT_EQ((*trace)[0].dir, TraceEntry::Dir::Event);
  EXPECT_EQ((*trace)[1].line, 3);
  EXPECT_EQ((*trace)[1].bytes, B({0x02, 'K', 0x03, 'H'}));
  EXPECT_EQ((*trace)[1].fault, "bad-lrc");
}

// A recording built in the trace's own format.
class Recording {
 public:
  Recording& Rx(double t, const std::string& bytes, const char* text = "") {
    return Add(t, "rx", bytes, text);
  }
  Recording& Tx(double t, const std::string& bytes, const char* text = "") {
    return Add(t, "tx", bytes, text);
  }
  // A line as it stands in a trace file.
  Recording& Line(const std::string& line) {
    lines_ += line + "\n";
    return *this;
  }
  Recording& Event(double t) {
    lines_ += R"({"t": )" + std::to_string(t) + R"(, "dir": "event", "hex": "", "frame": "port"})";
    lines_ += "\n";
    return *this;
  }
  std::vector<TraceEntry> Entries() const {
    std::istringstream in(lines_);
    std::string error;
    std::optional<std::vector<TraceEntry>> trace = ReadTrace(in, error);
    EXPECT_TRUE(trace) << error;
    return trace.value_or(std::vector<TraceEntry>{});
  }

 private:
  Recording& Add(double t, const char* dir, const std::string& bytes, const char* text) {
    std::string hex;
    for (char c : bytes) hex += (hex.empty() ? "" : " ") + Hex2(static_cast<uint8_t>(c));
    lines_ += R"({"t": )" + std::to_string(t) + R"(, "dir": ")" + dir + R"(", "hex": ")" + hex +
              R"(", "text": ")" + text + "\"}\n";
    return *this;
  }
  std::string lines_;
};

const std::string kBooking = EncodeTelegram("005000070004200001+0000001");

// The register polls, fetches a booking, takes it with ACK and polls again.
Recording FetchSession() {
  Recording r;
  r.Event(0)
      .Rx(0.5, B({0x05}), "ENQ")
      .Tx(0.5005, B({0x06}), "ACK")
      .Rx(1.5, EncodeTelegram("K"), "Datenanforderung")
      .Tx(1.501, kBooking, "Buchung")
      .Rx(1.6, B({0x06}), "ACK")
      .Rx(1.61, B({0x05}), "ENQ")
      .Tx(1.611, B({0x06}), "ACK");
  return r;
}

TEST(KasseReplay, AMatchingSimulatorPassesWithASummary) {
  test::ScriptedChannel ch;
  ch.On(B({0x05}), B({0x06}));
  ch.On(EncodeTelegram("K"), kBooking);
  ch.On(B({0x06}), "");
  ch.On(B({0x05}), B({0x06}));
  std::ostringstream out;
  ReplayResult r = Replay(ch, FetchSession().Entries(), {}, out);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(ch.unexpected, "");
  EXPECT_TRUE(ch.steps.empty());
  EXPECT_EQ(r.framesSent, 4);
  EXPECT_EQ(r.answersMatched, 3);
  EXPECT_EQ(ReplaySummary(r), "replay: 4 frames sent, 3 answers matched, 1.310 s");
  EXPECT_NE(out.str().find("-> STX 'K' ETX 'H'"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("<- ACK"), std::string::npos) << out.str();
}

// The row of the port's opening gained the wall-clock time of the opening ("wall"): traces
// with and without it replay alike.
TEST(KasseReplay, TracesWithAndWithoutTheOpeningsWallClockTimeReplay) {
  for (const std::string opening : {
           R"({"t":0.000000,"dir":"event","hex":"","frame":"port",)"
           R"("text":"geöffnet /dev/ttyS0 9600 7O1"})",
           R"({"t":0.000000,"t_end":0.000000,"dir":"event","hex":"","frame":"port",)"
           R"("text":"geöffnet /dev/ttyS0 9600 7O1","kind":"port_opened",)"
           R"("wall":"2026-12-16T17:03:12.345+01:00"})",
       }) {
    Recording r;
    r.Line(opening)
        .Rx(0.5, B({0x05}), "ENQ")
        .Tx(0.5005, B({0x06}), "ACK")
        .Rx(1.5, EncodeTelegram("K"), "Datenanforderung")
        .Tx(1.501, kBooking, "Buchung")
        .Rx(1.6, B({0x06}), "ACK");
    const std::vector<TraceEntry> entries = r.Entries();
    ASSERT_EQ(entries.size(), 6u) << opening;
    EXPECT_EQ(entries[0].dir, TraceEntry::Dir::Event);
    EXPECT_EQ(entries[0].text, "geöffnet /dev/ttyS0 9600 7O1");
    test::ScriptedChannel ch;
    ch.On(B({0x05}), B({0x06}));
    ch.On(EncodeTelegram("K"), kBooking);
    ch.On(B({0x06}), "");
    std::ostringstream out;
    const ReplayResult result = Replay(ch, entries, {.speed = 0}, out);
    EXPECT_TRUE(result.ok) << opening << "\n" << result.error;
    EXPECT_EQ(result.framesSent, 3) << opening;
    EXPECT_EQ(result.answersMatched, 2) << opening;
  }
}

TEST(KasseReplay, TheFirstDifferenceNamesTheFrameWhatWasExpectedAndWhatCame) {
  const std::string otherBooking = EncodeTelegram("005000070004200002+0000001");
  struct Row {
    const char* name;
    std::string answerToK;
    std::string answerToAck;
    std::vector<std::string> lines;  // in the message, in this order
  } rows[] = {
      {"another booking",
       otherBooking,
       "",
       {"the simulator's answer differs from line 5 of the recording",
        "frame sent (line 4): 02 4B 03 48  (STX 'K' ETX 'H') Datenanforderung",
        "expected: 02 30 30 35", "came:     02 30 30 35"}},
      {"NAK for the data request",
       B({0x15}),
       "",
       {"differs from line 5", "expected: 02 30", "came:     15  (NAK)"}},
      {"silence", "", "", {"differs from line 5", "came:     nothing within 3001 ms"}},
      {"half a booking",
       kBooking.substr(0, 5),
       "",
       {"differs from line 5", "came:     02 30 30 35 30  (STX \"0050\") within 3001 ms"}},
      {"an answer to the register's ACK",
       kBooking,
       B({0x06}),
       {"the simulator sent more than the recording holds", "frame sent (line 6): 06  (ACK) ACK",
        "expected: nothing", "came:     06  (ACK)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::ScriptedChannel ch;
    ch.On(B({0x05}), B({0x06}));
    ch.On(EncodeTelegram("K"), row.answerToK);
    ch.On(B({0x06}), row.answerToAck);
    ch.On(B({0x05}), B({0x06}));
    std::ostringstream out;
    ReplayResult r = Replay(ch, FetchSession().Entries(), {}, out);
    EXPECT_FALSE(r.ok);
    std::size_t at = 0;
    for (const std::string& line : row.lines) {
      std::size_t found = r.error.find(line, at);
      EXPECT_NE(found, std::string::npos) << "missing: " << line << "\nin:\n" << r.error;
      if (found != std::string::npos) at = found + line.size();
    }
  }
}

TEST(KasseReplay, TheRegistersTimingIsScaledByTheSpeed) {
  Recording rec;
  rec.Rx(10.0, B({0x05}))
      .Tx(10.001, B({0x06}))
      .Rx(11.0, B({0x05}))
      .Tx(11.001, B({0x06}))
      .Rx(12.5, B({0x05}))
      .Tx(12.501, B({0x06}));
  struct Row {
    double speed;
    std::vector<uint64_t> sentAfterMs;
  } rows[] = {
      {1, {0, 1000, 2500}},
      {2, {0, 500, 1250}},
      {0.5, {0, 2000, 5000}},
      {0, {0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.speed);
    test::ScriptedChannel ch;
    for (int i = 0; i < 3; ++i) ch.On(B({0x05}), B({0x06}));
    ReplayOptions opt;
    opt.speed = row.speed;
    std::ostringstream out;
    const uint64_t start = ch.now;
    ReplayResult r = Replay(ch, rec.Entries(), opt, out);
    EXPECT_TRUE(r.ok) << r.error;
    std::vector<uint64_t> sent;
    for (uint64_t t : ch.writeTimes) sent.push_back(t - start);
    EXPECT_EQ(sent, row.sentAfterMs);
  }
}

// A channel that notes every wait it is asked for: a negative one would return at once, and a
// replay that computes its waits in 32 bits would spin on it.
class WaitCheckingChannel : public test::ScriptedChannel {
 public:
  std::optional<uint8_t> Read(int timeoutMs) override {
    if (timeoutMs < 0) {
      ++negativeWaits;
      timeoutMs = 1'000'000'000;  // the fake clock goes on, so the test ends
    }
    return ScriptedChannel::Read(timeoutMs);
  }
  int negativeWaits = 0;
};

TEST(KasseReplay, GapsBeyond32BitsOfMillisecondsAreWaitedInFullWithoutSpinning) {
  Recording rec;
  // 2^31 ms and more between two frames: about 25 and 58 days.
  rec.Rx(0, B({0x05})).Tx(0.001, B({0x06})).Rx(2147483.648, B({0x05})).Tx(2147483.649, B({0x06}));
  rec.Rx(5000000, B({0x05})).Tx(5000000.001, B({0x06}));
  WaitCheckingChannel ch;
  for (int i = 0; i < 3; ++i) ch.On(B({0x05}), B({0x06}));
  std::ostringstream out;
  const uint64_t start = ch.now;
  ReplayResult r = Replay(ch, rec.Entries(), ReplayOptions{}, out);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(ch.negativeWaits, 0);
  ASSERT_EQ(ch.writeTimes.size(), 3u);
  EXPECT_EQ(ch.writeTimes[1] - start, 2147483648u);
  EXPECT_EQ(ch.writeTimes[2] - start, 5000000000u);
}

TEST(KasseReplay, ASpeedOutsideItsRangeIsRefusedNotIgnored) {
  Recording rec;
  rec.Rx(0, B({0x05})).Tx(0.001, B({0x06})).Rx(1, B({0x05})).Tx(1.001, B({0x06}));
  for (double speed : {1e-300, 0.0009, 1001.0, -1.0}) {
    SCOPED_TRACE(speed);
    test::ScriptedChannel ch;
    ReplayOptions opt;
    opt.speed = speed;
    std::ostringstream out;
    ReplayResult r = Replay(ch, rec.Entries(), opt, out);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("speed must be 0 or from 0.001 to 1000"), std::string::npos) << r.error;
    EXPECT_EQ(ch.written, "");
  }
}

TEST(KasseReplay, AnswersRecordedLateAreAwaitedAsLongAsRecordedPlusTheTimeout) {
  // The simulator resent its booking 2 s after the first copy (no ACK came in time).
  Recording rec;
  rec.Rx(0, EncodeTelegram("K")).Tx(0.001, kBooking).Tx(2.001, kBooking).Rx(2.01, B({0x06}));
  test::ScriptedChannel ch;
  ch.On(EncodeTelegram("K"), kBooking);
  ch.On(B({0x06}), "");
  ReplayOptions opt;
  opt.answerTimeoutMs = 100;
  std::ostringstream out;
  ReplayResult r = Replay(ch, rec.Entries(), opt, out);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("differs from line 3"), std::string::npos) << r.error;
  EXPECT_NE(r.error.find("came:     nothing within 2100 ms"), std::string::npos) << r.error;
}

TEST(KasseReplay, AnswersBeforeTheRegistersFirstFrameAreSkipped) {
  Recording rec;
  rec.Tx(0, B({0x06})).Rx(0.1, B({0x05})).Tx(0.101, B({0x06}));
  test::ScriptedChannel ch;
  ch.On(B({0x05}), B({0x06}));
  std::ostringstream out;
  ReplayResult r = Replay(ch, rec.Entries(), {}, out);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.answersSkipped, 1);
  EXPECT_NE(ReplaySummary(r).find("1 answers before the register's first frame skipped"),
            std::string::npos);
}

}  // namespace
}  // namespace brixola::kasse

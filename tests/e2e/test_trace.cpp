// The wire trace of brixola-headless (--trace) over a pseudo-terminal pair with the register
// emulator: whole exchanges of both protocols decoded in order, switching it off and on, and
// the counters of "stats".
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e/kasse_session.h"
#include "monitor/jsonlines.h"
#include "monitor/summary.h"
#include "childprocess.h"
#include "settings/globdef.h"

namespace brixola::e2e {
namespace {

using monitor::Dir;
using monitor::Frame;

// See kTelegramForLrcGapMs in test_headless_kasse.cpp: the register pauses after its ACK so
// that the simulator leaves its sender's wait before the next telegram.
constexpr int kGapMs = 100;

// The JSON lines among other text; every one must read back.
std::vector<Frame> Frames(const std::string& text, std::string* bad) {
  // Lines without a leading brace are the program's own messages and are skipped, since with
  // "--trace -" both share stdout. A line that has the brace but does not parse is collected in
  // `bad`, so callers must compare that with "" or a damaged record goes unnoticed.
  std::vector<Frame> frames;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("{")) continue;
    if (auto f = monitor::ParseJsonLine(line))
      frames.push_back(*f);
    else
      *bad += line + "\n";
  }
  return frames;
}

// Each expected (direction, part of the meaning) is found after the one before it.
::testing::AssertionResult InOrder(const std::vector<Frame>& frames,
                                   const std::vector<std::pair<Dir, std::string>>& expected) {
  // `at` is never reset, so the expected entries are matched as a subsequence: frames in between
  // are ignored, but a swapped order fails. With frames Rx ENQ, Tx ACK, Rx ACK, the list {Rx ENQ},
  // {Rx ACK} matches at 0 and 2, because index 1 has the wrong direction.
  std::size_t at = 0;
  for (const auto& [dir, text] : expected) {
    while (at < frames.size() &&
           !(frames[at].dir == dir && frames[at].text.find(text) != std::string::npos))
      ++at;
    if (at == frames.size()) return ::testing::AssertionFailure() << "missing: " << text;
    // Stepping past the match makes two equal expectations need two frames; otherwise one ACK
    // would satisfy both.
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// A file that cannot be opened yields an empty string, which gives no frames and so fails in
// InOrder as "missing" its first entry.
std::string Slurp(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(Trace, LineProtocolExchangesOnStdout) {
  // Taken before the session starts, as the lower bound for the time stamp of the opening event.
  const int64_t started = monitor::WallMillis();
  Session s(1, kGapMs, {"--trace", "-"});
  ASSERT_FALSE(s.pty.empty()) << s.Dump();
  // The numbers are waiter 5, table 7, article 42 and quantity 1, as the traced "Buchung" telegram
  // below spells them out. The booking goes out only when the register asks for data with "fetch".
  s.headless->Write("book 5 7 42 1\n");
  ASSERT_TRUE(s.Kasse("sync 20000", "<- ACK")) << s.Dump();
  ASSERT_TRUE(s.Kasse("fetch 1", "fetched 1 booking(s)")) << s.Dump();
  ASSERT_TRUE(s.Kasse("order 7 42 3", "<- ACK")) << s.Dump();
  ASSERT_TRUE(s.Kasse("cancel 7 42 2", "cancellation reply")) << s.Dump();
  ASSERT_TRUE(s.Kasse("table 5 12", "<- ACK")) << s.Dump();
  ASSERT_TRUE(s.Kasse("free 12", "<- ACK")) << s.Dump();
  // Register type 1 only logs its table telegrams: the open tables stay as they are.
  ASSERT_TRUE(s.headless->WaitOut("Tisch 12 freigeben (nur protokolliert)")) << s.Dump();

  std::string bad;
  const std::vector<Frame> frames = Frames(s.headless->Out(), &bad);
  EXPECT_EQ(bad, "");
  ASSERT_FALSE(frames.empty()) << s.Dump();
  EXPECT_EQ(frames[0].dir, Dir::Event);
  // The opening event carries the port's name and its line parameters: 9600 baud, 7 data bits, odd
  // parity, 1 stop bit.
  EXPECT_EQ(frames[0].text, "geöffnet " + s.pty + " 9600 7O1");
  // The opening's wall-clock time in local time lines the trace up with the register's log.
  ASSERT_TRUE(frames[0].utcOffsetMinutes.has_value()) << s.Dump();
  // The offset is worked out for the frame's own time and not for now, so a clock change between
  // the two cannot break the comparison.
  EXPECT_EQ(*frames[0].utcOffsetMinutes, monitor::LocalUtcOffsetMinutes(frames[0].wallMs));
  EXPECT_GE(frames[0].wallMs, started - 1000);
  EXPECT_LE(frames[0].wallMs, monitor::WallMillis());
  // Rx is what the register sent and Tx what the simulator sent. The list holds landmarks only;
  // InOrder passes over whatever else the trace has between them.
  EXPECT_TRUE(InOrder(frames, {{Dir::Rx, "ENQ"},
                               {Dir::Tx, "ACK"},
                               {Dir::Rx, "\"K\" Datenanforderung"},
                               {Dir::Tx, "Buchung Kellner 5 Tisch 7 Artikel 42 Menge 1"},
                               {Dir::Rx, "ACK"},
                               {Dir::Rx, "Bestellung Kellner 7 Artikel 42 Menge 3"},
                               {Dir::Tx, "ACK"},
                               {Dir::Rx, "Storno Kellner 7 Artikel 42 Menge 2"},
                               {Dir::Tx, "Antwort Storno Kellner 7 Artikel 42 Menge 2"},
                               {Dir::Rx, "ACK"},
                               {Dir::Rx, "Tischmeldung Kellner 5, Tisch 12 (nur protokolliert)"},
                               {Dir::Rx, "Tischmeldung Tisch 12 freigeben (nur protokolliert)"}}))
      << s.Dump();
  // Telegrams from the register must carry a good check result; frames of another kind or
  // direction are not looked at here.
  for (const Frame& f : frames) {
    if (f.kind == monitor::FrameKind::Telegram && f.dir == Dir::Rx) {
      EXPECT_EQ(f.check, monitor::Check::Good) << f.text;
    }
  }

  // Off, nothing more is written; on again, the next poll shows.
  s.headless->Write("trace off\n");
  // Waiting for the confirmation before the output is measured keeps frames written ahead of the
  // switch-off out of the part examined next.
  ASSERT_TRUE(s.headless->WaitOut("Ablaufverfolgung aus")) << s.Dump();
  // An offset into the output collected so far. The waits and OutFrom calls that take it look only
  // behind it, so older text cannot satisfy them.
  std::size_t before = s.headless->Out().size();
  ASSERT_TRUE(s.Kasse("poll", "<- ACK")) << s.Dump();
  s.headless->Write("stats\n");
  // A line with a lone dot ends the answer to "stats"; waiting for it means the counters are
  // complete when they are read.
  ASSERT_TRUE(s.headless->WaitOut("\n.\n", before)) << s.Dump();
  EXPECT_EQ(Frames(s.headless->OutFrom(before), &bad).size(), 0u) << s.Dump();
  const std::string stats = s.headless->OutFrom(before);
  // The counts come from the exchanges at the start of the test: one booking fetched and one reply
  // to the cancellation.
  EXPECT_NE(stats.find("bookings_sent 1\n"), std::string::npos) << stats;
  EXPECT_NE(stats.find("replies_sent 1\n"), std::string::npos) << stats;
  EXPECT_NE(stats.find("telegrams_bad_lrc 0\n"), std::string::npos) << stats;

  s.headless->Write("stats reset\ntrace on\n");
  ASSERT_TRUE(s.headless->WaitOut("Ablaufverfolgung an")) << s.Dump();
  // Marked afresh, so the ENQ awaited below must come from the new poll and not from the trace at
  // the start.
  before = s.headless->Out().size();
  ASSERT_TRUE(s.Kasse("poll", "<- ACK")) << s.Dump();
  ASSERT_TRUE(s.headless->WaitOut("\"frame\":\"ENQ\"", before)) << s.Dump();
  s.headless->Write("stats\n");
  ASSERT_TRUE(s.headless->WaitOut("\n.\n", before)) << s.Dump();
  // No booking was entered after the reset, so the count has to read 0 where it read 1 before.
  EXPECT_NE(s.headless->OutFrom(before).find("bookings_sent 0\n"), std::string::npos);

  s.headless->Write("quit\n");
  EXPECT_EQ(s.headless->WaitExit(), 0) << s.Dump();
}

TEST(Trace, BlockProtocolExchangesInAFile) {
  TempDir out;
  const std::string path = out.path() + "/trace.jsonl";
  Session s(2, 0, {"--trace", path});
  ASSERT_FALSE(s.pty.empty()) << s.Dump();
  // Waiter 1, table 345, article 42, quantity 3; the trace shows the article as PLU in this
  // protocol.
  s.headless->Write("book 1 345 42 3\n");
  ASSERT_TRUE(s.Kasse("sync 20000", "<- EOT")) << s.Dump();
  ASSERT_TRUE(s.Kasse("fetch 1", "fetched 1 booking(s)")) << s.Dump();
  ASSERT_TRUE(s.Kasse("posting 5 42 3", "posting reply")) << s.Dump();
  ASSERT_TRUE(s.Kasse("table 5 12", "table reply")) << s.Dump();
  ASSERT_TRUE(s.Kasse("free 12", "table reply")) << s.Dump();
  // The file is read only after the process has ended, so lines still buffered while it ran cannot
  // be missing from the comparison.
  s.headless->Write("quit\n");
  EXPECT_EQ(s.headless->WaitExit(), 0) << s.Dump();

  std::string bad;
  const std::vector<Frame> frames = Frames(Slurp(path), &bad);
  EXPECT_EQ(bad, "");
  // The first five entries are a block from the register, from its request to send to the closing
  // EOT. The next four are the reverse direction, where the simulator sends the booking and ends
  // the exchange itself. The last three only check how the remaining blocks are worded.
  EXPECT_TRUE(InOrder(frames, {{Dir::Rx, "EOT '1' ENQ: Kasse sendet einen Block"},
                               {Dir::Tx, "DLE '0': bereit zum Empfang"},
                               {Dir::Rx, "Auftrag 2"},
                               {Dir::Tx, "DLE '1': Block angenommen"},
                               {Dir::Rx, "EOT: Austausch beendet"},
                               {Dir::Rx, "EOT '0' ENQ: Kasse fragt Daten an"},
                               {Dir::Tx, "Buchung Kellner 1 Tisch 345 PLU 42 Menge 3"},
                               {Dir::Rx, "DLE '0': Kasse quittiert den Block"},
                               {Dir::Tx, "EOT: Austausch beendet"},
                               {Dir::Rx, "Bezug Kellner 5 PLU 42 Menge 3, Prüfbyte gut"},
                               {Dir::Rx, "Tisch 12 belegen, Kellner 5, Prüfbyte gut"},
                               {Dir::Rx, "Tisch 12 freigeben, Prüfbyte gut"}}))
      << Slurp(path) << s.Dump();
  EXPECT_EQ(s.headless->Out().find("{\"t\""), std::string::npos);  // the file only
}

}  // namespace
}  // namespace brixola::e2e

// brixola-kasse --replay against brixola-headless over a pseudo-terminal pair: a recording
// the simulator answers as recorded passes with a summary, one with a changed answer fails
// with the frame, what was expected and what came.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/headless_run.h"
#include "childprocess.h"
#include "wire.h"

namespace brixola::e2e {
namespace {

std::string Hex(const std::string& bytes) {
  std::string out;
  for (char c : bytes) out += (out.empty() ? "" : " ") + kasse::Hex2(static_cast<uint8_t>(c));
  return out;
}

std::string Entry(double t, const char* dir, const std::string& bytes) {
  return "{\"t\": " + std::to_string(t) + ", \"dir\": \"" + dir + "\", \"hex\": \"" + Hex(bytes) +
         "\"}\n";
}

std::string B(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// The emulator replaying `recording` and the simulator it plays against; the exit status of
// the emulator.
struct ReplayRun {
  ReplayRun(uint8_t typ, const std::string& recording) {
    WriteConfig(dir.path(), typ);
    std::ofstream(dir.path() + "/session.jsonl") << recording;
    kasse = std::make_unique<Process>(
        std::vector<std::string>{kBin + "/brixola-kasse", "--type", std::to_string(typ), "--pty",
                                 "--replay", "session.jsonl", "--speed", "2"},
        dir.path());
    std::optional<std::size_t> end = kasse->WaitOut("\n");
    std::string pty;
    if (end && kasse->Out().starts_with("PTY ")) pty = kasse->Out().substr(4, *end - 4);
    headless = StartHeadless(dir.path(), pty);
    status = kasse->WaitExit();
    headless->Write("quit\n");
    headless->WaitExit();
  }
  std::string Dump() {
    return "kasse:\n" + kasse->Out() + kasse->Err() + "\nheadless:\n" + headless->Out() +
           headless->Err();
  }

  TempDir dir;
  std::unique_ptr<Process> kasse, headless;
  std::optional<int> status;
};

// Type 1: a poll, a data request with nothing queued, an order, a poll.
std::string LineRecording(const std::string& answerToOrder) {
  const std::string order = kasse::EncodeTelegram("/00700042+00003");
  return Entry(0.0, "event", "") + Entry(0.1, "rx", B({0x05})) + Entry(0.1002, "tx", B({0x06})) +
         Entry(0.3, "rx", kasse::EncodeTelegram("K")) + Entry(0.3003, "tx", B({0x06})) +
         Entry(0.5, "rx", order) + Entry(0.5004, "tx", answerToOrder) +
         Entry(0.7, "rx", B({0x05})) + Entry(0.7002, "tx", B({0x06}));
}

TEST(Replay, ARecordingTheSimulatorAnswersAsRecordedPasses) {
  ReplayRun run(1, LineRecording(B({0x06})));
  EXPECT_EQ(run.status, 0) << run.Dump();
  EXPECT_NE(run.kasse->Out().find("replay: 4 frames sent, 4 answers matched, "), std::string::npos)
      << run.Dump();
  EXPECT_NE(run.headless->Out().find("Bestellung : Kellner 007, Artikel 00042, +00003 Stück"),
            std::string::npos)
      << run.Dump();
}

TEST(Replay, AChangedAnswerFailsWithTheFrameWhatWasExpectedAndWhatCame) {
  ReplayRun run(1, LineRecording(B({0x15})));
  EXPECT_EQ(run.status, 1) << run.Dump();
  const std::string err = run.kasse->Err();
  EXPECT_NE(err.find("the simulator's answer differs from line 7 of the recording"),
            std::string::npos)
      << run.Dump();
  EXPECT_NE(err.find("frame sent (line 6): 02 2F 30 30 37"), std::string::npos) << run.Dump();
  EXPECT_NE(err.find("expected: 15  (NAK)"), std::string::npos) << run.Dump();
  EXPECT_NE(err.find("came:     06  (ACK)"), std::string::npos) << run.Dump();
}

TEST(Replay, ABlockProtocolRecordingPasses) {
  // An empty send exchange, then a short request received and acknowledged.
  const std::string request = kasse::ShortRequest();
  std::string rec = Entry(0.1, "rx", B({0x04, '0', 0x05})) + Entry(0.1003, "tx", B({0x04})) +
                    Entry(0.3, "rx", B({0x04, '1', 0x05})) + Entry(0.3003, "tx", B({0x10, '0'})) +
                    Entry(0.4, "rx", kasse::EncodeBlock(request)) +
                    Entry(0.4005, "tx", B({0x10, '1'})) + Entry(0.5, "rx", B({0x04}));
  ReplayRun run(2, rec);
  EXPECT_EQ(run.status, 0) << run.Dump();
  EXPECT_NE(run.kasse->Out().find("replay: 4 frames sent, 3 answers matched, "), std::string::npos)
      << run.Dump();
}

// A session recorded by the simulator's own trace replays against a fresh simulator; the same
// recording with one answer changed fails at that answer.
TEST(Replay, ATraceRecordedByTheSimulatorReplays) {
  std::string recording;
  {
    Session s(1, 100, {"--trace", "session.jsonl"});
    ASSERT_TRUE(s.Kasse("sync 20000", "<- ACK")) << s.Dump();
    ASSERT_TRUE(s.Kasse("order 7 42 3", "<- ACK")) << s.Dump();
    ASSERT_TRUE(s.Kasse("table 5 12", "<- ACK")) << s.Dump();
    s.headless->Write("quit\n");
    ASSERT_EQ(s.headless->WaitExit(), 0) << s.Dump();
    std::ifstream in(s.dir.path() + "/session.jsonl");
    recording.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string ack = R"("dir":"tx","hex":"06")";
  ASSERT_NE(recording.find(ack), std::string::npos) << recording;
  // The opening's row carries its wall-clock time; the replay reads past it.
  ASSERT_NE(recording.find(R"("kind":"port_opened","wall":")"), std::string::npos) << recording;

  ReplayRun same(1, recording);
  EXPECT_EQ(same.status, 0) << same.Dump();
  EXPECT_NE(same.kasse->Out().find("replay: "), std::string::npos) << same.Dump();

  std::string changed = recording;
  changed.replace(changed.rfind(ack), ack.size(), R"("dir":"tx","hex":"15")");
  ReplayRun other(1, changed);
  EXPECT_EQ(other.status, 1) << other.Dump();
  EXPECT_NE(other.kasse->Err().find("expected: 15  (NAK)"), std::string::npos) << other.Dump();
  EXPECT_NE(other.kasse->Err().find("came:     06  (ACK)"), std::string::npos) << other.Dump();
}

}  // namespace
}  // namespace brixola::e2e

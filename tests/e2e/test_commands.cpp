// brixola-headless --commands FILE: the file's commands run as if typed, `wait` pauses them
// while the register is served, the end of the file or `quit` ends the program; the exit
// status says whether every command succeeded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "e2e/headless_run.h"
#include "exchange.h"
#include "register_pty.h"
#include "wire.h"

namespace brixola::e2e {
namespace {

struct ScriptRun {
  explicit ScriptRun(const std::string& commands) {
    WriteConfig(dir.path(), 1);
    std::ofstream(dir.path() + "/commands.txt") << commands;
    reg = OpenRegisterPty(pty);
    headless = StartHeadless(dir.path(), pty, {"--commands", "commands.txt"});
  }
  std::string Dump() { return "headless:\n" + headless->Out() + headless->Err(); }

  TempDir dir;
  std::string pty;
  std::unique_ptr<kasse::FdChannel> reg;
  std::unique_ptr<Process> headless;
};

TEST(Commands, AFileRunsAsTypedAndWaitLetsTheRegisterBeServed) {
  ScriptRun r(
      "# a booking and a fault, then time for the register\n"
      "book 5 7 42 1\n"
      "\n"
      "fault nak 1\n"
      "fault\n"
      "wait 60000\n"
      "queue\n");
  ASSERT_TRUE(r.headless->WaitOut("nak 1\n.\n")) << r.Dump();
  ASSERT_TRUE(r.reg->WaitPeer(kDeadlineMs));
  // The simulator still serves the register while the file waits.
  EXPECT_EQ(kasse::Poll(*r.reg, kDeadlineMs).kind, kasse::LineAnswer::Kind::Ack);
  EXPECT_EQ(kasse::Ask(*r.reg, kasse::EncodeTelegram("/00700042+00003"), kDeadlineMs).kind,
            kasse::LineAnswer::Kind::Nak);
  EXPECT_TRUE(r.headless->Running()) << "wait 60000 still runs";
  r.headless->Signal(SIGTERM);
  EXPECT_EQ(r.headless->WaitExit(), 0) << r.Dump();
  EXPECT_EQ(r.headless->Err(), "");
}

// Typed lines behind a wait-until wait, and so does the input behind them: the program reads
// a bounded amount ahead (the lines it holds, a chunk, the pipe's own room), not everything a
// script pipes in; once the wait is over it takes the rest.
TEST(TypedCommands, ALargeInputWaitsInItsPipeWhileTheLinesBeforeItWait) {
  TempDir dir;
  WriteConfig(dir.path(), 1);
  std::string pty;
  std::unique_ptr<kasse::FdChannel> reg = OpenRegisterPty(pty);
  std::unique_ptr<Process> headless = StartHeadless(dir.path(), pty);
  ASSERT_TRUE(headless->Write("wait-until 3000 queue 5\n"));

  constexpr std::size_t kInput = 1024 * 1024;
  const std::string chunk(4096, '\n');  // empty lines: nothing to print
  std::atomic<std::size_t> written{0};
  std::thread writer([&] {
    while (written < kInput && headless->Write(chunk)) written += chunk.size();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::size_t aheadWhileWaiting = written;
  writer.join();  // the wait fails after 3 s; then the rest is taken
  EXPECT_LT(aheadWhileWaiting, 256u * 1024) << "read ahead while the lines waited";
  EXPECT_EQ(written, kInput);

  const std::size_t from = headless->OutSize();
  ASSERT_TRUE(headless->Write("queue\n"));
  EXPECT_TRUE(headless->WaitOut(".\n", from)) << headless->Out();
  ASSERT_TRUE(headless->Write("quit\n"));
  EXPECT_EQ(headless->WaitExit(), 0);
}

TEST(Commands, TheEndOfTheFileEndsTheRunAndAFailedCommandMakesItThree) {
  struct Row {
    const char* commands;
    int status;
    const char* err;
  } rows[] = {
      {"book 5 7 42 1\nqueue\n", 0, ""},
      {"book 5 7 42 1\nquit\nfrobnicate\n", 0, ""},
      {"fault nak x\nqueue\n", 3, "commands.txt:1: fehlgeschlagen: fault nak x"},
      {"book 5 7\nwait -1\nqueue\n", 3, "commands.txt:2: wait MS erwartet eine Zahl"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.commands);
    ScriptRun r(row.commands);
    EXPECT_EQ(r.headless->WaitExit(), row.status) << r.Dump();
    EXPECT_NE(r.headless->Err().find(row.err), std::string::npos) << r.Dump();
    if (row.status == 3) {
      EXPECT_NE(("\n" + r.headless->Out()).find("\n.\n"), std::string::npos)
          << "the commands after a failure still run\n"
          << r.Dump();
    }
  }
}

TEST(Commands, AFileThatCannotBeReadEndsTheProgramBeforeItStarts) {
  TempDir dir;
  WriteConfig(dir.path(), 1);
  std::string pty;
  std::unique_ptr<kasse::FdChannel> reg = OpenRegisterPty(pty);
  std::unique_ptr<Process> headless = StartHeadless(dir.path(), pty, {"--commands", "none.txt"});
  EXPECT_EQ(headless->WaitExit(), 2);
  EXPECT_NE(headless->Err().find("Befehlsdatei nicht lesbar: none.txt"), std::string::npos)
      << headless->Err();
}

}  // namespace
}  // namespace brixola::e2e

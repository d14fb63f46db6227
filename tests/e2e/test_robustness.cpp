// The console front end and the register emulator never hang: the end comes at once even while
// a telegram waits for its answer, a stalled stdout reader does not stop the link, a settings
// file that is not a regular file is treated as one that cannot be opened, a pseudo-terminal
// left behind by a killed simulator opens again, and the emulator refuses scripts it could
// read forever.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>

#include "brixola_version.h"
#include "oracle.h"
#include "childprocess.h"
#include "ptypair.h"
#include "settings/globdef.h"

namespace brixola::e2e {
namespace {

const std::string kBin = BRIXOLA_BIN_DIR;
constexpr char STX = 2, ETX = 3, ENQ = 5, ACK = 6;
// Well below the first reply timeout of the tests that stop a waiting simulator (10 s): a
// program that waited for its three attempts would take 30 s.
constexpr int kEndMs = 5000;

std::string Telegram(const std::string& text) {
  return test::OracleTelegram(text);
}

// Settings for the line protocol on port 1 with the given reply timeout.
void WriteLineConfig(const std::string& dir, int32_t timeout2 = 1000) {
  TKonfig k = KonfigDefault;
  k.KassenTyp = 1;
  k.ComNr = 1;
  k.Timeout2 = timeout2;
  SaveConfig(k, dir + "/Brixola.CFG");
}

// The register's end of a pseudo-terminal pair: what the simulator sends gathers in `got`.
class Register {
 public:
  bool ok() const { return pty.ok(); }
  std::string Device() const { return pty.SlavePath(); }
  void Send(const std::string& bytes) { pty.Write(bytes); }
  // Waits until the received bytes contain `needle` after position `from`.
  bool Await(const std::string& needle, std::size_t from = 0, int ms = kDeadlineMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      got += pty.Read();
      if (got.find(needle, std::min(from, got.size())) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      pollfd p{pty.MasterFd(), POLLIN, 0};
      ::poll(&p, 1, 20);
    }
  }
  // Polls with ENQ until the simulator answers ACK: bytes sent before it has opened its end
  // are lost, so the poll is repeated every quarter second.
  bool Poll() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    do {
      std::size_t from = got.size();
      Send(std::string(1, ENQ));
      if (Await(std::string(1, ACK), from, 250)) return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  test::PtyPair pty;
  std::string got;
};

std::vector<std::string> Headless() {
  return {kBin + "/brixola-headless"};
}

std::string Dump(Process& p, const Register& r) {
  return "stdout:\n" + p.Out() + "\nstderr:\n" + p.Err() + "\nregister got " +
         std::to_string(r.got.size()) + " bytes";
}

// ---- the end while a telegram waits for its answer -----------------------------------------

struct EndCase {
  const char* name;
  int signal;  // 0: the command quit
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class EndDuringWait : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndDuringWait, EndsAtOnceAndSendsNothingMore) {
  TempDir dir;
  WriteLineConfig(dir.path(), 10000);
  Register reg;
  ASSERT_TRUE(reg.ok());
  Process p(Headless(), dir.path(), {"BRIXOLA_COM1=" + reg.Device()});
  p.Write("book 5 7 42 1\nqueue\n");
  ASSERT_TRUE(p.WaitOut("\n.\n")) << Dump(p, reg);

  // The register fetches the booking and keeps silent: the simulator waits for its ACK.
  reg.Send(Telegram("K"));
  // The whole frame: its bytes may come in several reads.
  ASSERT_TRUE(reg.Await(Telegram("005000070004200001+0000001"))) << Dump(p, reg);
  const std::size_t sent = reg.got.size();

  if (GetParam().signal == 0) {
    p.Write("quit\n");
  } else {
    p.Signal(GetParam().signal);
  }
  EXPECT_EQ(p.WaitExit(kEndMs), 0) << Dump(p, reg);
  reg.got += reg.pty.Read();
  EXPECT_EQ(reg.got.size(), sent) << "a second attempt went out";
  EXPECT_EQ(p.Out().find("Timeout Antwort"), std::string::npos) << Dump(p, reg);
  EXPECT_EQ(p.Out().find("Meldung abgesetzt"), std::string::npos) << Dump(p, reg);
}

INSTANTIATE_TEST_SUITE_P(Ends, EndDuringWait,
                         ::testing::Values(EndCase{"quit", 0}, EndCase{"SIGINT", SIGINT},
                                           EndCase{"SIGTERM", SIGTERM}, EndCase{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a settings file that is not a regular file --------------------------------------------

struct SettingsCase {
  const char* name;
  std::function<void(const std::string& path)> make;
};

void PrintTo(const SettingsCase& c, std::ostream* os) {
  *os << c.name;
}

class SettingsNotAFile : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsNotAFile, StartsWithTheDefaultsAndLeavesItAlone) {
  TempDir dir;
  const std::string cfg = dir.path() + "/Brixola.CFG";
  GetParam().make(cfg);
  Register reg;
  ASSERT_TRUE(reg.ok());
  Process p(Headless(), dir.path(), {"BRIXOLA_COM1=" + reg.Device()});
  ASSERT_TRUE(p.WaitErr("Brixola.CFG ist keine Datei")) << Dump(p, reg);
  EXPECT_NE(p.Err().find("Neue Konfiguration erstellt !\n"), std::string::npos) << p.Err();
  EXPECT_TRUE(reg.Poll()) << Dump(p, reg);  // the default register type 1 on COM1
  p.Write("quit\n");
  EXPECT_EQ(p.WaitExit(), 0) << Dump(p, reg);
  struct stat st {};
  ASSERT_EQ(::lstat(cfg.c_str(), &st), 0);
  EXPECT_FALSE(S_ISREG(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SettingsNotAFile,
                         ::testing::Values(SettingsCase{"Fifo",
                                                        [](const std::string& path) {
                                                          ::mkfifo(path.c_str(), 0644);
                                                        }},
                                           SettingsCase{"Device",
                                                        [](const std::string& path) {
                                                          ::symlink("/dev/zero", path.c_str());
                                                        }}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a reader that stops reading stdout ----------------------------------------------------

// brixola-headless with stdout into a small pipe that the test reads only when it chooses.
class StalledChild {
 public:
  StalledChild(const std::string& cwd, const std::string& device) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) std::abort();
    ::fcntl(out[1], F_SETPIPE_SZ, 4096);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("BRIXOLA_COM1=" + device);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string bin = kBin + "/brixola-headless";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 2);
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      char* argv[] = {const_cast<char*>(bin.c_str()), nullptr};
      ::execve(bin.c_str(), argv, envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~StalledChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  StalledChild(const StalledChild&) = delete;
  StalledChild& operator=(const StalledChild&) = delete;
  // Everything waiting in the pipe now.
  std::string Take() {
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = ::read(out_, buf, sizeof buf)) > 0;) s.append(buf, n);
    return s;
  }
  int End() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

TEST(HeadlessOutput, AStalledReaderNeverStopsTheLinkAndLearnsWhatWasDropped) {
  TempDir dir;
  WriteLineConfig(dir.path());
  Register reg;
  ASSERT_TRUE(reg.ok());
  StalledChild child(dir.path(), reg.Device());
  ASSERT_TRUE(reg.Poll());

  // Each telegram with a wrong check byte is one log line: far more than the pipe holds.
  const std::string bad = std::string(1, STX) + "X" + ETX + '\0';
  for (int i = 0; i < 40; ++i) {
    std::string burst;
    for (int j = 0; j < 25; ++j) burst += bad;
    reg.Send(burst);
    reg.got += reg.pty.Read();
  }
  EXPECT_TRUE(reg.Poll()) << "the link stopped with stdout full";

  // The reader reads again: the next line that gets through says how many were dropped.
  std::string out = child.Take();
  reg.Send(bad);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  while (out.find("Zeilen nicht ausgegeben)") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    out += child.Take();
  }
  std::smatch m;
  static const std::regex kDropped("\\n\\((\\d+) Zeilen nicht ausgegeben\\)\\n");
  ASSERT_TRUE(std::regex_search(out, m, kDropped)) << out.substr(out.size() - 300);
  EXPECT_GT(std::stoi(m[1]), 0);
  EXPECT_EQ(out.find("LRC falsch", m.position(0)), m.position(0) + m.length(0) + 9)
      << "the line that got through follows its count";

  // Lines are whole: dropped lines leave no pieces behind.
  static const std::regex kLine(
      "([0-2][0-9]:[0-5][0-9]:[0-5][0-9] .*)|(\\(\\d+ Zeilen nicht ausgegeben\\))");
  std::size_t pos = 0;
  for (std::size_t nl; (nl = out.find('\n', pos)) != std::string::npos; pos = nl + 1) {
    const std::string line = out.substr(pos, nl - pos);
    EXPECT_TRUE(std::regex_match(line, kLine)) << line;
  }
  EXPECT_EQ(child.End(), 0);
}

// ---- the same pseudo-terminal after an unclean end -----------------------------------------

TEST(HeadlessPort, OpensTheSamePtyAgainAfterItWasKilled) {
  TempDir dir;
  WriteLineConfig(dir.path());  // 7 data bits, odd parity
  Register reg;
  ASSERT_TRUE(reg.ok());
  {
    Process first(Headless(), dir.path(), {"BRIXOLA_COM1=" + reg.Device()});
    ASSERT_TRUE(reg.Poll()) << Dump(first, reg);
    first.Signal(SIGKILL);
    ASSERT_EQ(first.WaitExit(), 128 + SIGKILL);
  }
  Process second(Headless(), dir.path(), {"BRIXOLA_COM1=" + reg.Device()});
  EXPECT_TRUE(reg.Poll()) << Dump(second, reg);
  EXPECT_EQ(second.Err().find("Fehler beim öffnen"), std::string::npos) << second.Err();
  second.Write("quit\n");
  EXPECT_EQ(second.WaitExit(), 0) << Dump(second, reg);
}

TEST(HeadlessPort, ADeviceInUseIsReportedAsInUse) {
  TempDir dir;
  WriteLineConfig(dir.path());
  Register reg;
  ASSERT_TRUE(reg.ok());
  Process first(Headless(), dir.path(), {"BRIXOLA_COM1=" + reg.Device()});
  ASSERT_TRUE(reg.Poll()) << Dump(first, reg);
  Process second(Headless(), dir.path(), {"BRIXOLA_COM1=" + reg.Device()});
  EXPECT_EQ(second.WaitExit(), 2);
  EXPECT_NE(second.Err().find("Fehler beim öffnen !\nbrixola-headless: " + reg.Device() +
                              ": wird bereits benutzt von brixola-headless (Prozess " +
                              std::to_string(first.Pid()) + ")\n"),
            std::string::npos)
      << second.Err();
  EXPECT_TRUE(reg.Poll()) << "the first one still serves";
}

// ---- the emulator's scripts ------------------------------------------------------------------

struct ScriptCase {
  const char* name;
  std::function<std::string(const std::string& dir)> make;  // gives the script's path
  const char* error;
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
  *os << c.name;
}

class KasseScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(KasseScript, IsRefusedBeforeAnythingIsSent) {
  TempDir dir;
  const std::string script = GetParam().make(dir.path());
  Process k({kBin + "/brixola-kasse", "--type", "1", "--pty", "--script", script}, dir.path());
  EXPECT_EQ(k.WaitExit(), 2);
  // stderr is read by another thread: wait for the text rather than look once.
  EXPECT_TRUE(k.WaitErr(GetParam().error).has_value()) << k.Err();
  EXPECT_EQ(k.Out().find("PTY "), std::string::npos) << k.Out();
}

INSTANTIATE_TEST_SUITE_P(Scripts, KasseScript,
                         ::testing::Values(ScriptCase{"Device",
                                                      [](const std::string&) {
                                                        return std::string("/dev/zero");
                                                      },
                                                      "is not a regular file"},
                                           ScriptCase{"Fifo",
                                                      [](const std::string& dir) {
                                                        ::mkfifo((dir + "/s").c_str(), 0644);
                                                        return dir + "/s";
                                                      },
                                                      "is not a regular file"},
                                           ScriptCase{"EndlessLine",
                                                      [](const std::string& dir) {
                                                        std::ofstream(dir + "/s")
                                                            << "sync\n"
                                                            << std::string(100000, 'x') << "\n";
                                                        return dir + "/s";
                                                      },
                                                      "s:2: line longer than"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- --version ---------------------------------------------------------------------------------

TEST(Programs, ShowTheirVersion) {
  for (const char* program : {"brixola", "brixola-headless", "brixola-kasse"}) {
    const std::string path = kBin + "/" + program;
    if (::access(path.c_str(), X_OK) != 0) continue;  // the window program is optional
    TempDir dir;
    Process p({path, "--version"}, dir.path());
    EXPECT_EQ(p.WaitExit(), 0) << program;
    p.WaitOut("\n");
    EXPECT_EQ(p.Out(), std::string(program) + " " + BRIXOLA_VERSION + "\n") << program;
  }
}

}  // namespace
}  // namespace brixola::e2e

namespace brixola::e2e {
namespace {

// --help prints the usage on stdout and exits 0, without a display for the window program.
TEST(Programs, PrintTheirUsageOnHelp) {
  for (const char* program : {"brixola", "brixola-headless", "brixola-kasse"}) {
    const std::string path = kBin + "/" + program;
    if (::access(path.c_str(), X_OK) != 0) continue;  // the window program is optional
    TempDir dir;
    Process p({path, "--help"}, dir.path());
    EXPECT_EQ(p.WaitExit(), 0) << program;
    p.WaitOut("\n");
    EXPECT_NE(p.Out().find(program), std::string::npos) << program << ": " << p.Out();
    EXPECT_NE(p.Out().find("--version"), std::string::npos) << program << ": " << p.Out();
  }
}

}  // namespace
}  // namespace brixola::e2e

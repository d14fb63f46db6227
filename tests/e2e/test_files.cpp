// Nothing outside the program can hang it or swell it: a FIFO, a device or a huge file given as
// the trace, the command file or the port map; a reader of the trace or of stderr that does
// not read, goes away, or a disk that is full; a trace file deleted during the run. The
// program says why, goes on serving the register, and a signal always ends it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "childprocess.h"
#include "ptypair.h"
#include "settings/globdef.h"

namespace brixola::e2e {
namespace {

const std::string kBin = BRIXOLA_BIN_DIR;
constexpr char ENQ = 5, ACK = 6;
// A signal ends the program within a second; the tests allow for a loaded machine.
constexpr int kEndMs = 5000;

void WriteLineConfig(const std::string& dir) {
  TKonfig k = KonfigDefault;
  k.KassenTyp = 1;
  k.ComNr = 1;
  SaveConfig(k, dir + "/Brixola.CFG");
}

// The register's end of a pseudo-terminal pair.
struct Register {
  test::PtyPair pty;
  std::string got;

  // Polls with ENQ until `n` ACKs came (bytes sent before the simulator opened its end are
  // lost, so polls are repeated).
  bool Polls(int n = 1) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    int acks = 0;
    while (acks < n && std::chrono::steady_clock::now() < deadline) {
      pty.Write(std::string(1, ENQ));
      pollfd p{pty.MasterFd(), POLLIN, 0};
      ::poll(&p, 1, 250);
      const std::string r = pty.Read();
      got += r;
      for (char c : r) acks += c == ACK ? 1 : 0;
    }
    return acks >= n;
  }
};

// Ends `p` with SIGTERM; its exit status, or nullopt when it did not end in time.
std::optional<int> Terminate(Process& p) {
  p.Signal(SIGTERM);
  return p.WaitExit(kEndMs);
}

std::vector<std::string> Headless(std::vector<std::string> args) {
  args.insert(args.begin(), kBin + "/brixola-headless");
  return args;
}

// ---- files given at the start ----------------------------------------------------------------

struct StartCase {
  const char* name;
  // Makes the file in `dir` and gives the program's arguments.
  std::function<std::vector<std::string>(const std::string& dir)> make;
  const char* err;  // stderr holds this; the program ends by itself with status 2
};

class RefusedAtStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(RefusedAtStart, EndsWithTheReasonAndNeverWaits) {
  TempDir dir;
  WriteLineConfig(dir.path());
  Register reg;
  ASSERT_TRUE(reg.pty.ok());
  Process p(Headless(GetParam().make(dir.path())), dir.path(),
            {"BRIXOLA_COM1=" + reg.pty.SlavePath()});
  std::optional<int> status = p.WaitExit(kEndMs);
  if (!status) status = Terminate(p);
  ASSERT_TRUE(status.has_value()) << "hangs; stderr: " << p.Err();
  EXPECT_EQ(*status, 2);
  EXPECT_TRUE(p.WaitErr(GetParam().err, 2000).has_value()) << p.Err();
  EXPECT_LT(p.Err().size(), 4000u) << "what is echoed is cut (the usage follows an unknown one)";
}

std::string Fifo(const std::string& dir) {
  ::mkfifo((dir + "/f").c_str(), 0644);
  return dir + "/f";
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedAtStart,
    ::testing::Values(StartCase{"TraceFifoWithoutReader",
                                [](const std::string& d) {
                                  return std::vector<std::string>{"--trace", Fifo(d)};
                                },
                                "kann nicht geöffnet werden: ein FIFO, aus dem niemand liest"},
                      StartCase{"TraceFolder",
                                [](const std::string& d) {
                                  return std::vector<std::string>{"--trace", d};
                                },
                                "kann nicht geöffnet werden: Is a directory"},
                      StartCase{"TraceMissingFolder",
                                [](const std::string& d) {
                                  return std::vector<std::string>{"--trace", d + "/none/t.jsonl"};
                                },
                                "kann nicht geöffnet werden: No such file or directory"},
                      StartCase{"TraceLinkLoop",
                                [](const std::string& d) {
                                  ::symlink((d + "/loop").c_str(), (d + "/loop").c_str());
                                  return std::vector<std::string>{"--trace", d + "/loop"};
                                },
                                "kann nicht geöffnet werden: Too many levels of symbolic links"},
                      StartCase{"CommandsFifo",
                                [](const std::string& d) {
                                  return std::vector<std::string>{"--commands", Fifo(d)};
                                },
                                "keine reguläre Datei"},
                      StartCase{"CommandsDevZero",
                                [](const std::string&) {
                                  return std::vector<std::string>{"--commands", "/dev/zero"};
                                },
                                "/dev/zero: keine reguläre Datei"},
                      StartCase{"CommandsUrandom",
                                [](const std::string&) {
                                  return std::vector<std::string>{"--commands", "/dev/urandom"};
                                },
                                "/dev/urandom: keine reguläre Datei"},
                      StartCase{"UnknownArgumentCutAndEscaped",
                                [](const std::string&) {
                                  return std::vector<std::string>{"\xFF\x01" +
                                                                  std::string(100000, 'a')};
                                },
                                "unbekannte Angabe \\xFF\\x01aaa"}),
    [](const auto& info) { return std::string(info.param.name); });

// A command file is read as it runs: a long file of comments costs neither memory nor the
// link's service, an over-long line fails alone, and a failing line is echoed cut.
TEST(CommandFile, IsReadAsItRunsAndEchoesFailuresCut) {
  TempDir dir;
  WriteLineConfig(dir.path());
  {
    std::ofstream f(dir.path() + "/c.txt", std::ios::binary);
    for (int i = 0; i < 300000; ++i) f << "# a comment line of some length, as test files have\n";
    f << std::string(5000, 'x') << "\n";
    f << "bogus " << std::string(100000, 'y') << "\n";
    f << "wait 300\nquit\n";
  }
  Register reg;
  ASSERT_TRUE(reg.pty.ok());
  Process p(Headless({"--commands", dir.path() + "/c.txt"}), dir.path(),
            {"BRIXOLA_COM1=" + reg.pty.SlavePath()});
  EXPECT_TRUE(reg.Polls(20)) << p.Err();
  const std::optional<int> status = p.WaitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 3);
  EXPECT_NE(p.Err().find("c.txt:300001: Zeile länger als 1024 Zeichen - ignoriert"),
            std::string::npos)
      << p.Err().substr(0, 2000);
  EXPECT_NE(p.Err().find("c.txt:300002: "), std::string::npos) << p.Err().substr(0, 2000);
  EXPECT_LT(p.Err().size(), 3000u);
}

// ---- the port map ----------------------------------------------------------------------------

struct MapCase {
  const char* name;
  std::function<void(const std::string& path)> make;
  const char* said;
};

class PortMapUnreadable : public ::testing::TestWithParam<MapCase> {};

TEST_P(PortMapUnreadable, IsNamedInTheLogAndNeverWaitedFor) {
  TempDir dir;
  WriteLineConfig(dir.path());
  GetParam().make(dir.path() + "/Brixola.ports");
  Process p(Headless({}), dir.path(), {"BRIXOLA_COM1="});
  EXPECT_TRUE(p.WaitOut(std::string("Brixola.ports nicht gelesen: ") + GetParam().said, 0, kEndMs)
                  .has_value())
      << p.Out() << p.Err();
  std::optional<int> status = p.WaitExit(500);
  if (!status) status = Terminate(p);
  EXPECT_TRUE(status.has_value()) << "hangs";
}

INSTANTIATE_TEST_SUITE_P(
    Maps, PortMapUnreadable,
    ::testing::Values(MapCase{"Fifo", [](const std::string& path) { ::mkfifo(path.c_str(), 0644); },
                              "keine reguläre Datei"},
                      MapCase{"LinkToDevZero",
                              [](const std::string& path) { ::symlink("/dev/zero", path.c_str()); },
                              "keine reguläre Datei"},
                      MapCase{"HugeWithoutNewline",
                              [](const std::string& path) {
                                std::ofstream(path) << "COM1=" << std::string(200000, 'x');
                              },
                              "größer als 64 KiB"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- readers that do not read ------------------------------------------------------------------

// brixola-headless with stdout and stderr into one small pipe that the test reads only when it
// chooses, and stdin a pipe of its own.
class Unread {
 public:
  Unread(const std::string& cwd, const std::string& device, std::vector<std::string> args) {
    int out[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) std::abort();
    ::fcntl(out[1], F_SETPIPE_SZ, 4096);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("BRIXOLA_COM1=" + device);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), kBin + "/brixola-headless");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    out_ = out[0];
    in_ = in[1];
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
    ::fcntl(in_, F_SETFL, O_NONBLOCK);
  }
  ~Unread() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(in_);
  }
  Unread(const Unread&) = delete;
  Unread& operator=(const Unread&) = delete;

  // Writes what stdin takes now.
  void Type(const std::string& s) { [[maybe_unused]] ssize_t n = ::write(in_, s.data(), s.size()); }
  std::string Take() {
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = ::read(out_, buf, sizeof buf)) > 0;) s.append(buf, n);
    return s;
  }
  // SIGTERM; the exit status, or -1 when it did not end within kEndMs.
  int End() {
    ::kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndMs);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
};

// `yes bogus | brixola-headless 2>&1 | sleep 20`: every bogus command is an error line on
// stderr, far more than the pipe holds.
TEST(Unread, StderrNobodyReadsNeverStopsTheLinkOrTheEnd) {
  TempDir dir;
  WriteLineConfig(dir.path());
  Register reg;
  ASSERT_TRUE(reg.pty.ok());
  Unread child(dir.path(), reg.pty.SlavePath(), {});
  ASSERT_TRUE(reg.Polls());
  std::string bogus;
  for (int i = 0; i < 4000; ++i) bogus += "bogus\n";
  for (int i = 0; i < 10; ++i) {
    child.Type(bogus);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(reg.Polls(5)) << "the link stopped with stderr full";
  EXPECT_EQ(child.End(), 0);
}

// --trace /dev/stdout into a pipe nobody reads: the link goes on, the lines that could not be
// written are counted and said so in the trace once the reader reads again.
TEST(Unread, TraceReaderThatDoesNotReadLosesLinesNotTheLink) {
  TempDir dir;
  WriteLineConfig(dir.path());
  Register reg;
  ASSERT_TRUE(reg.pty.ok());
  Unread child(dir.path(), reg.pty.SlavePath(), {"--trace", "/dev/stdout"});
  ASSERT_TRUE(reg.Polls());
  EXPECT_TRUE(reg.Polls(500)) << "the link stopped with the trace's reader stalled";
  std::string out = child.Take();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  out += child.Take();
  reg.Polls(3);
  static const std::regex kLost("\"text\":\"(\\d+) Zeilen nicht geschrieben\"");
  std::smatch m;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  while (!std::regex_search(out, m, kLost) && std::chrono::steady_clock::now() < deadline) {
    reg.Polls(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    out += child.Take();
  }
  ASSERT_TRUE(std::regex_search(out, m, kLost)) << out.substr(0, 1000);
  EXPECT_GT(std::stoi(m[1]), 0);
  EXPECT_EQ(child.End(), 0);
}

// ---- write errors ----------------------------------------------------------------------------

int CountIn(const std::string& text, const std::string& needle) {
  int n = 0;
  for (std::size_t p = 0; (p = text.find(needle, p)) != std::string::npos; p += needle.size()) ++n;
  return n;
}

TEST(TraceTrouble, AFullDeviceIsSaidOnceAndTheLinkGoesOn) {
  TempDir dir;
  WriteLineConfig(dir.path());
  Register reg;
  ASSERT_TRUE(reg.pty.ok());
  Process p(Headless({"--trace", "/dev/full"}), dir.path(),
            {"BRIXOLA_COM1=" + reg.pty.SlavePath()});
  ASSERT_TRUE(reg.Polls());
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(reg.Polls(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  EXPECT_TRUE(
      p.WaitOut("Trace /dev/full: Zeilen nicht geschrieben: No space left on device").has_value())
      << p.Out();
  EXPECT_EQ(CountIn(p.Out(), "Trace /dev/full: "), 1) << p.Out();
  EXPECT_EQ(Terminate(p), 0);
}

TEST(TraceTrouble, AReaderThatGoesAwayIsSaidOnce) {
  TempDir dir;
  WriteLineConfig(dir.path());
  const std::string fifo = Fifo(dir.path());
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  Register reg;
  ASSERT_TRUE(reg.pty.ok());
  Process p(Headless({"--trace", fifo}), dir.path(), {"BRIXOLA_COM1=" + reg.pty.SlavePath()});
  ASSERT_TRUE(reg.Polls(5)) << p.Err();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  char buf[65536];
  EXPECT_GT(::read(reader, buf, sizeof buf), 0) << "the reader gets the trace";
  ::close(reader);
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(reg.Polls(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  EXPECT_TRUE(p.WaitOut("der Leser ist fort").has_value()) << p.Out();
  EXPECT_EQ(CountIn(p.Out(), "Trace " + fifo + ": "), 1) << p.Out();
  EXPECT_EQ(Terminate(p), 0);
}

TEST(TraceTrouble, AFileDeletedDuringTheRunIsSaidAndMadeAgain) {
  TempDir dir;
  WriteLineConfig(dir.path());
  const std::string trace = dir.path() + "/t.jsonl";
  Register reg;
  ASSERT_TRUE(reg.pty.ok());
  Process p(Headless({"--trace", trace}), dir.path(), {"BRIXOLA_COM1=" + reg.pty.SlavePath()});
  ASSERT_TRUE(reg.Polls(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(::unlink(trace.c_str()), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(reg.Polls(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(p.WaitOut("Trace " + trace + ": Datei gelöscht - neu angelegt").has_value())
      << p.Out();
  EXPECT_EQ(Terminate(p), 0);
  std::ifstream f(trace);
  std::string line;
  ASSERT_TRUE(std::getline(f, line)) << "made again";
  EXPECT_TRUE(line.starts_with("{\"t\":")) << line;
}

// ---- the trace's bound -------------------------------------------------------------------------

TEST(TraceBound, RotatesAtItsSizeKeepingTheNumberOfFiles) {
  TempDir dir;
  WriteLineConfig(dir.path());
  const std::string trace = dir.path() + "/t.jsonl";
  Register reg;
  ASSERT_TRUE(reg.pty.ok());
  Process p(Headless({"--trace", trace, "--trace-max-size", "2k", "--trace-files", "3"}),
            dir.path(), {"BRIXOLA_COM1=" + reg.pty.SlavePath()});
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(reg.Polls(20)) << p.Err();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  EXPECT_EQ(Terminate(p), 0);
  namespace fs = std::filesystem;
  EXPECT_TRUE(fs::exists(trace + ".1"));
  EXPECT_TRUE(fs::exists(trace + ".2"));
  EXPECT_FALSE(fs::exists(trace + ".3"));
  for (const std::string& path : {trace, trace + ".1", trace + ".2"}) {
    std::ifstream f(path);
    for (std::string line; std::getline(f, line);) {
      EXPECT_TRUE(line.starts_with("{\"t\":") && line.ends_with("}")) << path << ": " << line;
    }
  }
}

// A flood of polls comes in batches far larger than the bound: each file is cut before the
// line that would take it beyond the bound, never after a whole batch. A symbolic link as the
// trace's name is followed: its target is written and rotated, the link stays.
TEST(TraceBound, AFloodStaysWithinTheBoundOnLineBoundariesAndALinkIsFollowed) {
  TempDir dir;
  WriteLineConfig(dir.path());
  const std::string target = dir.path() + "/real.jsonl";
  const std::string trace = dir.path() + "/t.jsonl";
  ASSERT_EQ(::symlink("real.jsonl", trace.c_str()), 0);
  Register reg;
  ASSERT_TRUE(reg.pty.ok());
  Process p(Headless({"--trace", trace, "--trace-max-size", "1k", "--trace-files", "2"}),
            dir.path(), {"BRIXOLA_COM1=" + reg.pty.SlavePath()});
  ASSERT_TRUE(reg.Polls(1)) << p.Err();
  std::size_t acks = 0;
  for (int round = 0; round < 10; ++round) {
    reg.pty.Write(std::string(400, ENQ));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (acks < 400u * (round + 1) && std::chrono::steady_clock::now() < deadline) {
      pollfd pf{reg.pty.MasterFd(), POLLIN, 0};
      ::poll(&pf, 1, 100);
      for (char c : reg.pty.Read()) acks += c == ACK ? 1 : 0;
    }
  }
  EXPECT_EQ(acks, 4000u);
  EXPECT_EQ(Terminate(p), 0);
  namespace fs = std::filesystem;
  EXPECT_TRUE(fs::is_symlink(trace));
  EXPECT_TRUE(fs::exists(target + ".1"));
  EXPECT_FALSE(fs::exists(trace + ".1"));
  for (const std::string& path : {target, target + ".1"}) {
    EXPECT_LE(fs::file_size(path), 1024u) << path;
    std::ifstream f(path);
    for (std::string line; std::getline(f, line);) {
      EXPECT_TRUE(line.starts_with("{\"t\":") && line.ends_with("}")) << path << ": " << line;
    }
  }
}

}  // namespace
}  // namespace brixola::e2e

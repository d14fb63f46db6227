// The conformance run of brixola-headless on the wire: a register that does nothing reaches
// no step and ends the run with exit status 1 within the time given; the register emulator in
// its normal mode, driven by a script, passes the whole run for each register type; each
// mistake the emulator makes on purpose fails the step it breaks and no other.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string_view>
#include <thread>

#include "e2e/headless_run.h"
#include "e2e/kasse_session.h"
#include "register_pty.h"

namespace brixola::e2e {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The verdict of one test case of the report: "passed", "failed" or "skipped".
std::string CaseVerdict(const std::string& xml, const std::string& name) {
  const std::size_t at = xml.find("<testcase name=\"" + name + "\"");
  if (at == std::string::npos) return "missing";
  const std::size_t end = xml.find("</testcase>", at);
  const std::string body = xml.substr(at, end - at);
  if (body.find("<failure ") != std::string::npos) return "failed";
  if (body.find("<skipped ") != std::string::npos) return "skipped";
  return "passed";
}

const std::vector<std::string> kLineSteps = {"polls_answered",          "booking_fetched_once",
                                             "bad_lrc_booking_refused", "nak_order_repeated",
                                             "silent_order_repeated",   "late_answers_awaited",
                                             "offline_recovered",       "no_line_findings"};
const std::vector<std::string> kBlockSteps = {"request_block_closed",    "nak_block_resent",
                                              "bad_check_reply_refused", "silent_exchange_reopened",
                                              "booking_fetched_once",    "no_block_findings"};

class ConformanceOnTheWire : public ::testing::TestWithParam<int> {};

TEST_P(ConformanceOnTheWire, ARegisterThatDoesNothingFailsItsDutyAndReachesNoOtherStep) {
  const auto typ = static_cast<uint8_t>(GetParam());
  TempDir dir;
  WriteConfig(dir.path(), typ);
  std::string slave;
  std::unique_ptr<kasse::FdChannel> reg = OpenRegisterPty(slave);
  const auto start = std::chrono::steady_clock::now();
  auto headless =
      StartHeadless(dir.path(), slave, {"--conformance", "report.xml", "--conformance-time", "4"});
  std::optional<int> status = headless->WaitExit(15000);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(status, 1) << headless->Out() << headless->Err();
  EXPECT_LT(took, std::chrono::seconds(10));

  // Polling (line) and opening exchanges (block) are the register's own duty: never done, it
  // fails; every other step waits for an occasion the register never gave.
  const std::string xml = ReadFile(dir.path() + "/report.xml");
  const auto& steps = typ == 2 ? kBlockSteps : kLineSteps;
  const std::string duty = typ == 2 ? "request_block_closed" : "polls_answered";
  for (const std::string& step : steps)
    EXPECT_EQ(CaseVerdict(xml, step), step == duty ? "failed" : "skipped") << step;
  const std::string skipped = std::to_string(steps.size() - 1);
  const std::string count = std::to_string(steps.size());
  EXPECT_NE(xml.find("tests=\"" + count + "\" failures=\"1\" errors=\"0\" skipped=\"" + skipped),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("nichts gesendet"), std::string::npos) << xml;
  // The summary table on stdout: one line per step, then the totals.
  const std::string out = headless->Out();
  EXPECT_NE(
      out.find(count + " Schritte: 0 bestanden, 1 fehlgeschlagen, " + skipped + " nicht erreicht"),
      std::string::npos)
      << out;
}

TEST(ConformanceOptions, BadValuesAndAReportThatCannotBeWrittenEndWithStatus2) {
  TempDir dir;
  WriteConfig(dir.path(), 1);
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--conformance", "r.xml", "--conformance-time", "0"}, "--conformance-time: 0"},
      {{"--conformance", "r.xml", "--conformance-time", "x"}, "--conformance-time: x"},
      {{"--conformance", "r.xml", "--conformance-delay", "60001"}, "--conformance-delay: 60001"},
      {{"--conformance", "/nonexistent/dir/r.xml"}, "kann nicht geschrieben werden"},
  };
  for (const Case& c : cases) {
    auto headless = StartHeadless(dir.path(), "/dev/null", c.args);
    EXPECT_EQ(headless->WaitExit(10000), 2) << c.error;
    EXPECT_NE(headless->Err().find(c.error), std::string::npos) << headless->Err();
  }
}

// The report is written as editors save: a target that is no regular file is refused with the
// reason and left as it is, a symbolic link is followed, an earlier report is neither emptied
// at start nor lost when the run is killed, and replaced only by a complete new one.
TEST(ConformanceReport, IsWrittenOnlyWhereItMayAndOnlyWhole) {
  namespace fs = std::filesystem;
  struct Row {
    const char* name;
    std::function<std::string(const std::string& dir)> make;  // the path to give
    int status;                                               // -1: killed during the run
    const char* error;
    std::function<void(const std::string& dir, const std::string& path)> after;
  };
  auto fileIs = [](const std::string& path, const std::string& want) {
    EXPECT_EQ(ReadFile(path), want) << path;
  };
  const Row rows[] = {
      {"a device node",
       [](const std::string& d) {
         const std::string p = d + "/null";
         if (::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return std::string();
         return p;
       },
       2, "ist eine Gerätedatei, keine gewöhnliche Datei",
       [](const std::string&, const std::string& p) { EXPECT_TRUE(fs::is_character_file(p)); }},
      {"a FIFO",
       [](const std::string& d) {
         const std::string p = d + "/fifo";
         ::mkfifo(p.c_str(), 0644);
         return p;
       },
       2, "ist ein FIFO, keine gewöhnliche Datei",
       [](const std::string&, const std::string& p) { EXPECT_TRUE(fs::is_fifo(p)); }},
      {"a folder", [](const std::string& d) { return d; }, 2, "ist ein Ordner", nullptr},
      // Root may open it for writing; the reason is then the folder that takes no new file.
      {"a file of the kernel", [](const std::string&) { return std::string("/proc/version"); }, 2,
       ::geteuid() == 0 ? "/proc/version kann nicht geschrieben werden: im Ordner /proc kann "
                          "keine Datei angelegt werden"
                        : "/proc/version kann nicht geschrieben werden: Permission denied",
       nullptr},
      {"a symbolic link to an earlier report",
       [](const std::string& d) {
         std::ofstream(d + "/real.xml") << "earlier";
         ::symlink("real.xml", (d + "/link.xml").c_str());
         return d + "/link.xml";
       },
       1, nullptr,
       [](const std::string& d, const std::string& p) {
         EXPECT_TRUE(fs::is_symlink(p));
         EXPECT_TRUE(ReadFile(d + "/real.xml").starts_with("<?xml")) << ReadFile(d + "/real.xml");
       }},
      {"an earlier report and a killed run",
       [](const std::string& d) {
         std::ofstream(d + "/report.xml") << "earlier";
         return d + "/report.xml";
       },
       -1, nullptr,
       [&fileIs](const std::string& d, const std::string& p) {
         fileIs(p, "earlier");
         for (const auto& e : fs::directory_iterator(d)) {
           EXPECT_FALSE(e.path().string().ends_with(".tmp")) << e.path();
         }
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteConfig(dir.path(), 1);
    const std::string path = row.make(dir.path());
    if (path.empty()) {
      ADD_FAILURE() << "cannot make the target";
      continue;
    }
    std::string slave;
    std::unique_ptr<kasse::FdChannel> reg = OpenRegisterPty(slave);
    auto headless =
        StartHeadless(dir.path(), slave, {"--conformance", path, "--conformance-time", "2"});
    if (row.status == -1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      EXPECT_EQ(ReadFile(path), "earlier") << "emptied at start";
      ::kill(headless->Pid(), SIGKILL);
      headless->WaitExit(5000);
    } else {
      EXPECT_EQ(headless->WaitExit(15000), row.status) << headless->Err();
    }
    if (row.error != nullptr) {
      EXPECT_NE(headless->Err().find(row.error), std::string::npos) << headless->Err();
    }
    if (row.after) row.after(dir.path(), path);
  }
}

// A register's own test: sync, then rounds of orders (each with an article of its own, or
// all of the same article with `sameArticle`), fetches and table jobs, with pauses in which
// it polls.
std::string RegisterScript(uint8_t typ, bool sameArticle = false) {
  std::string s = "sync 20000\n";
  if (sameArticle) {
    // The README's recipe: a register that orders the same article in every round.
    for (int i = 0; i < 400; ++i) s += "order 7 1000 1\nfetch\ntable 5 1\nwait 250\n";
    return s;
  }
  for (int i = 0; i < 400; ++i) {
    const std::string article = std::to_string(1000 + i);
    if (typ == 2) {
      s += "posting 5 " + article + " 1\nfetch\ntable 5 " + std::to_string(1 + i % 90) +
           "\nwait 150\n";
    } else {
      // No table jobs: misbehave no-repeat is to meet an order (or a data request, which it
      // lets through), not a table job of which no step speaks.
      s += "order 7 " + article + " 1\nfetch\nwait 250\n";
    }
  }
  return s;
}

// How long the tests' conformance runs judge the register: the steps' first pass and a part
// of a second round fit in it.
constexpr const char* kRunSeconds = "20";

// brixola-kasse with `--repeats` on a new pseudo-terminal pair, driven by its script (with
// `kasseArgs` on its command line: --misbehave KIND, ...), and brixola-headless
// --conformance on the other end. The exit status of the simulator; the report in `xml`.
int RunConformance(uint8_t typ, const std::vector<std::string>& kasseArgs, std::string& xml,
                   std::string& dump, bool sameArticle = false) {
  TempDir dir;
  WriteConfig(dir.path(), typ);
  { std::ofstream(dir.path() + "/register.txt") << RegisterScript(typ, sameArticle); }
  std::vector<std::string> argv = {kBin + "/brixola-kasse",
                                   "--type",
                                   std::to_string(typ),
                                   "--pty",
                                   "--poll-ms",
                                   "200",
                                   "--repeats",
                                   "5",
                                   "--script",
                                   "register.txt"};
  argv.insert(argv.end(), kasseArgs.begin(), kasseArgs.end());
  Process kasse(argv, dir.path());
  std::optional<std::size_t> end = kasse.WaitOut("\n");
  if (!end || !kasse.Out().starts_with("PTY ")) {
    dump = kasse.Out() + kasse.Err();
    return -1;
  }
  const std::string pty = kasse.Out().substr(4, *end - 4);
  auto headless = StartHeadless(dir.path(), pty,
                                {"--conformance", "report.xml", "--conformance-time", kRunSeconds});
  std::optional<int> status = headless->WaitExit(60000);
  xml = ReadFile(dir.path() + "/report.xml");
  dump =
      "kasse:\n" + kasse.Out() + kasse.Err() + "\nheadless:\n" + headless->Out() + headless->Err();
  return status.value_or(-2);
}

TEST_P(ConformanceOnTheWire, TheEmulatorInItsNormalModePassesEveryStep) {
  const auto typ = static_cast<uint8_t>(GetParam());
  std::string xml, dump;
  const int status = RunConformance(typ, {}, xml, dump);
  for (const std::string& step : typ == 2 ? kBlockSteps : kLineSteps)
    EXPECT_EQ(CaseVerdict(xml, step), "passed") << step << "\n" << xml;
  EXPECT_EQ(status, 0) << dump.substr(dump.size() > 20000 ? dump.size() - 20000 : 0);
  // The register's timings are in the report.
  EXPECT_NE(xml.find("<property name=\"answer_latency_ms_p95\""), std::string::npos) << xml;
}

// Real registers order the same article over and over: an order after its ACK is a new order,
// never a double booking of the one before.
TEST(ConformanceSameArticle, ARegisterThatOrdersTheSameArticleEveryRoundPasses) {
  std::string xml, dump;
  const int status = RunConformance(1, {}, xml, dump, true);
  for (const std::string& step : kLineSteps)
    EXPECT_EQ(CaseVerdict(xml, step), "passed") << step << "\n" << xml;
  EXPECT_EQ(status, 0) << dump.substr(dump.size() > 20000 ? dump.size() - 20000 : 0);
}

INSTANTIATE_TEST_SUITE_P(Types, ConformanceOnTheWire, ::testing::Values(0, 1, 2));

// The catalogue of mistakes: each mistake the emulator makes on purpose (armed from its start,
// so it comes in the first exchange it applies to, or a habit it keeps for the whole run)
// fails the step it breaks; every other step passes.
struct Mistake {
  uint8_t typ;
  const char* misbehave;
  const char* fails;
  // A step that the same mistake may break as well, depending on when it lands: a register
  // that goes silent on a booking is still silent when the simulator's repeat of it carries
  // the next step's wrong LRC.
  const char* mayAlsoFail = nullptr;
  std::vector<std::string> more = {};  // further options of the emulator
};

class ConformanceMistakes : public ::testing::TestWithParam<Mistake> {};

TEST_P(ConformanceMistakes, FailTheStepTheyBreakAndNoOther) {
  const Mistake& m = GetParam();
  std::string xml, dump;
  std::vector<std::string> args = {"--misbehave", m.misbehave};
  args.insert(args.end(), m.more.begin(), m.more.end());
  const int status = RunConformance(m.typ, args, xml, dump);
  EXPECT_EQ(status, 1) << dump.substr(dump.size() > 20000 ? dump.size() - 20000 : 0);
  for (const std::string& step : m.typ == 2 ? kBlockSteps : kLineSteps) {
    if (m.mayAlsoFail != nullptr && step == m.mayAlsoFail) continue;
    EXPECT_EQ(CaseVerdict(xml, step), step == m.fails ? "failed" : "passed")
        << m.misbehave << ": " << step << "\n"
        << xml;
  }
  // Both sides' logs show how the run went.
  if (HasFailure()) std::cerr << dump.substr(dump.size() > 20000 ? dump.size() - 20000 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ConformanceMistakes,
    ::testing::Values(
        Mistake{1, "bad-lrc", "no_line_findings"}, Mistake{1, "stray", "no_line_findings"},
        Mistake{1, "ack-all", "no_line_findings"}, Mistake{1, "no-repeat", "nak_order_repeated"},
        Mistake{1, "go-silent", "booking_fetched_once", "bad_lrc_booking_refused"},
        Mistake{2, "bad-check", "no_block_findings"}, Mistake{2, "stray", "no_block_findings"},
        Mistake{2, "ack-all", "bad_check_reply_refused"},
        Mistake{2, "no-repeat", "nak_block_resent"}, Mistake{2, "go-silent", "no_block_findings"},
        // Fields shifted: waiter 2 digits, article 4.
        Mistake{1, "field-widths", "no_line_findings"},
        // Waits 300 ms for the poll's ACK and drops the order the outage swallowed; with a
        // second's wait for an order's answer, the outage of the offline step outlasts it.
        Mistake{1, "short-poll-wait", "offline_recovered", nullptr, {"--answer-timeout", "1000"}},
        // Gives up on the system for 60 s after an unanswered poll.
        Mistake{1, "offline-no-retry", "offline_recovered"},
        // Behaves for 8 s, then sends CR after every telegram.
        Mistake{1, "late-stray", "no_line_findings", nullptr, {"--stray-after", "8"}},
        Mistake{1, "no-poll", "polls_answered"}, Mistake{2, "no-eot", "request_block_closed"},
        Mistake{2, "no-reopen", "silent_exchange_reopened"}),
    [](const ::testing::TestParamInfo<Mistake>& info) {
      std::string name =
          std::string(info.param.typ == 2 ? "Block_" : "Line_") + info.param.misbehave;
      for (char& c : name) c = c == '-' ? '_' : c;
      return name;
    });

}  // namespace
}  // namespace brixola::e2e

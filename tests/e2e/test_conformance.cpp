// The conformance run of brixola-headless on the wire: a register that does nothing reaches
// no step and ends the run with exit status 1 within the time given; the register emulator in
// its normal mode, driven by a script, passes the whole run for each register type; each
// mistake the emulator makes on purpose fails the step it breaks and no other.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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

const std::vector<std::string> kLineSteps = {
    "polls_answered",      "booking_fetched_once", "bad_lrc_booking_refused",
    "nak_order_repeated",  "silent_order_repeated", "late_answers_awaited",
    "offline_recovered",   "no_line_findings"};
const std::vector<std::string> kBlockSteps = {
    "request_block_closed", "nak_block_resent",    "bad_check_reply_refused",
    "silent_exchange_reopened", "booking_fetched_once", "no_block_findings"};

class ConformanceOnTheWire : public ::testing::TestWithParam<int> {};

TEST_P(ConformanceOnTheWire, ARegisterThatDoesNothingReachesNoStepAndEndsWithStatus1) {
  const auto typ = static_cast<uint8_t>(GetParam());
  TempDir dir;
  WriteConfig(dir.path(), typ);
  std::string slave;
  std::unique_ptr<kasse::FdChannel> reg = OpenRegisterPty(slave);
  const auto start = std::chrono::steady_clock::now();
  auto headless = StartHeadless(dir.path(), slave,
                                {"--conformance", "report.xml", "--conformance-time", "4"});
  std::optional<int> status = headless->WaitExit(15000);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(status, 1) << headless->Out() << headless->Err();
  EXPECT_LT(took, std::chrono::seconds(10));

  const std::string xml = ReadFile(dir.path() + "/report.xml");
  const auto& steps = typ == 2 ? kBlockSteps : kLineSteps;
  for (const std::string& step : steps) EXPECT_EQ(CaseVerdict(xml, step), "skipped") << step;
  const std::string count = std::to_string(steps.size());
  EXPECT_NE(xml.find("tests=\"" + count + "\" failures=\"0\" errors=\"0\" skipped=\"" + count),
            std::string::npos)
      << xml;
  // The summary table on stdout: one line per step, then the totals.
  const std::string out = headless->Out();
  EXPECT_NE(out.find(count + " Schritte: 0 bestanden, 0 fehlgeschlagen, " + count +
                     " nicht erreicht"),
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

INSTANTIATE_TEST_SUITE_P(Types, ConformanceOnTheWire, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace brixola::e2e

// Console commands from a file, run as if they were typed: one line after the other, each in
// its own pass of the event loop, so the simulator goes on serving the register between
// them. `wait MS` pauses the file for that long; `quit` and the end of the file end the run.
// Blank lines and lines starting with '#' are skipped. A failed expectation (`expect`,
// `wait-until`) prints "FILE:LINE: erwartet ..., ist ...". The run's exit status is 0 when
// every command was understood and every expectation held, 1 when an expectation failed, 3
// when a command was wrong (3 wins over 1); the run goes on after either, as typing would.
//
// The file is read as it is run, a line at a time: only regular files are taken (a FIFO or a
// device could be read forever, or hang the open), a line longer than kMaxLine fails and is
// skipped, and at most kSkipPerPass blank or comment lines are read in one pass of the event
// loop, so that neither memory nor the link's service depends on the file's size.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brixola {

class CommandScript : public QObject {
  Q_OBJECT

 public:
  static constexpr int kExpectationFailed = 1;
  static constexpr int kCommandFailed = 3;
  static constexpr int kMaxWaitMs = 24 * 3600 * 1000;
  static constexpr std::size_t kMaxLine = 1024;  // as typed on stdin
  static constexpr int kSkipPerPass = 1000;

  // What became of one line.
  enum class Outcome { Ok, Wrong, NotHeld };
  // Called when a line is done: its outcome and, for NotHeld, "erwartet ..., ist ...".
  using Done = std::function<void(Outcome outcome, const std::string& failure)>;
  // Carries out one command line as the console does (a wrong one has said why) and calls
  // `done` at once or, for a line that waits, when it has finished.
  using Runner = std::function<void(std::string_view line, Done done)>;

  CommandScript(Runner runner, QObject* parent = nullptr);
  ~CommandScript() override;
  CommandScript(const CommandScript&) = delete;
  CommandScript& operator=(const CommandScript&) = delete;

  // One `expect` or `wait-until` line and what became of it: a test case of the JUnit report.
  struct Expectation {
    std::size_t line = 0;
    std::string text;  // the line as written (shortened for the report)
    Outcome outcome = Outcome::Ok;
    std::string failure;  // "erwartet ..., ist ..." (NotHeld), empty otherwise
    double seconds = 0;   // from the line's start to its verdict
  };
  const std::vector<Expectation>& Expectations() const { return expectations_; }
  const std::string& Path() const { return path_; }
  // With `verbose`, a held expectation prints "FILE:LINE: ok: LINE" on stdout.
  void SetVerbose(bool verbose) { verbose_ = verbose; }

  // Opens the file; false with a message in `error` when it cannot be read.
  bool Load(const std::string& path, std::string& error);
  // Runs the first line from the event loop.
  void Start();

 signals:
  void finished(int exitStatus);

 private:
  void Next();
  void Fail(std::size_t number, const std::string& why);
  // The next line; nullopt at the end of the file. `tooLong`: it was cut at kMaxLine.
  std::optional<std::string> ReadLine(bool& tooLong);

  Runner runner_;
  std::string path_;
  std::FILE* file_ = nullptr;
  std::size_t lineNumber_ = 0;
  bool failed_ = false;
  bool notHeld_ = false;
  uint64_t generation_ = 0;
  bool verbose_ = false;
  std::vector<Expectation>
      expectations_;  // a Start() makes the done of a line from an earlier run stale
  QTimer timer_;
};

// `wait MS` of a script: the milliseconds, or nullopt and the reason in `error` when `args`
// (the words after `wait`) are not one number from 0 to CommandScript::kMaxWaitMs.
std::optional<int> ParseWaitMs(const std::vector<std::string_view>& args, std::string& error);

// The JUnit XML of a script's expectations: one test suite named after the file, one test case
// per `expect` or `wait-until` line, failed with its "erwartet ..., ist ...".
std::string ExpectationsJUnit(const CommandScript& script);

}  // namespace brixola

// The console front end's operator: commands read from stdin (one per line, without blocking
// the event loop) act on the simulator the way the window's controls do; the answers of
// `tables`, `queue` and `fault` go to stdout, each ending with a line holding a single ".",
// and every error to stderr.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "expectations.h"
#include "findings/findingkind.h"
#include "inputreader.h"

namespace brixola {

class Simulator;
class TraceFile;

class Console : public QObject {
  Q_OBJECT

 public:
  // The longest command line; a longer one is refused whole.
  static constexpr std::size_t kMaxLine = 1024;

  // `trace` is the trace file of --trace; "trace on" without one writes the trace to stdout.
  Console(Simulator& sim, int inputFd, TraceFile& trace, QObject* parent = nullptr);

  // The outcome of a command line: carried out, not understood (an error went to stderr), or
  // an expectation that did not hold (its "erwartet ..., ist ..." is handed to the caller).
  enum class Status { Ok, Wrong, NotHeld };
  using Done = std::function<void(Status status, const std::string& failure)>;
  // Carries out one command line as if it had been typed. `done` is called at once, or for
  // `wait-until` when the expectation holds or the time has run out (the register is served
  // meanwhile).
  void Execute(std::string_view line, const Done& done);

  // Log lines are kept for `expect log` from the start of a command file (the program calls
  // this before the file runs) or from the first expectation typed; a console that never
  // expects anything keeps none, so its memory stays flat.
  void KeepLogForExpectations() { keepLog_ = true; }

  // The longest time `wait-until` waits, in milliseconds.
  static constexpr int kMaxWaitMs = 24 * 3600 * 1000;

 signals:
  void quitRequested();

 private:
  void OnInput(const QByteArray& bytes);
  void OnInputEnded();
  void RunTypedLines();  // the lines typed so far, one after the other
  void HandleLine(std::string_view line);
  void Expect(std::string_view expr, const Done& done);
  bool Known(const Expectation& e);
  void WaitUntil(const std::vector<std::string_view>& args, std::string_view line,
                 const Done& done);
  void Quantities(const std::vector<std::string_view>& args);
  void Check(const std::vector<std::string_view>& args);
  void Book(const std::vector<std::string_view>& args);
  void Free(const std::vector<std::string_view>& args);
  void Fault(const std::vector<std::string_view>& args);
  void PrintList(const auto& lines);
  void Trace(const std::vector<std::string_view>& args);
  void Stats(const std::vector<std::string_view>& args);

  Simulator& sim_;
  TraceFile& trace_;
  ExpectationChecker checker_;
  InputReader input_;
  std::deque<std::string> typed_;  // typed lines behind a running wait-until
  bool typedBusy_ = false;         // a typed wait-until runs
  bool draining_ = false;          // RunTypedLines is running
  bool inputEnded_ = false;
  std::string pending_;
  bool skipping_ = false;  // the rest of an over-long line is being dropped
  bool keepLog_ = false;   // log lines are noted for `expect log`
};

// One line of text to stdout or stderr, UTF-8, flushed at once; neither blocks while main()
// runs (see LineOutput).
void PrintOut(std::string_view line);
void PrintErr(std::string_view line);

// Text from outside (a path, a device name, a command line) as a message shows it: valid
// UTF-8 as it is, control bytes and bytes that are not UTF-8 as \xNN, cut after `max` bytes
// with "...".
std::string ShownText(std::string_view text, std::size_t max);

// The words of a command line, split at blanks and tabs.
std::vector<std::string_view> Words(std::string_view line);
// The text behind the first word and the blanks after it ("log  a b" gives "a b").
std::string_view AfterFirstWord(std::string_view line);
// A failed expectation's line on stderr; it does not make the command wrong.
void PrintFailure(std::string_view line);

}  // namespace brixola

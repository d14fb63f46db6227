// The console front end's operator: commands read from stdin (one per line, without blocking
// the event loop) act on the simulator the way the window's controls do; the answers of
// `tables`, `queue` and `fault` go to stdout, each ending with a line holding a single ".",
// and every error to stderr.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <string>
#include <string_view>
#include <vector>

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

  // Carries out one command line as if it had been typed; false when it failed (an error
  // went to stderr).
  bool Run(std::string_view line);

 signals:
  void quitRequested();

 private:
  void OnReadable();
  void HandleLine(std::string_view line);
  void Book(const std::vector<std::string_view>& args);
  void Free(const std::vector<std::string_view>& args);
  void Fault(const std::vector<std::string_view>& args);
  void PrintList(const auto& lines);
  void Trace(const std::vector<std::string_view>& args);
  void Stats(const std::vector<std::string_view>& args);

  Simulator& sim_;
  int fd_;
  TraceFile& trace_;
  QSocketNotifier notifier_;
  std::string pending_;
  bool skipping_ = false;  // the rest of an over-long line is being dropped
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

}  // namespace brixola

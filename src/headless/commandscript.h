// Console commands from a file, run as if they were typed: one line after the other, each in
// its own pass of the event loop, so the simulator goes on serving the register between
// them. `wait MS` pauses the file for that long; `quit` and the end of the file end the run.
// Blank lines and lines starting with '#' are skipped. The run's exit status is 0, or 3 when a
// command failed (the run goes on after a failure, as typing would).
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
  static constexpr int kCommandFailed = 3;
  static constexpr int kMaxWaitMs = 24 * 3600 * 1000;
  static constexpr std::size_t kMaxLine = 1024;  // as typed on stdin
  static constexpr int kSkipPerPass = 1000;

  // Carries out one command line as the console does; false when it failed (it has said why).
  using Runner = std::function<bool(std::string_view line)>;

  CommandScript(Runner runner, QObject* parent = nullptr);
  ~CommandScript() override;
  CommandScript(const CommandScript&) = delete;
  CommandScript& operator=(const CommandScript&) = delete;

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
  QTimer timer_;
};

// `wait MS` of a script: the milliseconds, or nullopt and the reason in `error` when `args`
// (the words after `wait`) are not one number from 0 to CommandScript::kMaxWaitMs.
std::optional<int> ParseWaitMs(const std::vector<std::string_view>& args, std::string& error);

}  // namespace brixola

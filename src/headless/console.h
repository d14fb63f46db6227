// The console front end's operator: commands read from stdin (one per line, without blocking
// the event loop) act on the simulator the way the window's controls do; the answers of
// `tables` and `queue` go to stdout, each ending with a line holding a single ".", and
// every error to stderr.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <string>
#include <string_view>

class Simulator;

class Console : public QObject {
  Q_OBJECT

 public:
  // The longest command line; a longer one is refused whole.
  static constexpr std::size_t kMaxLine = 1024;

  explicit Console(Simulator& sim, int inputFd, QObject* parent = nullptr);

 signals:
  void quitRequested();

 private:
  void OnReadable();
  void HandleLine(std::string_view line);
  void Book(const std::vector<std::string_view>& args);
  void Free(const std::vector<std::string_view>& args);
  void PrintList(const auto& lines);

  Simulator& sim_;
  int fd_;
  QSocketNotifier notifier_;
  std::string pending_;
  bool skipping_ = false;  // the rest of an over-long line is being dropped
};

// One line of text to stdout or stderr, UTF-8, flushed at once; stdout never blocks (see
// LineOutput).
void PrintOut(std::string_view line);
void PrintErr(std::string_view line);

// stdout of the console front end, written without ever blocking: a reader that stops
// reading (a full pipe, a terminal stopped with Ctrl-S) must not stop the link. A line the
// reader cannot take is dropped whole; the next line that gets through is preceded by a line
// saying how many were dropped. A line that went out only in part is finished first, when the
// reader takes bytes again, so lines never mix.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace brixola {

class LineOutput : public QObject {
  Q_OBJECT

 public:
  // Writes to `fd`. A pipe, FIFO or terminal is opened once more as a file of its own,
  // switched to non-blocking, so that the shell or another program sharing it is unaffected.
  explicit LineOutput(int fd, QObject* parent = nullptr);
  ~LineOutput() override;

  // One line (the newline is added).
  void Print(std::string_view line);

  std::uint64_t Dropped() const { return dropped_; }

 private:
  // Writes as much of pending_ as the reader takes now; true when nothing is left.
  bool Flush();
  void WatchWritable(bool on);

  int fd_;
  bool socket_ = false;
  std::string pending_;  // the unwritten rest of the last line
  std::uint64_t dropped_ = 0;
  std::unique_ptr<QSocketNotifier> writable_;
};

// The front end's stdout while main() runs (PrintOut writes through it); null before and
// after, when PrintOut writes directly.
extern LineOutput* gStdOut;
// The same for stderr (PrintErr).
extern LineOutput* gStdErr;

}  // namespace brixola

// stdout of the console front end, written without ever blocking: a reader that stops
// reading (a full pipe, a terminal stopped with Ctrl-S) must not stop the link. A line the
// reader cannot take is dropped whole; the next line that gets through is preceded by a line
// saying how many were dropped. A line that went out only in part is finished first, when the
// reader takes bytes again, so lines never mix.
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace brixola {

class LineOutput : public QObject {
  Q_OBJECT

 public:
  // Writes to `fd`. On POSIX systems a pipe, FIFO or terminal is opened once more as a file of
  // its own, switched to non-blocking, so that the shell or another program sharing it is
  // unaffected; on Windows a pipe is switched to non-blocking writes (a console and a file
  // take every write at once).
  explicit LineOutput(int fd, QObject* parent = nullptr);
  ~LineOutput() override;

  // One line (the newline is added).
  void Print(std::string_view line);

  std::uint64_t Dropped() const { return dropped_; }

 private:
  // Writes as much of pending_ as the reader takes now; true when nothing is left.
  bool Flush();

  // The platform's part (output_posix.cpp, output_win.cpp): making the stream non-blocking,
  // one write (bytes taken, 0 when the reader takes none now, -1 when the reader is gone), and
  // calling Flush again once the reader may take more.
  void PrepareStream();
  long long WriteNow(const char* data, std::size_t n);
  void WatchWritable(bool on);

  int fd_;
  bool socket_ = false;
  std::string pending_;  // the unwritten rest of the last line
  std::uint64_t dropped_ = 0;
  std::unique_ptr<QObject> writable_;  // what tells that the reader takes bytes again
};

// The front end's stdout while main() runs (PrintOut writes through it); null before and
// after, when PrintOut writes directly.
extern LineOutput* gStdOut;
// The same for stderr (PrintErr).
extern LineOutput* gStdErr;

}  // namespace brixola

// The console front end's trace file (--trace FILE, "-" for stdout): every frame as one JSON
// line. Lines are gathered in memory and written kWriteDelayMs after the first of them (or at
// kFlushAt bytes), so writing never delays an answer on the wire.
//
// Writing never blocks the link and never leaves a broken line: the file is opened and
// written non-blocking (a FIFO without a reader is refused at once, a reader that does not
// read loses lines instead of stopping the program), a line a write error cut is taken back
// (a regular file is cut to its length before the write) or finished later (a pipe), and the
// lines that could not be written are counted: once writing works again, an event row
// "N Zeilen nicht geschrieben" goes first. Each trouble is reported once when it starts. A
// regular file is rotated at its size bound (FILE.1 ... FILE.<n-1>, the oldest dropped)
// before the line that would take it beyond the bound, so that no file is larger than the
// bound (a single line longer than the bound goes alone into a file); one deleted during the
// run is made again. A symbolic link is followed: its target is written and rotated.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "monitor/frame.h"

namespace brixola {

class TraceFile {
 public:
  // Flushes on its own beyond this many gathered bytes.
  static constexpr std::size_t kFlushAt = 64 * 1024;
  static constexpr int kWriteDelayMs = 100;
  // The default bound: 100 MB a file, the file and 4 older ones.
  static constexpr uint64_t kDefaultMaxBytes = 100'000'000;
  static constexpr int kDefaultFiles = 5;

  // Told once when writing runs into trouble (a German log line).
  using Reporter = std::function<void(const std::string&)>;

  TraceFile() = default;
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;
  ~TraceFile();

  // Opens `path` for appending ("-": stdout); false with the reason in `why` when it cannot.
  bool Open(const std::string& path, std::string& why);
  bool IsOpen() const { return !path_.empty(); }
  // A file beyond `maxBytes` is rotated, keeping `files` files in all (0 bytes: no bound).
  void SetBound(uint64_t maxBytes, int files) {
    maxBytes_ = maxBytes;
    files_ = files < 1 ? 1 : files;
  }
  void SetReporter(Reporter reporter) { reporter_ = std::move(reporter); }

  // While off, frames are not written ("trace off").
  void SetOn(bool on) { on_ = on; }
  bool On() const { return on_; }

  void Write(const brixola::monitor::Frame& frame);
  bool HasPending() const { return !buffer_.empty() || !partial_.empty(); }
  void Flush();

  // Lines not written since writing last worked.
  uint64_t Lost() const { return lost_; }

 private:
  static std::size_t CountLines(std::string_view s);
  // The platform's part (tracefile_posix.cpp, tracefile_win.cpp): opening, closing, writing a
  // chunk of whole lines, rotating, and noticing a file deleted under us.
  bool OpenFile(std::string& why);
  void Close();
  void Trouble(const std::string& what);
  // Writes `chunk` (whole lines); false when not all of it went.
  bool WriteChunk(const std::string& chunk);
  void Rotate();
  void CheckDeleted();

  std::string path_;    // as given (for the messages)
  std::string target_;  // the file written: path_ with a symbolic link followed
  int fd_ = -1;
  bool regular_ = false;
  bool toStdout_ = false;  // "-": the lines go out with the log lines (PrintOut)
  bool on_ = true;
  std::string buffer_;   // whole lines not yet written
  std::string partial_;  // the rest of a line a pipe took only in part
  uint64_t size_ = 0;    // bytes in the present file (regular files)
  uint64_t maxBytes_ = kDefaultMaxBytes;
  int files_ = kDefaultFiles;
  uint64_t lost_ = 0;
  uint64_t lastT_ = 0;  // the time of the last frame, for the row of lost lines
  bool troubled_ = false;
  std::size_t taken_ = 0;  // lines of the last chunk the file took (a begun one included)
  Reporter reporter_;
};

}  // namespace brixola

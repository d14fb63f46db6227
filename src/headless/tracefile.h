// The console front end's trace file (--trace FILE, "-" for stdout): every frame as one JSON
// line. Lines are gathered in memory and written kWriteDelayMs after the first of them (or at
// kFlushAt bytes), so writing never delays an answer on the wire.
#pragma once

#include <cstdio>
#include <string>

#include "monitor/frame.h"

namespace brixola {

class TraceFile {
 public:
  // Flushes on its own beyond this many gathered bytes.
  static constexpr std::size_t kFlushAt = 64 * 1024;
  static constexpr int kWriteDelayMs = 100;

  TraceFile() = default;
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;
  ~TraceFile();

  // Opens `path` for appending ("-": stdout); false when it cannot be opened.
  bool Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr || toStdout_; }

  // While off, frames are not written ("trace off").
  void SetOn(bool on) { on_ = on; }
  bool On() const { return on_; }

  void Write(const brixola::monitor::Frame& frame);
  bool HasPending() const { return !buffer_.empty(); }
  void Flush();

 private:
  std::FILE* file_ = nullptr;
  bool ownsFile_ = false;
  bool toStdout_ = false;  // "-": the lines go out with the log lines (PrintOut)
  bool on_ = true;
  std::string buffer_;
};

}  // namespace brixola

#include "tracefile.h"

#include "monitor/jsonlines.h"

TraceFile::~TraceFile() {
  Flush();
  if (ownsFile_) std::fclose(file_);
}

bool TraceFile::Open(const std::string& path) {
  if (path == "-") {
    file_ = stdout;
    ownsFile_ = false;
    return true;
  }
  file_ = std::fopen(path.c_str(), "a");
  ownsFile_ = file_ != nullptr;
  return file_ != nullptr;
}

void TraceFile::Write(const brixola::monitor::Frame& frame) {
  if (!on_ || file_ == nullptr) return;
  buffer_ += brixola::monitor::JsonLine(frame);
  buffer_ += '\n';
  if (buffer_.size() >= kFlushAt) Flush();
}

void TraceFile::Flush() {
  if (file_ == nullptr || buffer_.empty()) return;
  std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
  std::fflush(file_);
  buffer_.clear();
}

#include "tracefile.h"

#include "console.h"
#include "monitor/jsonlines.h"

namespace brixola {

TraceFile::~TraceFile() {
  Flush();
  if (ownsFile_) std::fclose(file_);
}

bool TraceFile::Open(const std::string& path) {
  if (path == "-") {
    toStdout_ = true;
    return true;
  }
  file_ = std::fopen(path.c_str(), "a");
  ownsFile_ = file_ != nullptr;
  return file_ != nullptr;
}

void TraceFile::Write(const brixola::monitor::Frame& frame) {
  if (!on_ || !IsOpen()) return;
  buffer_ += brixola::monitor::JsonLine(frame);
  buffer_ += '\n';
  if (buffer_.size() >= kFlushAt) Flush();
}

void TraceFile::Flush() {
  if (buffer_.empty()) return;
  if (toStdout_) {
    // Line by line through the front end's stdout, which never blocks and never mixes lines.
    std::string_view rest(buffer_);
    for (std::size_t nl; (nl = rest.find('\n')) != std::string_view::npos;) {
      PrintOut(rest.substr(0, nl));
      rest.remove_prefix(nl + 1);
    }
    buffer_.clear();
    return;
  }
  if (file_ == nullptr) return;
  std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
  std::fflush(file_);
  buffer_.clear();
}

}  // namespace brixola

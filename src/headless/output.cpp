// Non-blocking stdout with a count of dropped lines.
#include "output.h"

#include <string>

namespace brixola {

LineOutput::LineOutput(int fd, QObject* parent) : QObject(parent), fd_(fd) {
  PrepareStream();
}

LineOutput::~LineOutput() = default;

void LineOutput::Print(std::string_view line) {
  if (!Flush()) {
    ++dropped_;
    return;
  }
  if (dropped_ > 0) {
    pending_ = "(" + std::to_string(dropped_) + (dropped_ == 1 ? " Zeile" : " Zeilen") +
               " nicht ausgegeben)\n";
  }
  pending_.append(line);
  pending_.push_back('\n');
  const std::size_t size = pending_.size();
  if (!Flush() && pending_.size() == size) {
    // Nothing went out: this line is dropped too, the count stays for the next one.
    pending_.clear();
    ++dropped_;
    return;
  }
  dropped_ = 0;
}

bool LineOutput::Flush() {
  while (!pending_.empty()) {
    const long long n = WriteNow(pending_.data(), pending_.size());
    if (n > 0) {
      pending_.erase(0, static_cast<std::size_t>(n));
    } else if (n == 0) {
      WatchWritable(true);
      return false;
    } else {
      pending_.clear();  // the reader is gone: nobody will take the rest
    }
  }
  WatchWritable(false);
  return true;
}

LineOutput* gStdOut = nullptr;
LineOutput* gStdErr = nullptr;

}  // namespace brixola

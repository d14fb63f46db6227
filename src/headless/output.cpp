// Non-blocking stdout with a count of dropped lines.
#include "output.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace brixola {

LineOutput::LineOutput(int fd, QObject* parent) : QObject(parent), fd_(fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  if (S_ISSOCK(st.st_mode)) {
    socket_ = true;  // sent with MSG_DONTWAIT, the descriptor stays as it is
  } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int own = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) {
      ::dup3(own, fd, O_CLOEXEC);
      ::close(own);
      ::fcntl(fd, F_SETFD, 0);  // stdout stays stdout for a child
    }
  }
  // A regular file takes every write at once.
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
    const ssize_t n =
        socket_ ? ::send(fd_, pending_.data(), pending_.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                : ::write(fd_, pending_.data(), pending_.size());
    if (n > 0) {
      pending_.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WatchWritable(true);
      return false;
    } else {
      pending_.clear();  // the reader is gone: nobody will take the rest
    }
  }
  WatchWritable(false);
  return true;
}

void LineOutput::WatchWritable(bool on) {
  if (on && !writable_) {
    writable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    connect(writable_.get(), &QSocketNotifier::activated, this, [this] { Flush(); });
  }
  if (writable_) writable_->setEnabled(on);
}

LineOutput* gStdOut = nullptr;
LineOutput* gStdErr = nullptr;

}  // namespace brixola

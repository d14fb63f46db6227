// stdout and stderr of the console front end on POSIX systems: non-blocking writes, and a
// notifier for a reader that takes bytes again.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <string>

#include "output.h"

namespace brixola {

void LineOutput::PrepareStream() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return;
  if (S_ISSOCK(st.st_mode)) {
    socket_ = true;  // sent with MSG_DONTWAIT, the descriptor stays as it is
  } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    const int own = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) {
      ::dup3(own, fd_, O_CLOEXEC);
      ::close(own);
      ::fcntl(fd_, F_SETFD, 0);  // stdout stays stdout for a child
    }
  }
  // A regular file takes every write at once.
}

long long LineOutput::WriteNow(const char* data, std::size_t n) {
  for (;;) {
    const ssize_t w =
        socket_ ? ::send(fd_, data, n, MSG_DONTWAIT | MSG_NOSIGNAL) : ::write(fd_, data, n);
    if (w >= 0) return w;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

void LineOutput::WatchWritable(bool on) {
  if (on && !writable_) {
    auto* notifier = new QSocketNotifier(fd_, QSocketNotifier::Write);
    writable_.reset(notifier);
    connect(notifier, &QSocketNotifier::activated, this, [this] { Flush(); });
  }
  if (writable_) static_cast<QSocketNotifier*>(writable_.get())->setEnabled(on);
}

}  // namespace brixola

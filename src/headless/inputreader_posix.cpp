// Standard input on POSIX systems: a blocking read; a descriptor someone left non-blocking is
// waited for first.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "inputreader.h"

namespace brixola {

long ReadInput(int fd, char* into, unsigned long max) {
  for (;;) {
    const ssize_t n = ::read(fd, into, max);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR) return -1;
  }
}

}  // namespace brixola

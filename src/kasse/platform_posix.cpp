// The emulator's program on POSIX systems: standard input watched with poll(), the device and
// pseudo-terminal channel on a file descriptor, SIGPIPE ignored.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform.h"

namespace brixola::kasse {

struct StdinReader::State {};

StdinReader::StdinReader() = default;
StdinReader::~StdinReader() = default;

StdinReader::Result StdinReader::Take(std::string& out) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  const int r = ::poll(&p, 1, 0);
  if (r < 0 && errno != EINTR) return Result::Failed;
  if (r <= 0) return Result::Nothing;
  char chunk[4096];
  const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
  if (n > 0) {
    out.append(chunk, static_cast<std::size_t>(n));
  } else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
    return Result::End;
  }
  return Result::Data;
}

void IgnoreBrokenPipe() {
  std::signal(SIGPIPE, SIG_IGN);
}

std::string PtyUnavailable() {
  return {};
}

std::unique_ptr<Channel> OpenDeviceChannel(const std::string& path, const LineParams& params) {
  return FdChannel::OpenDevice(path, params);
}

std::unique_ptr<Channel> OpenPtyChannel(const LineParams& params, std::string& slavePath) {
  return FdChannel::OpenPty(params, slavePath);
}

}  // namespace brixola::kasse

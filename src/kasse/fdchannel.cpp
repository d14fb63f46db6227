// The emulator's channel on a POSIX file descriptor.
#include "fdchannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace brixola::kasse {

namespace {

std::string Errno(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

speed_t Speed(int baud) {
  switch (baud) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return B0;
  }
}

// Raw mode (cfmakeraw: no echo, no line editing, NAK and CR pass unchanged) with the line
// parameters, no flow control, the receiver on. A pseudo-terminal has no line: it may refuse
// 7 data bits or a parity bit, which it would not use anyway, so there the raw mode alone
// must take and the line parameters are tried on top of it.
void ApplyLineParams(int fd, const LineParams& p, const std::string& path, bool pty) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) throw OpenError(Errno(path + ": not a terminal device"));
  cfmakeraw(&t);
  speed_t speed = Speed(p.baud);
  if (speed == B0) throw OpenError("unsupported baud rate " + std::to_string(p.baud));
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (pty && tcsetattr(fd, TCSANOW, &t) != 0) {
    throw OpenError(Errno(path + ": cannot set raw mode"));
  }
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
  t.c_cflag |= p.bits == 7 ? CS7 : CS8;
  if (p.parity != Parity::None) t.c_cflag |= PARENB;
  if (p.parity == Parity::Odd) t.c_cflag |= PARODD;
  if (p.stop == 2) t.c_cflag |= CSTOPB;
  if (tcsetattr(fd, TCSANOW, &t) != 0 && !pty) {
    throw OpenError(Errno(path + ": cannot set line parameters"));
  }
}

// One end of another pseudo-terminal pair (socat, a second emulator): the Unix98 slaves have
// the major numbers 136 to 143.
bool IsPtySlave(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  unsigned m = major(st.st_rdev);
  return m >= 136 && m <= 143;
}

}  // namespace

std::unique_ptr<FdChannel> FdChannel::OpenDevice(const std::string& path,
                                                 const LineParams& params) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw OpenError(Errno("cannot open " + path));
  try {
    ApplyLineParams(fd, params, path, IsPtySlave(fd));
  } catch (...) {
    ::close(fd);
    throw;
  }
  return std::unique_ptr<FdChannel>(new FdChannel(fd, false));
}

std::unique_ptr<FdChannel> FdChannel::OpenPty(const LineParams& params, std::string& slavePath) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) throw OpenError(Errno("cannot create a pseudo-terminal"));
  std::unique_ptr<FdChannel> ch(new FdChannel(master, true));
  if (grantpt(master) != 0 || unlockpt(master) != 0) {
    throw OpenError(Errno("cannot unlock the pseudo-terminal"));
  }
  const char* name = ptsname(master);
  if (name == nullptr) throw OpenError(Errno("cannot name the pseudo-terminal"));
  slavePath = name;
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ApplyLineParams(master, params, "pseudo-terminal master", true);
  // The slave keeps its settings after this close; the simulator opens it on its own.
  int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) throw OpenError(Errno("cannot open " + slavePath));
  try {
    ApplyLineParams(slave, params, slavePath, true);
  } catch (...) {
    ::close(slave);
    throw;
  }
  ::close(slave);
  return ch;
}

FdChannel::~FdChannel() {
  ::close(fd_);
}

uint64_t FdChannel::NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void FdChannel::Write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 3000) == 0)
        throw ProtocolError(
            Text("the device takes no more bytes", "das Gerät nimmt keine Bytes mehr an"));
      continue;
    }
    throw ProtocolError(Errno("write to the device failed"));
  }
}

// A pseudo-terminal whose slave nobody holds open reports a hang-up. Before the simulator has
// opened it that is just silence; afterwards a hang-up that lasts to the end of the wait means
// the simulator went away (a short one is the simulator reopening its port).
bool FdChannel::Fill(int timeoutMs) {
  uint64_t deadline = NowMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
  for (;;) {
    uint64_t now = NowMs();
    int left = now >= deadline ? 0 : static_cast<int>(deadline - now);
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, left);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw ProtocolError(Errno("poll on the device failed"));
    if (r == 0) {
      if (pty_) peerSeen_ = true;
      return false;
    }
    if (p.revents & POLLIN) {
      char chunk[512];
      ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n > 0) {
        peerSeen_ = true;
        buf_.assign(chunk, static_cast<std::size_t>(n));
        pos_ = 0;
        return true;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n < 0 && errno != EIO) throw ProtocolError(Errno("read from the device failed"));
    }
    if (!pty_) throw ProtocolError(Text("the device hung up", "das Gerät hat aufgelegt"));
    if (left == 0) {
      if (peerSeen_) {
        throw ProtocolError(
            Text("the simulator closed the device", "die Schankanlage hat das Gerät geschlossen"));
      }
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 20)));
  }
}

std::optional<uint8_t> FdChannel::Read(int timeoutMs) {
  if (pos_ >= buf_.size() && !Fill(timeoutMs)) return std::nullopt;
  return static_cast<uint8_t>(buf_[pos_++]);
}

bool FdChannel::WaitPeer(int timeoutMs) {
  if (!pty_ || peerSeen_) return true;
  uint64_t deadline = NowMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP)) {
      peerSeen_ = true;
      return true;
    }
    if (NowMs() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace brixola::kasse

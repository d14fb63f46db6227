// The emulator's channel over TCP.
#include "tcpchannel.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace brixola::kasse {

namespace {

constexpr int kWriteWaitMs = 3000;

std::string Errno(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

struct AddrInfo {
  addrinfo* list = nullptr;
  ~AddrInfo() {
    if (list != nullptr) freeaddrinfo(list);
  }
};

void Resolve(const std::string& host, uint16_t port, bool passive, AddrInfo& out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  const std::string service = std::to_string(port);
  const int r = getaddrinfo(host.c_str(), service.c_str(), &hints, &out.list);
  if (r != 0) throw OpenError("cannot resolve " + host + ": " + gai_strerror(r));
}

void NoDelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

std::unique_ptr<TcpChannel> TcpChannel::Connect(const std::string& host, uint16_t port,
                                                int timeoutMs) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    AddrInfo ai;
    Resolve(host, port, false, ai);
    int lastErrno = 0;
    for (addrinfo* a = ai.list; a != nullptr; a = a->ai_next) {
      const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
      if (fd < 0) continue;
      if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
        NoDelay(fd);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        return std::unique_ptr<TcpChannel>(new TcpChannel(fd, false));
      }
      lastErrno = errno;
      ::close(fd);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      errno = lastErrno;
      throw OpenError(Errno("cannot connect to " + host + ":" + std::to_string(port)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::unique_ptr<TcpChannel> TcpChannel::Listen(const std::string& host, uint16_t port,
                                               uint16_t& boundPort) {
  AddrInfo ai;
  Resolve(host, port, true, ai);
  for (addrinfo* a = ai.list; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 4) == 0) {
      sockaddr_storage bound{};
      socklen_t len = sizeof bound;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
      boundPort =
          ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
      return std::unique_ptr<TcpChannel>(new TcpChannel(fd, true));
    }
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  throw OpenError(Errno("cannot listen on " + host + ":" + std::to_string(port)));
}

TcpChannel::~TcpChannel() {
  if (fd_ >= 0) ::close(fd_);
  if (listenFd_ >= 0) ::close(listenFd_);
}

uint64_t TcpChannel::NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool TcpChannel::Accept(int timeoutMs) {
  if (fd_ >= 0) return true;
  pollfd p{listenFd_, POLLIN, 0};
  const int r = ::poll(&p, 1, std::max(timeoutMs, 0));
  if (r <= 0) return false;
  const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return false;
  NoDelay(fd);
  fd_ = fd;
  ::close(listenFd_);  // one simulator; later ones are refused by the system
  listenFd_ = -1;
  return true;
}

bool TcpChannel::WaitPeer(int timeoutMs) {
  return Accept(timeoutMs);
}

void TcpChannel::Write(std::string_view bytes) {
  if (!Accept(kWriteWaitMs)) throw ProtocolError("no simulator connected");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, kWriteWaitMs) == 0)
        throw ProtocolError("the simulator takes no more bytes");
      continue;
    }
    throw ProtocolError(Errno("send to the simulator failed"));
  }
}

bool TcpChannel::Fill(int timeoutMs) {
  const uint64_t deadline = NowMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
  if (!Accept(timeoutMs)) return false;
  for (;;) {
    const uint64_t now = NowMs();
    const int left = now >= deadline ? 0 : static_cast<int>(deadline - now);
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, left);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw ProtocolError(Errno("poll on the connection failed"));
    if (r == 0) return false;
    char chunk[512];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
      buf_.assign(chunk, static_cast<std::size_t>(n));
      pos_ = 0;
      return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n == 0) throw ProtocolError("the simulator closed the connection");
    throw ProtocolError(Errno("receive from the simulator failed"));
  }
}

std::optional<uint8_t> TcpChannel::Read(int timeoutMs) {
  if (pos_ >= buf_.size() && !Fill(timeoutMs)) return std::nullopt;
  return static_cast<uint8_t>(buf_[pos_++]);
}

}  // namespace brixola::kasse

// The emulator's channel over TCP, on Windows sockets. A socket handle is kept in the channel's
// int: Windows handles are significant in their low 32 bits only, so that it survives the
// round trip.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tcpchannel.h"

namespace brixola::kasse {

namespace {

constexpr int kWriteWaitMs = 3000;

SOCKET Sock(int fd) {
  return static_cast<SOCKET>(static_cast<unsigned int>(fd));
}

int Fd(SOCKET s) {
  return static_cast<int>(static_cast<unsigned int>(s));
}

std::string SocketError(const std::string& what) {
  return what + ": Windows socket error " + std::to_string(WSAGetLastError());
}

// Windows sockets need starting once per process.
void StartSockets() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw OpenError("Windows sockets could not be started");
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
  if (r != 0) throw OpenError("cannot resolve " + host + ": error " + std::to_string(r));
}

void Prepare(SOCKET s) {
  BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
}

// Waits for `events` on the socket; >0 ready, 0 timed out, <0 failed.
int Wait(SOCKET s, short events, int timeoutMs) {
  WSAPOLLFD p{};
  p.fd = s;
  p.events = events;
  return WSAPoll(&p, 1, std::max(timeoutMs, 0));
}

}  // namespace

std::unique_ptr<TcpChannel> TcpChannel::Connect(const std::string& host, uint16_t port,
                                                int timeoutMs) {
  StartSockets();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    AddrInfo ai;
    Resolve(host, port, false, ai);
    for (addrinfo* a = ai.list; a != nullptr; a = a->ai_next) {
      const SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
      if (s == INVALID_SOCKET) continue;
      if (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0) {
        Prepare(s);
        return std::unique_ptr<TcpChannel>(new TcpChannel(Fd(s), false));
      }
      ::closesocket(s);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      throw OpenError(SocketError("cannot connect to " + host + ":" + std::to_string(port)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::unique_ptr<TcpChannel> TcpChannel::Listen(const std::string& host, uint16_t port,
                                               uint16_t& boundPort) {
  StartSockets();
  AddrInfo ai;
  Resolve(host, port, true, ai);
  for (addrinfo* a = ai.list; a != nullptr; a = a->ai_next) {
    const SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    // Windows' SO_REUSEADDR would let a second program take the same port: it is left off,
    // and the port is held by us alone.
    BOOL exclusive = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof exclusive);
    if (::bind(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0 && ::listen(s, 4) == 0) {
      sockaddr_storage bound{};
      int len = sizeof bound;
      ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &len);
      boundPort =
          ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
      return std::unique_ptr<TcpChannel>(new TcpChannel(Fd(s), true));
    }
    ::closesocket(s);
  }
  throw OpenError(SocketError("cannot listen on " + host + ":" + std::to_string(port)));
}

TcpChannel::~TcpChannel() {
  if (fd_ >= 0) ::closesocket(Sock(fd_));
  if (listenFd_ >= 0) ::closesocket(Sock(listenFd_));
}

uint64_t TcpChannel::NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool TcpChannel::Accept(int timeoutMs) {
  if (fd_ >= 0) return true;
  if (Wait(Sock(listenFd_), POLLRDNORM, timeoutMs) <= 0) return false;
  const SOCKET s = ::accept(Sock(listenFd_), nullptr, nullptr);
  if (s == INVALID_SOCKET) return false;
  Prepare(s);
  fd_ = Fd(s);
  ::closesocket(Sock(listenFd_));  // one simulator; later ones are refused by the system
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
    const int n = ::send(Sock(fd_), bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      if (Wait(Sock(fd_), POLLWRNORM, kWriteWaitMs) == 0)
        throw ProtocolError("the simulator takes no more bytes");
      continue;
    }
    throw ProtocolError(SocketError("send to the simulator failed"));
  }
}

bool TcpChannel::Fill(int timeoutMs) {
  const uint64_t deadline = NowMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
  if (!Accept(timeoutMs)) return false;
  for (;;) {
    const uint64_t now = NowMs();
    const int left = now >= deadline ? 0 : static_cast<int>(deadline - now);
    const int r = Wait(Sock(fd_), POLLRDNORM, left);
    if (r < 0) throw ProtocolError(SocketError("poll on the connection failed"));
    if (r == 0) return false;
    char chunk[512];
    const int n = ::recv(Sock(fd_), chunk, sizeof chunk, 0);
    if (n > 0) {
      buf_.assign(chunk, static_cast<std::size_t>(n));
      pos_ = 0;
      return true;
    }
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
    if (n == 0) throw ProtocolError("the simulator closed the connection");
    throw ProtocolError(SocketError("receive from the simulator failed"));
  }
}

std::optional<uint8_t> TcpChannel::Read(int timeoutMs) {
  if (pos_ >= buf_.size() && !Fill(timeoutMs)) return std::nullopt;
  return static_cast<uint8_t>(buf_[pos_++]);
}

}  // namespace brixola::kasse

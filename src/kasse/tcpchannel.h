// The emulator's channel over TCP: connected to a simulator that listens (tcp-listen:), or
// listening for a simulator that connects (tcp:), the bytes raw in both directions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "channel.h"
#include "fdchannel.h"  // OpenError

namespace brixola::kasse {

// "HOST:PORT", "[IPv6]:PORT" or, where `defaultHost` is given, "PORT" alone. False when it does
// not parse (no port, a port outside 1 to 65535, or 0 where `allowZero` is false).
bool SplitHostPort(const std::string& text, std::string& host, uint16_t& port,
                   const std::string& defaultHost = {}, bool allowZero = false);

class TcpChannel : public Channel {
 public:
  // Connects to `host`:`port`, trying again every 100 ms for up to `timeoutMs` while nobody
  // listens there yet. Throws OpenError.
  static std::unique_ptr<TcpChannel> Connect(const std::string& host, uint16_t port, int timeoutMs);
  // Listens on `host`:`port` (0: a free port, which `boundPort` receives) for one connection,
  // accepted at the first Read, Write or WaitPeer. Throws OpenError.
  static std::unique_ptr<TcpChannel> Listen(const std::string& host, uint16_t port,
                                            uint16_t& boundPort);

  ~TcpChannel() override;
  TcpChannel(const TcpChannel&) = delete;
  TcpChannel& operator=(const TcpChannel&) = delete;

  void Write(std::string_view bytes) override;
  std::optional<uint8_t> Read(int timeoutMs) override;
  uint64_t NowMs() override;
  // Listening: waits until the simulator has connected.
  bool WaitPeer(int timeoutMs) override;

 private:
  explicit TcpChannel(int fd, bool listening)
      : fd_(listening ? -1 : fd), listenFd_(listening ? fd : -1) {}
  bool Accept(int timeoutMs);  // true when connected
  bool Fill(int timeoutMs);

  int fd_;        // the connection, -1 before it is accepted
  int listenFd_;  // the listening socket, -1 when connecting
  std::string buf_;
  std::size_t pos_ = 0;
};

}  // namespace brixola::kasse

// The demo register on Windows: it listens on a free loopback port, and the simulator connects
// to it as to a serial device server ("tcp:127.0.0.1:PORT"); the register accepts at its first
// read. Nobody outside this machine can reach the loopback address.
#include "demo/demochannel.h"

#include "tcpchannel.h"

namespace brixola {

std::unique_ptr<kasse::Channel> OpenDemoChannel(std::string& device) {
  uint16_t port = 0;
  auto channel = kasse::TcpChannel::Listen("127.0.0.1", 0, port);
  device = "tcp:127.0.0.1:" + std::to_string(port);
  return channel;
}

}  // namespace brixola

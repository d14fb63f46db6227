// The emulator's channel on a POSIX file descriptor: a serial device opened raw with the line
// parameters, or the master side of a pseudo-terminal pair that the emulator creates itself.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "channel.h"

namespace brixola::kasse {

enum class Parity { None, Odd, Even };

struct LineParams {
  int baud = 9600;
  int bits = 7;  // 7 or 8
  Parity parity = Parity::Odd;
  int stop = 1;  // 1 or 2
};

// The defaults of a register type: 9600 7 odd 1 for the line protocol, 9600 8 none 2 for the
// block protocol.
LineParams DefaultLineParams(uint8_t kassenTyp);

// The device could not be opened or set up.
class OpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FdChannel : public Channel {
 public:
  // Opens a device (a serial port, one end of a pseudo-terminal pair) raw with `params`.
  static std::unique_ptr<FdChannel> OpenDevice(const std::string& path, const LineParams& params);
  // Creates a pseudo-terminal pair and keeps the master. The slave is set raw with `params`
  // and closed again, so that the simulator is its only user; the pseudo-terminal keeps these
  // settings. `slavePath` receives the device the simulator should open.
  static std::unique_ptr<FdChannel> OpenPty(const LineParams& params, std::string& slavePath);

  ~FdChannel() override;
  FdChannel(const FdChannel&) = delete;
  FdChannel& operator=(const FdChannel&) = delete;

  void Write(std::string_view bytes) override;
  std::optional<uint8_t> Read(int timeoutMs) override;
  uint64_t NowMs() override;
  // A pseudo-terminal: waits until the simulator has opened the slave.
  bool WaitPeer(int timeoutMs) override;

  int fd() const { return fd_; }

 private:
  FdChannel(int fd, bool pty) : fd_(fd), pty_(pty) {}
  bool Fill(int timeoutMs);  // true when bytes were added to buf_

  int fd_;
  bool pty_;
  bool peerSeen_ = false;  // a pseudo-terminal's slave has been open since we created it
  std::string buf_;
  std::size_t pos_ = 0;
};

}  // namespace brixola::kasse

// The register's end of a raw pseudo-terminal pair for the end-to-end tests, the soak and the
// benchmarks: the register emulator's own channel on the master, the simulator opens the slave.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "fdchannel.h"

namespace brixola::e2e {

// 8 data bits without parity, so that every byte passes unchanged; `slavePath` receives the
// device for the simulator. Throws kasse::OpenError when no pair can be created.
inline std::unique_ptr<kasse::FdChannel> OpenRegisterPty(std::string& slavePath) {
  return kasse::FdChannel::OpenPty({9600, 8, kasse::Parity::None, 1}, slavePath);
}

// The bytes that arrive until the line has been quiet for `quietMs`.
inline std::string Drain(kasse::Channel& ch, int quietMs) {
  std::string got;
  while (std::optional<uint8_t> b = ch.Read(quietMs)) got.push_back(static_cast<char>(*b));
  return got;
}

}  // namespace brixola::e2e

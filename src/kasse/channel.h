// The emulator's link to the simulator: a byte stream with a millisecond clock. The device
// channel (fdchannel.h) implements it on a serial device or a pseudo-terminal; tests use a
// scripted fake with a fake clock.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "text.h"

namespace brixola::kasse {

// The simulator broke the protocol, did not answer, or went away. what() is English; German()
// the German text written beside it (the English one where none was written).
class ProtocolError : public std::runtime_error {
 public:
  explicit ProtocolError(const std::string& english)
      : std::runtime_error(english), german_(english) {}
  explicit ProtocolError(const Text& text) : std::runtime_error(text.en), german_(text.de) {}
  const std::string& German() const { return german_; }

 private:
  std::string german_;
};

class Channel {
 public:
  virtual ~Channel() = default;

  // Writes all bytes (blocking until they are handed to the device).
  virtual void Write(std::string_view bytes) = 0;

  // The next received byte, waiting at most `timeoutMs` milliseconds (0: only what is already
  // waiting). nullopt when none came in time. Throws ProtocolError when the simulator has
  // closed the device after having opened it.
  virtual std::optional<uint8_t> Read(int timeoutMs) = 0;

  // Milliseconds of a monotonic clock.
  virtual uint64_t NowMs() = 0;

  // Waits at most `timeoutMs` until a peer holds the device open (a pseudo-terminal's other
  // end); true at once for a device that cannot tell.
  virtual bool WaitPeer(int /*timeoutMs*/) { return true; }
};

}  // namespace brixola::kasse

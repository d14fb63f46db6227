// The five port operations the protocols use, and nothing else. The Qt adapter implements
// them on a QSerialPort (real ports and pseudo-terminals); unit tests use an in-memory fake.
#pragma once

#include <cstdint>

namespace brixola {

class Port {
 public:
  virtual ~Port() = default;

  // Received bytes waiting to be read, capped at 65535. 0 when the port is not open; never
  // tries to open it and never fails.
  virtual uint16_t PortInCount() = 0;

  // Removes and returns the oldest waiting byte. On an empty buffer (or a closed port) it
  // returns 0 and changes nothing; callers check PortInCount first and never rely on this.
  virtual uint8_t PortReadByte() = 0;

  // Queues one byte for sending and returns without waiting for it to leave.
  // On a closed port the byte is dropped.
  virtual void PortWriteByte(uint8_t b) = 0;

  // Drops every received byte not yet read.
  virtual void PortDiscardIn() = 0;

  // Drops every queued byte not yet sent.
  virtual void PortDiscardOut() = 0;
};

}  // namespace brixola

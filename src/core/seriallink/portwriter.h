// What the protocol links may do to the port: write, and drop what is waiting. Reading is
// left to the poll tick, which hands each byte to the link of the register type.
#pragma once

#include <cstdint>
#include <string_view>

#include "seriallink/port.h"

namespace brixola {

class PortWriter {
 public:
  explicit PortWriter(Port& port) : port_(port) {}

  // Queues one byte; nothing waiting is dropped.
  void WriteByte(uint8_t b) { port_.PortWriteByte(b); }
  // Discards waiting input and pending output, then writes the bytes in order.
  void SendRaw(std::string_view bytes);
  // Discards pending output only, then writes the bytes in order: for a frame sent again
  // after the register's answer, whose bytes behind that answer are still to be read.
  void SendKeepingInput(std::string_view bytes);
  // Drops every received byte not yet read.
  void DiscardIn() { port_.PortDiscardIn(); }

 private:
  Port& port_;
};

}  // namespace brixola

// A Port that hands every operation to the real port and, while the trace is on, tells the
// trace each byte read (rx) and written (tx), and how many waiting bytes a discard dropped.
// Off, it costs one test of a flag per operation.
#pragma once

#include <cstdint>

#include "monitor/trace.h"
#include "seriallink/port.h"

namespace brixola::monitor {

class TracingPort final : public Port {
 public:
  TracingPort(Port& inner, Trace& trace) : inner_(inner), trace_(trace) {}

  uint16_t PortInCount() override { return inner_.PortInCount(); }
  uint8_t PortReadByte() override {
    const uint8_t b = inner_.PortReadByte();
    if (trace_.On()) trace_.Rx(b);
    return b;
  }
  void PortWriteByte(uint8_t b) override {
    inner_.PortWriteByte(b);
    if (trace_.On()) trace_.Tx(b);
  }
  void PortDiscardIn() override {
    const uint16_t waiting = trace_.On() ? inner_.PortInCount() : 0;
    inner_.PortDiscardIn();
    if (waiting > 0) trace_.InputDropped(waiting);
  }
  void PortDiscardOut() override { inner_.PortDiscardOut(); }

 private:
  Port& inner_;
  Trace& trace_;
};

}  // namespace brixola::monitor

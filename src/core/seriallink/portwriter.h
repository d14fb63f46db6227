// What the protocol links may do to the port: write, and drop what is waiting. Reading is
// left to the poll tick, which hands each byte to the link of the register type.
//
// Every write of a link is an answer to the register. While the delay fault is armed, each
// answer is held back by its milliseconds and leaves from a later poll tick (ReleaseDue);
// answers written meanwhile queue behind it, so the order on the wire stays.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "events/eventbus.h"
#include "faults/faults.h"
#include "host.h"
#include "seriallink/port.h"

namespace brixola {

class PortWriter {
 public:
  PortWriter(Port& port, FaultPolicy& faults, Host& host, EventBus& events)
      : port_(port), faults_(faults), host_(host), events_(events) {}

  // Queues one byte; nothing waiting is dropped.
  void WriteByte(uint8_t b) {
    const char c = static_cast<char>(b);
    Answer(std::string_view(&c, 1), false, false);
  }
  // Discards waiting input and pending output, then writes the bytes in order.
  void SendRaw(std::string_view bytes) { Answer(bytes, true, true); }
  // Discards pending output only, then writes the bytes in order: for a frame sent again
  // after the register's answer, whose bytes behind that answer are still to be read.
  void SendKeepingInput(std::string_view bytes) { Answer(bytes, false, true); }
  // Drops every received byte not yet read.
  void DiscardIn() { port_.PortDiscardIn(); }

  // Writes the held answers whose time has come (the host's millisecond counter).
  void ReleaseDue();
  // True while answers are held back.
  bool Holding() const { return !held_.empty(); }

 private:
  // Waiting input is dropped when the answer is decided (the link's state already follows
  // from that), pending output when the answer leaves.
  void Answer(std::string_view bytes, bool discardIn, bool discardOut);
  void Write(std::string_view bytes, bool discardOut);

  struct Held {
    uint32_t dueMs;
    std::string bytes;
    bool discardOut;
  };

  Port& port_;
  FaultPolicy& faults_;
  Host& host_;
  EventBus& events_;
  std::deque<Held> held_;
};

}  // namespace brixola

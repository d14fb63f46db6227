// The send queue (SendeBuffer): booking lines the operator queued, fetched by the register
// oldest first. The front line carries an id that stays the same for as long as it is first,
// so a sender that waited can tell whether the line it delivered is still there.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "host.h"

namespace brixola {

class SendQueue {
 public:
  explicit SendQueue(View& view) : view_(view) {}

  void Append(std::string line);
  // Removes the first line; nothing happens on an empty queue.
  void RemoveFirst();
  // Removes every line (the settings were confirmed).
  void Clear();

  bool Empty() const { return SendeBuffer.empty(); }
  const std::string& Front() const { return SendeBuffer.front(); }  // only when not empty
  // The number of lines that ever left the queue: equal ids before and after a wait mean the
  // same line is still first.
  uint64_t FrontId() const { return removed_; }
  const std::deque<std::string>& Lines() const { return SendeBuffer; }

 private:
  View& view_;
  std::deque<std::string> SendeBuffer;
  uint64_t removed_ = 0;
};

}  // namespace brixola

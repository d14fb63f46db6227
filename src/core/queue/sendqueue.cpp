// The send queue.
#include "queue/sendqueue.h"

#include <utility>

namespace brixola {

void SendQueue::Append(std::string line) {
  SendeBuffer.push_back(std::move(line));
  // Reads the stored copy, because `line` has been moved from.
  view_.QueueAppended(SendeBuffer.back());
}

void SendQueue::RemoveFirst() {
  if (SendeBuffer.empty()) return;
  SendeBuffer.pop_front();
  ++removed_;
  view_.QueueFrontRemoved();
}

void SendQueue::Clear() {
  // Must precede clear(), which zeroes the size: with three lines queued, id 4 becomes 7.
  removed_ += SendeBuffer.size();
  SendeBuffer.clear();
  view_.QueueCleared();
}

}  // namespace brixola

// The send queue.
#include "queue/sendqueue.h"

#include <utility>

namespace brixola {

void SendQueue::Append(std::string line) {
  sendeBuffer_.push_back(std::move(line));
  host_.QueueAppended(sendeBuffer_.back());
}

void SendQueue::RemoveFirst() {
  if (sendeBuffer_.empty()) return;
  sendeBuffer_.pop_front();
  ++removed_;
  host_.QueueFrontRemoved();
}

void SendQueue::Clear() {
  removed_ += sendeBuffer_.size();
  sendeBuffer_.clear();
  host_.QueueCleared();
}

}  // namespace brixola

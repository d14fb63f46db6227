#include "events/eventbus.h"

#include <chrono>
#include <utility>

namespace brixola {

uint64_t SteadyMicros() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

EventBus::EventBus() : clock_(SteadyMicros) {}

EventBus::Subscription EventBus::Subscribe(Handler handler) {
  handlers_.push_back(std::move(handler));
  return handlers_.size() - 1;
}

void EventBus::Unsubscribe(Subscription id) {
  if (id < handlers_.size()) handlers_[id] = nullptr;
}

void EventBus::Emit(Event event) {
  event.t = clock_();
  // By index: a handler may subscribe (the vector grows; the new one is called too).
  for (std::size_t i = 0; i < handlers_.size(); ++i) {
    if (handlers_[i]) {
      const Handler h = handlers_[i];  // a copy survives an unsubscribe during the call
      h(event);
    }
  }
}

}  // namespace brixola

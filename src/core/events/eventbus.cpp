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
  slots_.push_back(Slot{std::move(handler), true});
  return slots_.size() - 1;
}

void EventBus::Unsubscribe(Subscription id) {
  if (id < slots_.size()) slots_[id].active = false;
}

void EventBus::Emit(Event event) {
  event.t = clock_();
  // By index: a handler may subscribe (the new one is called too).
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].active) slots_[i].handler(event);
  }
}

}  // namespace brixola

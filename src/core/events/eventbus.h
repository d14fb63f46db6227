// The one sink of events, owned by the core: the links emit into it, and every consumer (the
// log, the counters, the monitor, the front ends, judges of the register's behaviour)
// subscribes to it. Events reach the subscribers in the order they subscribed, each event
// completely before the next; a subscriber may emit (the new event follows at once, depth
// first) and may subscribe or unsubscribe while being called.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "events/event.h"

namespace brixola {

class EventBus {
 public:
  using Handler = std::function<void(const Event&)>;
  using Clock = std::function<uint64_t()>;  // monotonic microseconds
  using Subscription = std::size_t;

  EventBus();
  EventBus(const EventBus&) = delete;
  EventBus& operator=(const EventBus&) = delete;

  // Adds a consumer; the id unsubscribes it.
  Subscription Subscribe(Handler handler);
  void Unsubscribe(Subscription id);

  // Stamps the event with the clock's time and hands it to every consumer.
  void Emit(Event event);

  // The clock that stamps events; the default is std::chrono::steady_clock.
  void SetClock(Clock clock) { clock_ = std::move(clock); }
  uint64_t Now() const { return clock_(); }

 private:
  Clock clock_;
  std::vector<Handler> handlers_;  // an empty handler is an unsubscribed slot
};

// Microseconds of std::chrono::steady_clock.
uint64_t SteadyMicros();

}  // namespace brixola

// The one sink of events, owned by the core: the links emit into it, and every consumer (the
// log, the counters, the monitor, the front ends, judges of the register's behaviour)
// subscribes to it. Events reach the subscribers in the order they subscribed, each event
// completely before the next; a subscriber may emit (the new event follows at once, depth
// first) and may subscribe or unsubscribe while being called.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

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
  struct Slot {
    Handler handler;
    bool active = true;  // false once unsubscribed; the slot stays, its handler may be running
  };
  std::deque<Slot> slots_;  // a deque: subscribing during a call moves no running handler
};

// A subscription that ends with its owner: the handler is called until this is destroyed or
// reset. Movable, not copyable; the bus must outlive it.
class ScopedSubscription {
 public:
  ScopedSubscription() = default;
  ScopedSubscription(EventBus& bus, EventBus::Handler handler)
      : bus_(&bus), id_(bus.Subscribe(std::move(handler))) {}
  ScopedSubscription(ScopedSubscription&& other) noexcept
      : bus_(std::exchange(other.bus_, nullptr)), id_(other.id_) {}
  ScopedSubscription& operator=(ScopedSubscription&& other) noexcept {
    if (this != &other) {
      Reset();
      bus_ = std::exchange(other.bus_, nullptr);
      id_ = other.id_;
    }
    return *this;
  }
  ScopedSubscription(const ScopedSubscription&) = delete;
  ScopedSubscription& operator=(const ScopedSubscription&) = delete;
  ~ScopedSubscription() { Reset(); }
  // Ends the subscription now.
  void Reset() {
    if (bus_ != nullptr) bus_->Unsubscribe(id_);
    bus_ = nullptr;
  }

 private:
  EventBus* bus_ = nullptr;
  EventBus::Subscription id_ = 0;
};

// Microseconds of std::chrono::steady_clock.
uint64_t SteadyMicros();

}  // namespace brixola

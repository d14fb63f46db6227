// Millisecond timeout slots.
#include "support/rtimer.h"

#include <utility>

namespace brixola {

TimeoutSlots::TimeoutSlots(std::function<uint32_t()> tickCount)
    : tickCount_(std::move(tickCount)) {}

void TimeoutSlots::StartTimer(uint8_t slot, int32_t duration) {
  if (slot >= kSlots) return;
  slots_[slot] = Slot{duration, tickCount_()};
}

bool TimeoutSlots::TimerExpired(uint8_t slot) const {
  if (slot >= kSlots) return true;
  // Modular difference read as signed: a wrap of the counter between arming and testing does
  // not disturb the result.
  auto elapsed = static_cast<int32_t>(tickCount_() - slots_[slot].start);
  return elapsed > slots_[slot].duration;
}

}  // namespace brixola

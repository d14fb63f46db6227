// Millisecond timeout slots on a 32-bit tick counter. The counter is injected, so tests can
// run it forward and wrap it; the program feeds it from a monotonic clock truncated to 32 bits.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace brixola {

class TimeoutSlots {
 public:
  static constexpr uint8_t kSlots = 21;  // slots 0..20

  explicit TimeoutSlots(std::function<uint32_t()> tickCount);

  // Arms `slot` with `duration` ms from now. A slot number above 20 is ignored.
  void StartTimer(uint8_t slot, int32_t duration);

  // True once more than the slot's duration has elapsed since it was armed (modular
  // elapsed time read as signed 32 bits, strictly greater). A slot above 20 reports true,
  // so that no wait can hang on it.
  bool TimerExpired(uint8_t slot) const;

 private:
  struct Slot {
    int32_t duration = 0;
    uint32_t start = 0;
  };
  std::function<uint32_t()> tickCount_;
  std::array<Slot, kSlots> slots_{};
};

}  // namespace brixola

// A fixed byte buffer addressed the way the wire protocols address it: by 1-based position.
// Positions outside 1..N read as 0 and are never written; a debug build asserts on them.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brixola {

template <std::size_t N>
class PositionBuffer {
 public:
  static constexpr std::size_t kSize = N;

  uint8_t Get(std::size_t pos) const {
    assert(pos >= 1 && pos <= N);
    return (pos >= 1 && pos <= N) ? bytes_[pos - 1] : 0;
  }
  void Set(std::size_t pos, uint8_t value) {
    assert(pos >= 1 && pos <= N);
    if (pos >= 1 && pos <= N) bytes_[pos - 1] = value;
  }
  static constexpr bool InRange(std::size_t pos) { return pos >= 1 && pos <= N; }
  // All N bytes, position 1 first: for the pure frame functions.
  std::string_view View() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }

 private:
  std::array<uint8_t, N> bytes_{};
};

}  // namespace brixola

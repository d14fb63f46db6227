// The fields of the block layouts: packed BCD numbers (two decimal digits a byte, the lowest
// digit pair first) at fixed 1-based positions of a block's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brixola::frames {

// A BCD number of `count` bytes from position `first`.
struct BcdField {
  std::size_t first, count;
};

// Request blocks.
inline constexpr std::size_t kJobCodePos = 7;       // 2 booking, 3 short, 4 posting, 5 table
inline constexpr std::size_t kRequestTagPos = 8;    // copied back by every reply
inline constexpr BcdField kPostingWaiter{14, 1};    // job 4
inline constexpr BcdField kPostingQuantity{16, 2};  // job 4; a cancellation as 10000 - quantity
inline constexpr BcdField kPostingPlu{18, 3};       // job 4
inline constexpr BcdField kTableWaiter{16, 1};      // job 5
inline constexpr BcdField kTableNumber{17, 2};      // job 5
inline constexpr std::size_t kTableOccupyPos = 20;  // job 5: not 0 occupies, 0 frees
// The booking reply.
inline constexpr BcdField kBookingTable{19, 3};
inline constexpr BcdField kBookingWaiter{22, 1};  // the waiter's hundreds digit is not sent
inline constexpr BcdField kBookingQuantity{24, 2};
inline constexpr BcdField kBookingPlu{26, 3};

// Two decimal digits (value modulo 100) as one BCD byte.
constexpr uint8_t ToBcd(uint32_t value) {
  return static_cast<uint8_t>((value % 100 / 10) << 4 | value % 10);
}

// High nibble times 10 plus low nibble; nibbles above 9 count as they are.
constexpr uint32_t FromBcd(uint8_t b) {
  return static_cast<uint32_t>(b >> 4) * 10 + (b & 0xF);
}

// The byte at 1-based position `pos`; 0 beyond the data's end.
constexpr uint8_t ByteAt(std::string_view data, std::size_t pos) {
  return pos >= 1 && pos <= data.size() ? static_cast<uint8_t>(data[pos - 1]) : 0;
}

// The number in `field`; bytes beyond the data's end read as 0.
constexpr uint32_t GetBcd(std::string_view data, BcdField field) {
  uint32_t value = 0;
  for (std::size_t i = field.count; i > 0; --i)
    value = value * 100 + FromBcd(ByteAt(data, field.first + i - 1));
  return value;
}

// Writes `value` (its lowest 2 * count digits) into `field`, growing the data with zero bytes
// where it is too short.
inline void PutBcd(std::string& data, BcdField field, uint32_t value) {
  if (data.size() < field.first + field.count - 1) data.resize(field.first + field.count - 1, '\0');
  for (std::size_t i = 0; i < field.count; ++i, value /= 100)
    data[field.first + i - 1] = static_cast<char>(ToBcd(value));
}

}  // namespace brixola::frames

// What the monitor counts on the wire and on the links, with a name for each counter as the
// console's "stats" prints it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace brixola::monitor {

enum class Counter : uint8_t {
  PollsAnswered,    // ENQ answered with ACK
  TelegramsGood,    // received with a good LRC
  TelegramsBadLrc,  // received with a wrong LRC
  RepliesSent,      // reply telegrams and reply blocks other than bookings, first attempts
  BookingsSent,     // bookings handed to the register, first attempts
  AcksReceived,
  NaksReceived,
  Resends,             // a telegram or block sent again after NAK or silence
  Timeouts,            // the telegram sender waited in vain
  BlocksGood,          // request blocks received with a good check
  BlocksBadCheck,      // request blocks refused for their check or length
  BlocksSent,          // reply blocks, first attempts
  ExchangesAbandoned,  // a block exchange ran out of time
  StrayBytes,
  PortLosses,
  // Faults injected on purpose, in the order of brixola::Fault.
  FaultsNak,
  FaultsSilent,
  FaultsOffline,
  FaultsDelay,
  FaultsBadLrc,
  FaultsBadCheck,
};
inline constexpr std::size_t kCounterCount = static_cast<std::size_t>(Counter::FaultsBadCheck) + 1;

// "polls_answered", "telegrams_good", ...
std::string_view CounterName(Counter c);

class Counters {
 public:
  void Add(Counter c, uint64_t n = 1) { values_[static_cast<std::size_t>(c)] += n; }
  uint64_t Get(Counter c) const { return values_[static_cast<std::size_t>(c)]; }
  void Reset() { values_.fill(0); }

 private:
  std::array<uint64_t, kCounterCount> values_{};
};

}  // namespace brixola::monitor

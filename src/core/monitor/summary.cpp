#include "monitor/summary.h"

#include <chrono>

namespace brixola::monitor {

std::string LineSettings(const TKonfig& konfig) {
  static constexpr char kParity[] = "NOE";
  std::string s = std::to_string(konfig.Baudrate) + ' ' + std::to_string(konfig.DatenBits);
  s += konfig.Paritaet < 3 ? kParity[konfig.Paritaet] : '?';
  s += konfig.StoppBits == 2 ? '2' : '1';
  return s;
}

std::string StatsText(const Counters& counters) {
  std::string out;
  for (std::size_t i = 0; i < kCounterCount; ++i) {
    const auto c = static_cast<Counter>(i);
    out += CounterName(c);
    out += ' ';
    out += std::to_string(counters.Get(c));
    out += '\n';
  }
  out += ".\n";
  return out;
}

uint64_t SteadyMicros() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

int64_t WallMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace brixola::monitor

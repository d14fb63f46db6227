// Short texts about the link for the front ends: the line settings as serial tools write
// them, the counters as the console's "stats" prints them, and the clocks the trace runs on.
#pragma once

#include <cstdint>
#include <string>

#include "monitor/counters.h"
#include "settings/globdef.h"

namespace brixola::monitor {

// "9600 7O1": baud rate, data bits, parity (N, O, E), stop bits ("1,5" opens with 1).
std::string LineSettings(const TKonfig& konfig);

// One line "name value" per counter, in the order of Counter, then a line ".".
std::string StatsText(const Counters& counters);

// A monotonic clock in microseconds and the wall clock in milliseconds since 1970.
uint64_t SteadyMicros();
int64_t WallMillis();

}  // namespace brixola::monitor

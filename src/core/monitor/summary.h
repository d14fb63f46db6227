// Short texts about the link for the front ends: the line settings as serial tools write
// them, the counters as the console's "stats" prints them, and the clocks the trace runs on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The offset of the local time from UTC at wall-clock time `wallMs`, in minutes (60 for a
// winter's day in Berlin).
int LocalUtcOffsetMinutes(int64_t wallMs);

// A wall-clock time as ISO 8601 in local time, with milliseconds and the offset from UTC:
// "2026-12-16T17:03:12.345+01:00", so that a trace lines up with the register's own log.
struct WallTime {
  int64_t ms = 0;         // milliseconds since 1970 (UTC)
  int offsetMinutes = 0;  // of the local time from UTC

  friend bool operator==(const WallTime&, const WallTime&) = default;
};
std::string IsoWallTime(WallTime wall);
// Reads exactly what IsoWallTime writes (years 0000 to 9999, offsets up to 23:59); nothing
// for anything else.
std::optional<WallTime> ParseIsoWallTime(std::string_view text);

}  // namespace brixola::monitor

/*
 * Formats line settings, counters and wall-clock times, and reads the two clocks. The monotonic
 * clock serves for measuring intervals, the wall clock for showing dates. For a printed time,
 * WallMillis gives the moment, LocalUtcOffsetMinutes the offset valid at that moment, and
 * IsoWallTime joins the two; ParseIsoWallTime takes the text apart again into the same pair.
 * Nothing is kept between calls.
 */
#include "monitor/summary.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace brixola::monitor {

std::string LineSettings(const TKonfig& konfig) {
  static constexpr char kParity[] = "NOE";
  std::string s = std::to_string(konfig.Baudrate) + ' ' + std::to_string(konfig.DatenBits);
  // The bound keeps the index within "NOE"; a parity code from 3 up shows as '?'.
  s += konfig.Paritaet < 3 ? kParity[konfig.Paritaet] : '?';
  s += konfig.StoppBits == 2 ? '2' : '1';
  return s;
}

std::string StatsText(const Counters& counters) {
  std::string out;
  // Relies on the Counter values running from 0 without gaps.
  for (std::size_t i = 0; i < kCounterCount; ++i) {
    const auto c = static_cast<Counter>(i);
    out += CounterName(c);
    out += ' ';
    out += std::to_string(counters.Get(c));
    out += '\n';
  }
  // The lone dot tells a reader of the console output that the list is complete.
  out += ".\n";
  return out;
}

uint64_t SteadyMicros() {
  // The epoch of this clock is arbitrary, so only differences between two readings mean anything.
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

int64_t WallMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

constexpr int64_t kMsPerMinute = 60'000;
constexpr int64_t kMsPerDay = 86'400'000;

// Seconds since 1970 of the calendar time a std::tm holds, read as if it were UTC.
int64_t CivilSeconds(const std::tm& tm) {
  // std::tm counts years from 1900 and months from 0.
  const sys_days date{year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
                      day{static_cast<unsigned>(tm.tm_mday)}};
  return int64_t{date.time_since_epoch().count()} * 86'400 + tm.tm_hour * 3600 + tm.tm_min * 60 +
         tm.tm_sec;
}

}  // namespace

int LocalUtcOffsetMinutes(int64_t wallMs) {
  // Rounds down before 1970 as well: -1 ms belongs to second -1, where plain division would give
  // 0.
  const auto seconds =
      static_cast<std::time_t>(wallMs >= 0 ? wallMs / 1000 : (wallMs - 999) / 1000);
  std::tm local{}, utc{};
#ifdef _WIN32
  // The Windows functions take their arguments in the opposite order and return an error code. If
  // either conversion fails, the offset is 0.
  if (localtime_s(&local, &seconds) != 0 || gmtime_s(&utc, &seconds) != 0) return 0;
#else
  if (localtime_r(&seconds, &local) == nullptr || gmtime_r(&seconds, &utc) == nullptr) return 0;
#endif
  // Both calendar times are read as UTC, so their difference is the offset: 17:03 local against
  // 16:03 UTC gives 60. The date is included, so the result also holds when the two lie on
  // different days.
  return static_cast<int>((CivilSeconds(local) - CivilSeconds(utc)) / 60);
}

std::string IsoWallTime(WallTime wall) {
  const int64_t local = wall.ms + int64_t{wall.offsetMinutes} * kMsPerMinute;
  // Rounds down to the day, so that ofDay is never negative: -1 ms gives day -1 and 86399999,
  // printed as 1969-12-31T23:59:59.999.
  const int64_t dayCount = local >= 0 ? local / kMsPerDay : (local - kMsPerDay + 1) / kMsPerDay;
  const int64_t ofDay = local - dayCount * kMsPerDay;
  const year_month_day date{sys_days{days{dayCount}}};
  // The sign is printed on its own, so hours and minutes come from the absolute value: -90 becomes
  // "-01:30".
  const int offset = wall.offsetMinutes < 0 ? -wall.offsetMinutes : wall.offsetMinutes;
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03d%c%02d:%02d",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(ofDay / 3'600'000),
                static_cast<int>(ofDay / 60'000 % 60), static_cast<int>(ofDay / 1000 % 60),
                static_cast<int>(ofDay % 1000), wall.offsetMinutes < 0 ? '-' : '+', offset / 60,
                offset % 60);
  return text;
}

std::optional<WallTime> ParseIsoWallTime(std::string_view text) {
  // "YYYY-MM-DDTHH:MM:SS.mmm+HH:MM": digits where the pattern has 9, the rest as it stands.
  constexpr std::string_view kPattern = "9999-99-99T99:99:99.999+99:99";
  if (text.size() != kPattern.size()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i], want = kPattern[i];
    const bool digit = c >= '0' && c <= '9';
    // A '+' in the pattern admits either sign. Once the loop is through, number() can take its
    // characters as digits without checking.
    if (want == '9' ? !digit : want == '+' ? c != '+' && c != '-' : c != want) return std::nullopt;
  }
  const auto number = [&](std::size_t at, std::size_t len) {
    int n = 0;
    for (std::size_t i = at; i < at + len; ++i) n = n * 10 + (text[i] - '0');
    return n;
  };
  const year_month_day date{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                            day{static_cast<unsigned>(number(8, 2))}};
  const int hours = number(11, 2), minutes = number(14, 2), seconds = number(17, 2);
  const int offHours = number(24, 2), offMinutes = number(27, 2);
  // date.ok() refuses days the month does not have, such as February 30; it must hold before the
  // conversion to sys_days below.
  if (!date.ok() || hours > 23 || minutes > 59 || seconds > 59 || offHours > 23 || offMinutes > 59)
    return std::nullopt;
  WallTime wall;
  // The sign covers hours and minutes together: "-01:30" is -90, not -30.
  wall.offsetMinutes = (offHours * 60 + offMinutes) * (text[23] == '-' ? -1 : 1);
  const int64_t local = int64_t{sys_days{date}.time_since_epoch().count()} * kMsPerDay +
                        int64_t{hours} * 3'600'000 + int64_t{minutes} * kMsPerMinute +
                        int64_t{seconds} * 1000 + number(20, 3);
  // The text holds local time, so the offset is taken off again: 17:03 at +01:00 is 16:03 UTC.
  wall.ms = local - int64_t{wall.offsetMinutes} * kMsPerMinute;
  return wall;
}

}  // namespace brixola::monitor

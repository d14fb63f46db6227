// A time zone set for the process for the length of a scope (the TZ variable, read again by the
// C library), and put back as it was at its end.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace brixola::test {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) saved_ = old;
    Set(zone);
  }
  ~ScopedTimeZone() { Set(had_ ? saved_.c_str() : nullptr); }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  // Another zone within the same scope.
  void Set(const char* zone) {
#ifdef _WIN32
    // The Windows C library empties a variable set to "" and reads TZ at _tzset.
    _putenv_s("TZ", zone != nullptr ? zone : "");
    _tzset();
#else
    if (zone != nullptr)
      setenv("TZ", zone, 1);
    else
      unsetenv("TZ");
    tzset();
#endif
  }

 private:
  bool had_ = false;
  std::string saved_;
};

}  // namespace brixola::test

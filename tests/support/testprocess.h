// Facts about the test's own process that the file tests need, on every platform.
#pragma once

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace brixola::test {

inline long ProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<long>(getpid());
#endif
}

// Root opens any file for writing, whatever its permissions say; Windows has no such user.
inline bool RunsAsRoot() {
#ifdef _WIN32
  return false;
#else
  return geteuid() == 0;
#endif
}

}  // namespace brixola::test

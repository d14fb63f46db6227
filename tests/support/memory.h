#pragma once
// The resident memory of a process, as the kernel counts it page by page.
//
// VmRSS in /proc/PID/status is read from per-CPU counters that the kernel folds in only now and
// then: on a machine with many cores it can be off by tens of MiB either way, so the largest of
// many readings overstates the growth. smaps_rollup walks the page tables and is exact.

#include <fstream>
#include <string>

namespace brixola::test {

// Resident memory of process `pid` ("self" for this one) in KiB, -1 when it cannot be read.
inline long ResidentKiB(const std::string& pid = "self") {
  std::ifstream rollup("/proc/" + pid + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    if (line.rfind("Rss:", 0) == 0) return std::stol(line.substr(4));
  }
  std::ifstream status("/proc/" + pid + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace brixola::test

// What the link benchmark needs around the simulator: a child process with its stdin and a
// captured stdout, the process figures from /proc (processor time, resident memory), the
// register's end of a pseudo-terminal pair (both shared with the end-to-end tests), and the
// median and 99th percentile of samples.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "childprocess.h"
#include "register_pty.h"

namespace brixola::bench {

using Clock = std::chrono::steady_clock;

inline double MicrosBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

inline void SleepMs(double ms) {
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

// A failed step of a benchmark case: the case ends with this text.
class BenchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- samples -----------------------------------------------------------------------------

struct Summary {
  std::size_t n = 0;
  double p50 = 0, p99 = 0, max = 0;
};

// Nearest-rank percentiles.
inline Summary Summarize(std::vector<double> v) {
  Summary s;
  s.n = v.size();
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  auto rank = [&](double p) {
    auto r = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(r, 1, v.size()) - 1];
  };
  s.p50 = rank(0.50);
  s.p99 = rank(0.99);
  s.max = v.back();
  return s;
}

// One row of the window benchmarks' tables: the figure, its median and 99th percentile of
// samples in microseconds, the number of samples, the goal on p99 in ms (0: none).
inline void PrintLatencyRow(const char* what, const std::vector<double>& us, double goalMs) {
  Summary s = Summarize(us);
  char goal[32] = "";
  if (goalMs > 0) std::snprintf(goal, sizeof goal, "p99 <= %g ms", goalMs);
  std::printf("| %-48s | %8.3f ms | %8.3f ms | %4zu | %-14s | %-6s |\n", what, s.p50 / 1000,
              s.p99 / 1000, s.n, goal,
              goalMs <= 0 ? "" : (s.p99 / 1000 <= goalMs ? "met" : "MISSED"));
}

// ---- a child process -----------------------------------------------------------------------

// The end-to-end tests' child process (stdin a pipe, stdout gathered, here stderr into
// `errFile`) with the benchmark's manners: a failed start or a closed stdin ends the case,
// the process figures come from /proc, and it is asked to end (SIGTERM) before it is killed.
class Child : public e2e::Process {
 public:
  Child(const std::vector<std::string>& argv, const std::string& cwd,
        const std::vector<std::string>& env, const std::string& errFile = "/dev/null")
      : Process(argv, cwd, env, errFile) {
    if (Pid() < 0) throw BenchError("fork failed");
  }
  ~Child() {
    CloseStdin();
    if (Running()) {
      Signal(SIGTERM);
      WaitExit(5000);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Write(std::string_view bytes) {
    if (!Process::Write(bytes)) throw BenchError("the program's stdin is closed");
  }

  // The processor time of the whole process (all its threads), in seconds: the scheduler's
  // own count in nanoseconds where the system keeps it (/proc/PID/task/TID/schedstat), else
  // utime + stime, which come in clock ticks of 10 ms, too coarse for a process that uses
  // 150 ms in a slice of 5 s.
  double CpuSeconds() const {
    const std::string tasks = "/proc/" + std::to_string(Pid()) + "/task";
    std::error_code ec;
    double ns = 0;
    bool counted = false;
    for (const auto& t : std::filesystem::directory_iterator(tasks, ec)) {
      std::ifstream f(t.path() / "schedstat");
      double onCpu = 0;
      if (f >> onCpu) {
        ns += onCpu;
        counted = true;
      }
    }
    if (!ec && counted) return ns / 1e9;
    return TickCpuSeconds();
  }
  // utime + stime, in clock ticks.
  double TickCpuSeconds() const {
    std::ifstream f("/proc/" + std::to_string(Pid()) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::size_t close = all.rfind(')');
    if (close == std::string::npos) throw BenchError("cannot read /proc/<pid>/stat");
    std::istringstream rest(all.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string w; rest >> w;) fields.push_back(w);
    // Field 3 (state) is fields[0]; utime is field 14, stime field 15.
    if (fields.size() < 13) throw BenchError("short /proc/<pid>/stat");
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
  }
  // VmRSS in KiB.
  long RssKb() const {
    const long kb = Process::RssKb();
    if (kb < 0) throw BenchError("no VmRSS in /proc/<pid>/status");
    return kb;
  }
};

// The processor use of a process over `seconds`, in percent of one core.
inline double CpuPercent(const Child& child, double seconds) {
  const double c0 = child.CpuSeconds();
  const auto t0 = Clock::now();
  SleepMs(seconds * 1000.0);
  const double c1 = child.CpuSeconds();
  const double wall = MicrosBetween(t0, Clock::now()) / 1e6;
  return 100.0 * (c1 - c0) / wall;
}

// ---- the register's end of a pseudo-terminal pair -----------------------------------------

// The master end, raw, as the end-to-end tests open it (a kasse::FdChannel). Reads throw
// kasse::ProtocolError when the simulator has closed the slave after having opened it.
using e2e::Drain;
using e2e::OpenRegisterPty;

// A fresh working directory, removed with its files.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/brixola-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) throw BenchError("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace brixola::bench

// What the link benchmark needs around the simulator: a child process with its stdin and a
// captured stdout, the process figures from /proc (processor time, resident memory), the
// register's end of a pseudo-terminal pair, and the median and 99th percentile of samples.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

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

// ---- a child process -----------------------------------------------------------------------

// Runs a program in `cwd` with the environment plus `env`; its stdin is a pipe, its stdout is
// gathered by a reader thread, its stderr goes to `errFile` (or is dropped).
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& cwd,
        const std::vector<std::string>& env, const std::string& errFile = "/dev/null") {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      throw BenchError("pipe failed");
    }
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    std::vector<char*> cargv, cenv;
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const std::string& e : envStrings) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) throw BenchError("fork failed");
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (err >= 0) ::dup2(err, 2);
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::execve(cargv[0], cargv.data(), cenv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    reader_ = std::thread([this, fd = out[0]] { ReadLoop(fd); });
  }

  ~Child() {
    if (stdin_ >= 0) ::close(stdin_);
    if (!exited_) {
      ::kill(pid_, SIGTERM);
      if (!WaitExit(5000)) {
        ::kill(pid_, SIGKILL);
        WaitExit(5000);
      }
    }
    if (reader_.joinable()) reader_.join();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }

  void Write(std::string_view bytes) {
    std::size_t done = 0;
    while (stdin_ >= 0 && done < bytes.size()) {
      ssize_t n = ::write(stdin_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) throw BenchError("the program's stdin is closed");
      done += static_cast<std::size_t>(n);
    }
  }

  std::size_t OutSize() {
    std::lock_guard<std::mutex> lock(mu_);
    return out_.size();
  }
  std::string Out() {
    std::lock_guard<std::mutex> lock(mu_);
    return out_;
  }
  // Waits until stdout from `from` on holds `needle`; the position after it, or nothing.
  std::optional<std::size_t> WaitOut(const std::string& needle, std::size_t from, int ms) {
    std::unique_lock<std::mutex> lock(mu_);
    std::optional<std::size_t> at;
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      std::size_t p = out_.find(needle, std::min(from, out_.size()));
      if (p != std::string::npos) at = p + needle.size();
      return at.has_value() || eof_;
    });
    return at;
  }

  bool WaitExit(int ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!exited_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        break;
      }
      if (Clock::now() >= deadline) return false;
      SleepMs(5);
    }
    return true;
  }
  bool Running() {
    if (exited_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) exited_ = true;
    return !exited_;
  }

  // utime + stime of the whole process (all its threads), in seconds.
  double CpuSeconds() const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/stat");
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
    std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(f, line);) {
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    throw BenchError("no VmRSS in /proc/<pid>/status");
  }

 private:
  void ReadLoop(int fd) {
    char chunk[8192];
    for (;;) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      std::lock_guard<std::mutex> lock(mu_);
      if (n <= 0) {
        eof_ = true;
        cv_.notify_all();
        break;
      }
      out_.append(chunk, static_cast<std::size_t>(n));
      cv_.notify_all();
    }
    ::close(fd);
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  bool exited_ = false;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string out_;
  bool eof_ = false;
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

// The master end, raw. The benchmark also keeps the slave open (without reading it), so the
// master neither hangs up before the simulator has opened the slave nor after it closed it.
class PtyMaster {
 public:
  PtyMaster() {
    fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0 || ::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0) {
      throw BenchError("cannot create a pseudo-terminal pair");
    }
    const char* name = ::ptsname(fd_);
    if (name == nullptr) throw BenchError("ptsname failed");
    slave_ = name;
    termios tio{};
    ::tcgetattr(fd_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd_, TCSANOW, &tio);
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    slaveFd_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~PtyMaster() {
    if (slaveFd_ >= 0) ::close(slaveFd_);
    if (fd_ >= 0) ::close(fd_);
  }
  PtyMaster(const PtyMaster&) = delete;
  PtyMaster& operator=(const PtyMaster&) = delete;

  const std::string& SlavePath() const { return slave_; }

  void Write(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        throw BenchError("write to the pseudo-terminal failed");
      } else {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 100);
      }
    }
  }

  // The next byte from the simulator, waiting at most `ms` milliseconds.
  std::optional<uint8_t> Read(int ms) {
    if (pos_ < buf_.size()) return static_cast<uint8_t>(buf_[pos_++]);
    buf_.clear();
    pos_ = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      char chunk[4096];
      ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n > 0) {
        buf_.assign(chunk, static_cast<std::size_t>(n));
        return static_cast<uint8_t>(buf_[pos_++]);
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) throw BenchError("pseudo-terminal closed");
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() < 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    }
  }

  // Drops whatever arrives until the line has been quiet for `quietMs`.
  std::size_t Drain(int quietMs) {
    std::size_t n = 0;
    while (Read(quietMs)) ++n;
    return n;
  }

 private:
  int fd_ = -1;
  int slaveFd_ = -1;
  std::string slave_;
  std::string buf_;
  std::size_t pos_ = 0;
};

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

// The soak test's register and simulator: brixola-headless as a child process (stdin for the
// operator's commands, stdout gathered, its pid for /proc), and the register's end of a raw
// pseudo-terminal pair with the line protocol's framing. Every wait has a generous deadline.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace brixola::soak {

using Clock = std::chrono::steady_clock;
inline constexpr int kAnswerMs = 10000;  // the longest wait for any answer

inline constexpr char STX = 2, ETX = 3, EOT = 4, ENQ = 5, ACK = 6, NAK = 21;

// ---- the simulator process -----------------------------------------------------------------

class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& cwd,
        const std::vector<std::string>& env) {
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
      return;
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
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::execve(cargv[0], cargv.data(), cenv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    stdin_ = in[1];
    reader_ = std::thread([this, o = out[0], e = err[0]] { ReadLoop(o, e); });
  }
  ~Child() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      WaitExit(kAnswerMs);
    }
    if (reader_.joinable()) reader_.join();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }

  bool Write(std::string_view bytes) {
    std::size_t done = 0;
    while (stdin_ >= 0 && done < bytes.size()) {
      ssize_t n = ::write(stdin_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return done == bytes.size();
  }

  std::size_t OutSize() {
    std::lock_guard<std::mutex> lock(mu_);
    return out_.size();
  }
  // stdout from `from` on.
  std::string OutFrom(std::size_t from) {
    std::lock_guard<std::mutex> lock(mu_);
    return from < out_.size() ? out_.substr(from) : std::string();
  }
  std::string Err() {
    std::lock_guard<std::mutex> lock(mu_);
    return err_;
  }
  // Waits until stdout from `from` on holds `needle`; the position of the needle.
  std::optional<std::size_t> WaitOut(const std::string& needle, std::size_t from,
                                     int ms = kAnswerMs) {
    std::unique_lock<std::mutex> lock(mu_);
    std::optional<std::size_t> at;
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      std::size_t p = out_.find(needle, std::min(from, out_.size()));
      if (p != std::string::npos) at = p;
      return at.has_value() || eof_;
    });
    return at;
  }

  std::optional<int> WaitExit(int ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!exited_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
  }

  // VmRSS in KiB, -1 when it cannot be read.
  long RssKb() const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(f, line);) {
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
  }

 private:
  void ReadLoop(int out, int err) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    int open = 2;
    while (open > 0) {
      if (::poll(fds, 2, -1) < 0) continue;
      for (pollfd& p : fds) {
        if (p.fd < 0 || p.revents == 0) continue;
        char chunk[8192];
        ssize_t n = ::read(p.fd, chunk, sizeof chunk);
        std::lock_guard<std::mutex> lock(mu_);
        if (n <= 0) {
          ::close(p.fd);
          if (p.fd == out) eof_ = true;
          p.fd = -1;
          --open;
        } else {
          (p.fd == out ? out_ : err_).append(chunk, static_cast<std::size_t>(n));
        }
        cv_.notify_all();
      }
    }
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  bool exited_ = false;
  int status_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string out_, err_;
  bool eof_ = false;
};

// ---- the register's end of the link --------------------------------------------------------

// The master end of a raw pseudo-terminal pair. The slave stays open here as well (never
// read), so the master does not hang up before the simulator opens it.
class PtyRegister {
 public:
  PtyRegister() {
    fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0 || ::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0) return;
    const char* name = ::ptsname(fd_);
    if (name == nullptr) return;
    slave_ = name;
    termios tio{};
    ::tcgetattr(fd_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd_, TCSANOW, &tio);
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    slaveFd_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~PtyRegister() {
    if (slaveFd_ >= 0) ::close(slaveFd_);
    if (fd_ >= 0) ::close(fd_);
  }
  PtyRegister(const PtyRegister&) = delete;
  PtyRegister& operator=(const PtyRegister&) = delete;

  bool ok() const { return slaveFd_ >= 0; }
  const std::string& SlavePath() const { return slave_; }

  void Write(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        return;
      } else {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 100);
      }
    }
  }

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
      if (n < 0 && errno != EAGAIN && errno != EINTR) return std::nullopt;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() < 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    }
  }

  // Bytes until the line stays quiet for `quietMs`.
  std::string Drain(int quietMs) {
    std::string got;
    while (std::optional<uint8_t> b = Read(quietMs)) got.push_back(static_cast<char>(*b));
    return got;
  }

 private:
  int fd_ = -1;
  int slaveFd_ = -1;
  std::string slave_;
  std::string buf_;
  std::size_t pos_ = 0;
};

// ---- line protocol framing -----------------------------------------------------------------

inline uint8_t Lrc(std::string_view text) {
  uint8_t lrc = ETX;
  for (char c : text) lrc ^= static_cast<uint8_t>(c);
  return lrc;
}

inline std::string Telegram(std::string_view text) {
  return std::string(1, STX) + std::string(text) + std::string(1, ETX) +
         std::string(1, static_cast<char>(Lrc(text)));
}

// The simulator's answer: "ACK", "NAK", "T:" + a telegram text, or a description of what came
// instead ("silence", "bad LRC ...", "byte xx").
inline std::string ReadAnswer(PtyRegister& pty) {
  std::optional<uint8_t> b = pty.Read(kAnswerMs);
  if (!b) return "silence";
  if (*b == ACK) return "ACK";
  if (*b == NAK) return "NAK";
  if (*b != STX) return "byte " + std::to_string(*b);
  std::string text;
  for (;;) {
    std::optional<uint8_t> c = pty.Read(kAnswerMs);
    if (!c) return "telegram cut short: " + text;
    if (*c == ETX) break;
    text.push_back(static_cast<char>(*c));
    if (text.size() > 300) return "telegram without ETX";
  }
  std::optional<uint8_t> lrc = pty.Read(kAnswerMs);
  if (!lrc || *lrc != Lrc(text)) return "bad LRC after " + text;
  return "T:" + text;
}

}  // namespace brixola::soak

// A child process for end-to-end tests, the soak and the benchmarks: the built programs run
// with pipes on stdin, stdout and stderr (or stderr into a file); a reader thread gathers their
// output, and the caller waits for what it expects with a generous deadline (never for a fixed
// time).
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "memory.h"

extern char** environ;

namespace brixola::e2e {

inline constexpr int kDeadlineMs = 20000;

class Process {
 public:
  // Starts argv[0] (a path) in `cwd` with the environment plus `env` ("NAME=value"). With an
  // `errFile`, stderr is appended to that file instead of being gathered. Pid() is -1 when the
  // process could not be started.
  Process(const std::vector<std::string>& argv, const std::string& cwd,
          const std::vector<std::string>& env = {}, const std::string& errFile = "") {
    signal(SIGPIPE, SIG_IGN);  // a child that ended must not end the test with it
    int in[2], out[2], err[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 ||
        (errFile.empty() && pipe2(err, O_CLOEXEC) != 0)) {
      std::abort();
    }
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    std::vector<char*> cargv, cenv;
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const std::string& e : envStrings) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);

    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      if (errFile.empty()) {
        dup2(err[1], 2);
      } else {
        int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) dup2(fd, 2);
      }
      if (chdir(cwd.c_str()) != 0) _exit(126);
      execve(cargv[0], cargv.data(), cenv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (err[1] >= 0) close(err[1]);
    if (pid_ < 0) {
      exited_ = true;
      close(out[0]);
      if (err[0] >= 0) close(err[0]);
      stdin_ = in[1];
      CloseStdin();
      return;
    }
    stdin_ = in[1];
    reader_ = std::thread([this, o = out[0], e = err[0]] { ReadLoop(o, e); });
  }

  ~Process() {
    CloseStdin();
    if (!exited_) {
      kill(pid_, SIGKILL);
      WaitExit(kDeadlineMs);
    }
    if (reader_.joinable()) reader_.join();
  }

  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return pid_; }

  // Writes all bytes to stdin; false when it is closed.
  bool Write(std::string_view bytes) {
    if (stdin_ < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(stdin_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  void CloseStdin() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }
  void Signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }

  std::string Out() {
    std::lock_guard<std::mutex> lock(mu_);
    return out_;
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

  // Waits until stdout from `from` on contains `needle`; its position, or nullopt (also as
  // soon as stdout has ended without it).
  std::optional<std::size_t> WaitOut(const std::string& needle, std::size_t from = 0,
                                     int ms = kDeadlineMs) {
    std::optional<std::size_t> at;
    WaitUntil(
        [&] {
          std::size_t p = out_.find(needle, std::min(from, out_.size()));
          if (p != std::string::npos) at = p;
          return at.has_value() || outEnded_;
        },
        ms);
    return at;
  }
  std::optional<std::size_t> WaitErr(const std::string& needle, int ms = kDeadlineMs) {
    std::optional<std::size_t> at;
    WaitUntil(
        [&] {
          std::size_t p = err_.find(needle);
          if (p != std::string::npos) at = p;
          return at.has_value();
        },
        ms);
    return at;
  }

  // The exit status (128 + signal for a signal), or nullopt while it still runs.
  std::optional<int> WaitExit(int ms = kDeadlineMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!exited_) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
  }
  bool Running() { return !WaitExit(0).has_value(); }

  // Resident memory in KiB, -1 when it cannot be read.
  long RssKb() const { return test::ResidentKiB(std::to_string(pid_)); }

 private:
  void WaitUntil(const std::function<bool()>& done, int ms) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, std::chrono::milliseconds(ms), done);
  }

  // `err` is -1 when stderr goes to a file.
  void ReadLoop(int out, int err) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    int open = err >= 0 ? 2 : 1;
    while (open > 0) {
      if (poll(fds, 2, -1) < 0) continue;
      for (pollfd& p : fds) {
        if (p.fd < 0 || p.revents == 0) continue;
        char chunk[4096];
        ssize_t n = ::read(p.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        std::lock_guard<std::mutex> lock(mu_);
        if (n <= 0) {
          close(p.fd);
          if (p.fd == out) outEnded_ = true;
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
  bool outEnded_ = false;
};

// A fresh working directory under the system's temporary folder, removed with its files.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/brixola-e2e-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace brixola::e2e

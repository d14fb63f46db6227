// A child process for end-to-end tests: the built programs run with pipes on stdin, stdout
// and stderr; a reader thread gathers their output, and the test waits for what it expects
// with a generous deadline (never for a fixed time).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace brixola::e2e {

inline constexpr int kDeadlineMs = 20000;

class Process {
 public:
  // Starts argv[0] (a path) in `cwd` with the environment plus `env` ("NAME=value").
  Process(const std::vector<std::string>& argv, const std::string& cwd,
          const std::vector<std::string>& env = {}) {
    signal(SIGPIPE, SIG_IGN);  // a child that ended must not end the test with it
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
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
      dup2(err[1], 2);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      execve(cargv[0], cargv.data(), cenv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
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

  void Write(const std::string& bytes) {
    if (stdin_ < 0) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(stdin_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  void CloseStdin() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }
  void Signal(int sig) { kill(pid_, sig); }

  std::string Out() {
    std::lock_guard<std::mutex> lock(mu_);
    return out_;
  }
  std::string Err() {
    std::lock_guard<std::mutex> lock(mu_);
    return err_;
  }

  // Waits until stdout from `from` on contains `needle`; its position, or nullopt.
  std::optional<std::size_t> WaitOut(const std::string& needle, std::size_t from = 0,
                                     int ms = kDeadlineMs) {
    std::optional<std::size_t> at;
    WaitUntil(
        [&] {
          std::size_t p = out_.find(needle, std::min(from, out_.size()));
          if (p != std::string::npos) at = p;
          return at.has_value();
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

 private:
  void WaitUntil(const std::function<bool()>& done, int ms) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, std::chrono::milliseconds(ms), done);
  }

  void ReadLoop(int out, int err) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    int open = 2;
    while (open > 0) {
      if (poll(fds, 2, -1) < 0) continue;
      for (pollfd& p : fds) {
        if (p.fd < 0 || p.revents == 0) continue;
        char chunk[4096];
        ssize_t n = ::read(p.fd, chunk, sizeof chunk);
        if (n <= 0) {
          close(p.fd);
          p.fd = -1;
          --open;
          continue;
        }
        std::lock_guard<std::mutex> lock(mu_);
        (p.fd == out ? out_ : err_).append(chunk, static_cast<std::size_t>(n));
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

// The emulator's program on Windows: standard input read by a thread of its own, which blocks
// in ReadFile on the input handle (a console, a pipe or a file: Windows cannot wait on all of
// them without blocking) and hands what it reads over under a mutex; a COM port as the device;
// no pseudo-terminals, and no SIGPIPE (a write to a closed socket fails with an error).
// The thread reads ahead at most kReadAhead bytes, and is left to end with the process, since a
// read of a console cannot be broken off.
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "comchannel.h"
#include "platform.h"

namespace brixola::kasse {

namespace {

constexpr std::size_t kReadAhead = 1 << 16;

}  // namespace

struct StdinReader::State {
  std::mutex mutex;
  std::condition_variable taken;
  std::string bytes;
  bool end = false;
};

StdinReader::StdinReader() : state_(std::make_shared<State>()) {
  const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  std::thread([state = state_, h] {
    for (;;) {
      char chunk[4096];
      DWORD n = 0;
      const bool ok = h != nullptr && h != INVALID_HANDLE_VALUE &&
                      ReadFile(h, chunk, sizeof chunk, &n, nullptr) && n > 0;
      std::unique_lock<std::mutex> lock(state->mutex);
      if (!ok) {
        state->end = true;
        return;
      }
      state->bytes.append(chunk, n);
      state->taken.wait(lock, [&state] { return state->bytes.size() < kReadAhead; });
    }
  }).detach();
}

StdinReader::~StdinReader() = default;

StdinReader::Result StdinReader::Take(std::string& out) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->bytes.empty()) {
    out += state_->bytes;
    state_->bytes.clear();
    state_->taken.notify_all();
    return Result::Data;
  }
  return state_->end ? Result::End : Result::Nothing;
}

void IgnoreBrokenPipe() {}

std::string PtyUnavailable() {
  return "--pty: pseudo-terminals exist only on Linux; connect with --tcp HOST:PORT, "
         "--listen [HOST:]PORT or --device COMn instead";
}

std::unique_ptr<Channel> OpenDeviceChannel(const std::string& path, const LineParams& params) {
  return ComChannel::Open(path, params);
}

std::unique_ptr<Channel> OpenPtyChannel(const LineParams& /*params*/, std::string& /*slavePath*/) {
  throw OpenError(PtyUnavailable());
}

}  // namespace brixola::kasse

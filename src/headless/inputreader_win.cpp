// Standard input on Windows: a thread of its own blocks in ReadFile on the input handle (a
// console, a pipe or a file) and posts what it reads to the event loop; a console's CR LF line
// ends reach the console as they are (a command line's CR is dropped there). The thread is left
// to end with the process, since a read of a console cannot be broken off; nothing it posts
// reaches a reader that is gone.
#include <io.h>
#include <windows.h>

#include <QMetaObject>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "inputreader.h"

namespace brixola {

struct InputReader::State {
  std::mutex mutex;
  std::condition_variable resumed;
  bool enabled = true;
  InputReader* target = nullptr;  // null once the reader is gone

  // Waits while reading is off; false once the reader is gone.
  bool WaitEnabled() {
    std::unique_lock<std::mutex> lock(mutex);
    resumed.wait(lock, [this] { return enabled || target == nullptr; });
    return target != nullptr;
  }

  void Post(const QByteArray& bytes, bool end) {
    std::lock_guard<std::mutex> lock(mutex);
    if (target == nullptr) return;
    InputReader* reader = target;
    QMetaObject::invokeMethod(
        reader,
        [reader, bytes, end] {
          if (!bytes.isEmpty()) emit reader->received(bytes);
          if (end) emit reader->ended();
        },
        Qt::QueuedConnection);
  }
};

InputReader::InputReader(int fd, QObject* parent)
    : QObject(parent), state_(std::make_shared<State>()) {
  state_->target = this;
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  std::thread([state = state_, h] {
    while (state->WaitEnabled()) {
      char chunk[4096];
      DWORD n = 0;
      if (h == INVALID_HANDLE_VALUE || !ReadFile(h, chunk, sizeof chunk, &n, nullptr) || n == 0) {
        state->Post({}, true);
        return;
      }
      state->Post(QByteArray(chunk, static_cast<qsizetype>(n)), false);
    }
  }).detach();
}

InputReader::~InputReader() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->target = nullptr;
  }
  state_->resumed.notify_all();
}

void InputReader::SetEnabled(bool on) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->enabled = on;
  }
  state_->resumed.notify_all();
}

}  // namespace brixola

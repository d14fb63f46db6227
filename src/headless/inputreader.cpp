// Standard input read on a thread of its own, which blocks in the platform's read of the
// descriptor and posts what it reads to the event loop. The loop then waits on the port and its
// own wake-up alone: every descriptor it watches besides costs each wait of the loop, and the
// loop waits once for every poll of the register. The thread is left to end with the process,
// since a blocking read cannot be broken off everywhere (a Windows console); nothing it posts
// reaches a reader that is gone.
#include "inputreader.h"

#include <QMetaObject>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace brixola {

// The thread reads one chunk ahead at most: it waits until the loop has taken the chunk it
// posted (and the lines in it have switched reading off, when too many wait), so that a
// large input piped in waits in its pipe, not in the loop's queue.
struct InputReader::State : std::enable_shared_from_this<State> {
  std::mutex mutex;
  std::condition_variable resumed;
  bool enabled = true;
  bool posted = false;            // a chunk waits for the loop
  InputReader* target = nullptr;  // null once the reader is gone

  // Waits while reading is off or a chunk waits; false once the reader is gone.
  bool WaitToRead() {
    std::unique_lock<std::mutex> lock(mutex);
    resumed.wait(lock, [this] { return (enabled && !posted) || target == nullptr; });
    return target != nullptr;
  }

  void Post(const QByteArray& bytes, bool end) {
    std::lock_guard<std::mutex> lock(mutex);
    if (target == nullptr) return;
    InputReader* reader = target;
    posted = true;
    QMetaObject::invokeMethod(
        reader,
        [reader, bytes, end, state = shared_from_this()] {
          if (!bytes.isEmpty()) emit reader->received(bytes);
          if (end) emit reader->ended();
          {
            std::lock_guard<std::mutex> taken(state->mutex);
            state->posted = false;
          }
          state->resumed.notify_all();
        },
        Qt::QueuedConnection);
  }
};

InputReader::InputReader(int fd, QObject* parent)
    : QObject(parent), state_(std::make_shared<State>()) {
  state_->target = this;
  std::thread([state = state_, fd] {
    while (state->WaitToRead()) {
      char chunk[4096];
      const long n = ReadInput(fd, chunk, sizeof chunk);
      if (n <= 0) {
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

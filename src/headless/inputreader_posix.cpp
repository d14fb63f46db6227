// Standard input on POSIX systems: the event loop watches the descriptor, and each notice
// reads once (a byte or the end is waiting, so the read does not block).
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

#include "inputreader.h"

namespace brixola {

struct InputReader::State {
  int fd;
  QSocketNotifier notifier;
  State(int f) : fd(f), notifier(f, QSocketNotifier::Read) {}
};

InputReader::InputReader(int fd, QObject* parent)
    : QObject(parent), state_(std::make_shared<State>(fd)) {
  connect(&state_->notifier, &QSocketNotifier::activated, this, [this] {
    char chunk[4096];
    const ssize_t n = ::read(state_->fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      state_->notifier.setEnabled(false);
      emit ended();
      return;
    }
    emit received(QByteArray(chunk, static_cast<qsizetype>(n)));
  });
}

InputReader::~InputReader() = default;

void InputReader::SetEnabled(bool on) {
  state_->notifier.setEnabled(on);
}

}  // namespace brixola

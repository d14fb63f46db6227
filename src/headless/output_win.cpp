// stdout and stderr of the console front end on Windows. A pipe is switched to non-blocking
// writes (PIPE_NOWAIT: a write takes what fits, or nothing); a console window and a file take
// every write. Windows tells nobody when a pipe has room again, so a short timer tries again
// while a line waits.
#include <io.h>
#include <windows.h>

#include <QTimer>

#include "output.h"

namespace brixola {

namespace {

constexpr int kRetryMs = 20;

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

void LineOutput::PrepareStream() {
  const HANDLE h = HandleOf(fd_);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return;
  if (GetFileType(h) == FILE_TYPE_PIPE) {
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
  }
}

long long LineOutput::WriteNow(const char* data, std::size_t n) {
  const HANDLE h = HandleOf(fd_);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return -1;
  DWORD written = 0;
  if (!WriteFile(h, data, static_cast<DWORD>(n), &written, nullptr)) {
    return GetLastError() == ERROR_NO_DATA ? -1 : 0;  // ERROR_NO_DATA: the reader closed the pipe
  }
  return static_cast<long long>(written);
}

void LineOutput::WatchWritable(bool on) {
  if (on && !writable_) {
    auto* timer = new QTimer;
    timer->setInterval(kRetryMs);
    writable_.reset(timer);
    connect(timer, &QTimer::timeout, this, [this] { Flush(); });
  }
  if (!writable_) return;
  auto* timer = static_cast<QTimer*>(writable_.get());
  if (on && !timer->isActive()) timer->start();
  if (!on) timer->stop();
}

}  // namespace brixola

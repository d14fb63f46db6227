// End requests on POSIX systems: SIGINT, SIGTERM and SIGHUP reach the event loop through a
// socket pair (the handler writes one byte) and a thread that waits on it and posts the request
// to the loop, so that the loop does not watch one more descriptor at each of its waits;
// SIGPIPE is ignored, a gone reader is an error of the write.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QMetaObject>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "endrequest.h"

namespace brixola {

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char b = 1;
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &b, 1);
  ::alarm(1);
}

void OnAlarm(int) {
  ::_exit(0);
}

}  // namespace

bool InstallEndRequestHandlers(std::string& why) {
  std::signal(SIGPIPE, SIG_IGN);
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
    why = std::string("socketpair: ") + std::strerror(errno);
    return false;
  }
  ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  struct sigaction alarmAction {};
  alarmAction.sa_handler = OnAlarm;
  sigemptyset(&alarmAction.sa_mask);
  sigaction(SIGALRM, &alarmAction, nullptr);
  return true;
}

void WatchEndRequests(QObject* context, const std::function<void()>& end) {
  // The context may go before the thread, which ends with the process: once it is gone,
  // nothing is posted.
  struct Watch {
    std::mutex mutex;
    QObject* context;
    std::function<void()> end;
  };
  auto watch = std::make_shared<Watch>();
  watch->context = context;
  watch->end = end;
  QObject::connect(context, &QObject::destroyed, [watch] {
    std::lock_guard<std::mutex> lock(watch->mutex);
    watch->context = nullptr;
  });
  std::thread([watch] {
    for (;;) {
      char b[16];
      const ssize_t n = ::read(signalPipe[0], b, sizeof b);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      std::lock_guard<std::mutex> lock(watch->mutex);
      if (watch->context == nullptr) return;
      QMetaObject::invokeMethod(watch->context, watch->end, Qt::QueuedConnection);
    }
  }).detach();
}

}  // namespace brixola

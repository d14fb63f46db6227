// End requests on Windows: the console's control handler runs in a thread of the system's; it
// posts the end to the event loop and gives the program a second to finish. For closing the
// window, logging off and shutting down, Windows ends the process once the handler returns, so
// the handler does not return before that second is over.
#include <windows.h>

#include <QMetaObject>
#include <QPointer>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "endrequest.h"

namespace brixola {

namespace {

std::mutex watchMutex;
QPointer<QObject> watchContext;  // read and written under watchMutex
std::function<void()> watchEnd;

BOOL WINAPI OnControl(DWORD) {
  {
    std::lock_guard<std::mutex> lock(watchMutex);
    if (watchContext) {
      QMetaObject::invokeMethod(
          watchContext.data(),
          [] {
            if (watchEnd) watchEnd();
          },
          Qt::QueuedConnection);
    }
  }
  Sleep(1000);  // the event loop ends the program in time; else it ends here
  std::_Exit(0);
}

}  // namespace

bool InstallEndRequestHandlers(std::string& why) {
  if (!SetConsoleCtrlHandler(OnControl, TRUE)) {
    why = "SetConsoleCtrlHandler: Fehler " + std::to_string(GetLastError());
    return false;
  }
  return true;
}

void WatchEndRequests(QObject* context, const std::function<void()>& end) {
  std::lock_guard<std::mutex> lock(watchMutex);
  watchContext = context;
  watchEnd = std::move(end);
}

}  // namespace brixola

// Requests from outside to end the console front end, delivered to the event loop: Ctrl+C, and
// on POSIX systems SIGTERM and SIGHUP (the terminal closed), on Windows Ctrl+Break, closing
// the console window, logging off and shutting down. The loop ends the program; should
// anything hold it up, the program ends a second later all the same. One implementation per
// platform: endrequest_posix.cpp, endrequest_win.cpp.
#pragma once

#include <QObject>
#include <functional>
#include <string>

namespace brixola {

// Installs the handlers; call before the event loop exists. False with `why` when it could not.
bool InstallEndRequestHandlers(std::string& why);

// Runs `end` in the event loop's thread at each request; `context` owns the watch.
void WatchEndRequests(QObject* context, const std::function<void()>& end);

}  // namespace brixola

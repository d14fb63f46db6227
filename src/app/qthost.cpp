// The Qt host: clock, time of day and message pump.
#include "app/qthost.h"

#include <QCoreApplication>
#include <QDateTime>
#include <chrono>

#include "ports/comport.h"

namespace brixola {

uint32_t QtHost::TickCount() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<uint32_t>(ms.count());  // truncated to 32 bits: it wraps
}

std::string QtHost::TimeOfDay() {
  // The local time is worked out once a second (each time the C library looks at the time
  // zone file again); the log lines of one second share it.
  const qint64 ms = QDateTime::currentMSecsSinceEpoch();
  const qint64 second = ms / 1000;
  if (second != timeOfDaySecond_) {
    timeOfDaySecond_ = second;
    timeOfDay_ =
        QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("hh:mm:ss")).toStdString();
  }
  return timeOfDay_;
}

void QtHost::PumpMessages() {
  port_.SendPending();  // the telegram just written leaves before the wait
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  port_.WaitForInput(1);
  if (tick_ && (!tickEnabled_ || tickEnabled_())) tick_();
  port_.SendPending();  // so do the answers of the nested tick (an ACK to a poll)
}

}  // namespace brixola

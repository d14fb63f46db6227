// The Qt side of brixola::Host: the 32-bit millisecond counter, the local time of day, the
// message pump that runs the nested poll ticks while the telegram sender waits, and the
// notifications of what the front end shows, turned into Qt signals.
#pragma once

#include <QChar>
#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "host.h"

namespace brixola {

class ComPort;

class QtHost : public QObject, public brixola::Host {
  Q_OBJECT

 public:
  explicit QtHost(ComPort& port, QObject* parent = nullptr);

  // The poll tick that PumpMessages runs after each wait, and whether it may run now (the
  // poll timer is off while the settings dialog is open).
  void SetTick(std::function<void()> tick, std::function<bool()> tickEnabled) {
    tick_ = std::move(tick);
    tickEnabled_ = std::move(tickEnabled);
  }

  // brixola::Host
  uint32_t TickCount() override;
  std::string TimeOfDay() override;
  // One pass: pending events (the port fills Qt's read buffer, the window stays responsive),
  // a wait for received bytes of at most 1 ms (no busy loop), then one complete poll tick.
  // Qt never fires a timer again while its own slot runs, so this pass is what makes the
  // nested ticks happen inside the telegram sender's wait.
  void PumpMessages() override;
  // The front end ends the program: a waiting telegram sender gives up at its next pass.
  void RequestStop() { stopRequested_ = true; }
  bool StopRequested() override { return stopRequested_; }

  void LogAppended(const std::string& line, std::size_t trimmedFront) override;
  void LogCleared() override;
  void QueueAppended(const std::string& line) override;
  void QueueFrontRemoved() override;
  void QueueCleared() override;
  void TablesChanged() override;
  void PollIndicatorChanged(char c) override;
  void KassenLabelChanged(const std::string& text) override;
  void SeatControlsChanged(bool visible) override;

 signals:
  // Core texts are UTF-8; they arrive here decoded.
  void logAppended(const QString& line, int trimmedFront);
  void logCleared();
  void queueAppended(const QString& line);
  void queueFrontRemoved();
  void queueCleared();
  void tablesChanged();
  void pollCharChanged(QChar c);
  void kassenLabelChanged(const QString& text);
  void seatControlsChanged(bool visible);

 private:
  ComPort& port_;
  qint64 timeOfDaySecond_ = -1;  // the second of the epoch timeOfDay_ shows
  std::string timeOfDay_;
  std::function<void()> tick_;
  std::function<bool()> tickEnabled_;
  bool stopRequested_ = false;
};

}  // namespace brixola

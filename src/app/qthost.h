// The Qt clock and pump behind the simulator's brixola::Host: the 32-bit millisecond counter,
// the local time of day and the message pump that runs the nested poll ticks while the
// telegram sender waits.
#pragma once

#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <string>

namespace brixola {

class ComPort;

class QtHost {
 public:
  explicit QtHost(ComPort& port) : port_(port) {}

  // The poll tick that PumpMessages runs after each wait, and whether it may run now (the
  // poll timer is off while the settings dialog is open).
  void SetTick(std::function<void()> tick, std::function<bool()> tickEnabled) {
    tick_ = std::move(tick);
    tickEnabled_ = std::move(tickEnabled);
  }

  // Milliseconds of the monotonic clock, truncated to 32 bits (it wraps).
  uint32_t TickCount();
  // The local time of day as "hh:mm:ss".
  std::string TimeOfDay();
  // One pass: pending events (the port fills Qt's read buffer, the window stays responsive),
  // a wait for received bytes of at most 1 ms (no busy loop), then one complete poll tick.
  // Qt never fires a timer again while its own slot runs, so this pass is what makes the
  // nested ticks happen inside the telegram sender's wait.
  void PumpMessages();
  // The front end ends the program: a waiting telegram sender gives up at its next pass.
  void RequestStop() { stopRequested_ = true; }
  bool StopRequested() const { return stopRequested_; }

 private:
  ComPort& port_;
  qint64 timeOfDaySecond_ = -1;  // the second of the epoch timeOfDay_ shows
  std::string timeOfDay_;
  std::function<void()> tick_;
  std::function<bool()> tickEnabled_;
  bool stopRequested_ = false;
};

}  // namespace brixola

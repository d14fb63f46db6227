// What only a front end can do for the core, in two parts: the clock and the message pump
// (tell the time, run the pump while the telegram sender waits, say when to stop), and the
// view (show what changed). Each part of the core is handed the one it uses; the window and
// the console front end implement both as a Host, unit tests a fake with a hand-driven clock
// and a scripted pump.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace brixola {

class Clock {
 public:
  virtual ~Clock() = default;

  // Milliseconds of a monotonic clock, truncated to 32 bits (it wraps).
  virtual uint32_t TickCount() = 0;

  // The local time of day as "hh:nn:ss" (hours 00..23).
  virtual std::string TimeOfDay() = 0;

  // One pass of the telegram sender's wait: let pending events run (the port fills its
  // buffer, the window stays responsive), wait for the next event or about 1 ms, then run one
  // complete poll tick unless the poll timer is switched off. Ticks nest inside this call.
  virtual void PumpMessages() = 0;

  // The program is ending (quit, a signal, the window closed): the telegram sender stops
  // waiting and sends nothing more, so the end is not held up by a register that is silent.
  virtual bool StopRequested() { return false; }
};

// Notifications of what the front end shows. The defaults do nothing.
class View {
 public:
  virtual ~View() = default;

  // The log: `line` was appended after `trimmedFront` oldest lines had been removed.
  virtual void LogAppended(const std::string& /*line*/, std::size_t /*trimmedFront*/) {}
  virtual void LogCleared() {}
  // The send queue: one line appended at the end, the first line removed, all removed.
  virtual void QueueAppended(const std::string& /*line*/) {}
  virtual void QueueFrontRemoved() {}
  virtual void QueueCleared() {}
  // The open-tables lines were rebuilt (any selection is gone).
  virtual void TablesChanged() {}
  // The poll indicator shows a new character.
  virtual void PollIndicatorChanged(char /*c*/) {}
  // The register-type label and the seat controls after a successful port open.
  virtual void KassenLabelChanged(const std::string& /*text*/) {}
  virtual void SeatControlsChanged(bool /*visible*/) {}
};

class Host : public Clock, public View {};

}  // namespace brixola

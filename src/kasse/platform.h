// What the emulator's program does differently per platform: reading the commands typed on
// standard input while the engine keeps polling, the channel behind --device and --pty, and
// broken pipes. One implementation per platform: platform_posix.cpp (poll() on the
// descriptor, a serial device or pseudo-terminal through termios), platform_win.cpp (a thread
// that reads the input handle, a COM port through the Win32 API, no pseudo-terminals).
#pragma once

#include <memory>
#include <string>

#include "channel.h"
#include "fdchannel.h"  // LineParams, OpenError

namespace brixola::kasse {

// Standard input, taken without waiting.
class StdinReader {
 public:
  enum class Result {
    Data,     // look again at once (bytes may have been appended)
    Nothing,  // nothing waiting: the caller may idle
    End,      // the input is closed; nothing comes after it
    Failed,   // the input cannot be watched
  };

  StdinReader();
  ~StdinReader();
  StdinReader(const StdinReader&) = delete;
  StdinReader& operator=(const StdinReader&) = delete;

  // Appends what is waiting on standard input to `out`.
  Result Take(std::string& out);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A write to a closed pipe or socket is an error of that write, not the end of the process.
void IgnoreBrokenPipe();

// Empty where --pty is possible, else why not (a usage error).
std::string PtyUnavailable();

// The channel on a serial device (a POSIX device path, COMn on Windows) opened raw with
// `params`. Throws OpenError.
std::unique_ptr<Channel> OpenDeviceChannel(const std::string& path, const LineParams& params);

// A pseudo-terminal pair of the emulator's own; `slavePath` receives the device the simulator
// should open. Throws OpenError (also where there are none).
std::unique_ptr<Channel> OpenPtyChannel(const LineParams& params, std::string& slavePath);

}  // namespace brixola::kasse

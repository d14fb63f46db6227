// One entry of the wire trace: a frame as the protocols see it (a control byte, a telegram,
// a block, an exchange opening, stray bytes) or an event of the port or the links, with its
// time and its meaning in the words of the program's texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "events/event.h"
#include "support/utils.h"

namespace brixola::monitor {

// Who sent it: the register (rx), the simulator (tx), or nobody on the wire (event).
enum class Dir : uint8_t { Rx, Tx, Event };

enum class FrameKind : uint8_t {
  Enq,  // a single control byte by its name
  Ack,
  Nak,
  Eot,
  Telegram,  // STX text ETX LRC
  Block,     // DLE STX data check DLE ETX
  Control,   // a sequence of control bytes (EOT '1' ENQ, DLE '0'), or a link event
  Stray,     // bytes that fit no frame
  Port,      // the port opened, lost or reopened, or waiting input thrown away
};

// The verdict of a check the frame carries (LRC, block check); None where none applies.
enum class Check : uint8_t { None, Good, Bad };

struct Frame {
  uint64_t t = 0;        // microseconds since the port was opened (monotonic clock)
  uint64_t tEnd = 0;     // the time of its last byte; an event's own time
  int64_t wallMs = 0;    // wall-clock time, milliseconds since 1970 (UTC)
  uint64_t clockUs = 0;  // `t` on the events' clock, to set the frame beside events and findings
  Dir dir = Dir::Event;
  FrameKind kind = FrameKind::Port;
  Check check = Check::None;
  bool error = false;  // something went wrong here: a failed check, stray bytes, a loss, ...
  // On the row of the port's opening: the local time's offset from UTC then, in minutes. The
  // trace writes that row's wall-clock time in local time ("wall"), to line it up with the
  // register's own log.
  std::optional<int16_t> utcOffsetMinutes;
  std::string bytes;  // the wire bytes, exactly as they went
  std::string text;   // the meaning, UTF-8
  std::string fault;  // an injected fault that shaped this frame ("nak"); empty for none
  // The event of the links that this frame carried or that this row is; none for a frame no
  // link reported on (a poll, stray bytes).
  std::optional<EventKind> event;
  std::string finding;  // the key of a mistake of the register this row shows; empty for none
};

// "rx", "tx", "event".
std::string_view DirName(Dir dir);
// "ENQ", "ACK", "NAK", "EOT", "telegram", "block", "control", "stray", "port".
std::string_view KindName(FrameKind kind);

// The hex helpers of support/utils.h, as the monitor's readers name them.
using brixola::HexBytes;
using brixola::ParseHexBytes;
// The bytes as text: control bytes by their names in angle brackets ("<STX>K<ETX>H"), DEL as
// "<DEL>", bytes from 0x80 up by their hex value ("<ETX><80>"), since the wire has no code
// page and a character of one would hide the byte; printable ASCII as itself.
std::string BytesAsText(std::string_view bytes);

}  // namespace brixola::monitor

// The trace as JSON Lines, one object per frame, every frame unfolded:
// {"t":1.234567,"t_end":1.237690,"dir":"rx","hex":"02 4B 03 48","frame":"telegram",
//  "text":"...","ok":true,"kind":"telegram_accepted"}
// "t" is seconds since the port was opened, "t_end" the time of the frame's last byte (an
// event row's own time); "ok" appears only where a check applies; "fault" names an injected
// fault that shaped the frame; "kind" is the key of the links' event the frame carried or the
// row is (see events/event.h); "wall" on the row of the port's opening is the wall-clock time
// of the opening in local time with its offset ("2026-12-16T17:03:12.345+01:00"). Lines
// without "t_end", "kind" and "wall" (older traces) read as well.
// "text" is left out where it would only repeat the name of a single control byte
// ({"frame":"ENQ"}); the reader puts it back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "monitor/frame.h"

namespace brixola::monitor {

// The latest time a trace line may give, in seconds: its microseconds fit the signed 64 bits
// llround gives. Every reader of a trace refuses later ones.
inline constexpr double kMaxTraceSeconds = 9e12;

// One line without its line feed.
std::string JsonLine(const Frame& frame);

// Reads a line written by JsonLine back: times, direction, bytes, kind, text, check, fault,
// event and, where the line has it, the wall-clock time (the error flag is not in the line).
// Nothing for anything else.
std::optional<Frame> ParseJsonLine(std::string_view line);

}  // namespace brixola::monitor

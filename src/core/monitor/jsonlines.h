// The trace as JSON Lines, one object per frame, every frame unfolded:
// {"t":1.234567,"dir":"rx","hex":"02 4B 03 48","frame":"telegram","text":"...","ok":true}
// "t" is seconds since the port was opened; "ok" appears only where a check applies;
// "fault" names an injected fault that shaped the frame.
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

// Reads a line written by JsonLine back: time, direction, bytes, kind, text, check and fault
// (the wall-clock time and the error flag are not in the line). Nothing for anything else.
std::optional<Frame> ParseJsonLine(std::string_view line);

}  // namespace brixola::monitor

// The message log's lines of the links' events: each event that the log shows is rendered
// here into the German text the log has always carried, byte for byte. Events the log does
// not show (polls, answers sent, blocks received with a good check, ...) add nothing.
#pragma once

#include "events/event.h"
#include "log/messagelog.h"

namespace brixola {

// Appends the event's lines (none, one, or several for a long invalid-byte report).
void LogEvent(const Event& e, MessageLog& log);

}  // namespace brixola

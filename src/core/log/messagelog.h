// The message log: at most 51 stamped lines, newest last. The lines of the links' events are
// rendered from those events (log/eventlog.h); the core's own operations and the front ends
// add theirs. The front ends show the lines through the host's notifications.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "host.h"

namespace brixola {

class MessageLog {
 public:
  static constexpr std::size_t kMaxLines = 51;

  MessageLog(Clock& clock, View& view) : clock_(clock), view_(view) {}

  // Appends "hh:nn:ss " + text; trims the oldest lines first so at most 51 remain.
  void AddMessage(std::string_view text);
  // Deletes every line.
  void Clear();
  const std::deque<std::string>& Lines() const { return errList_; }

 private:
  Clock& clock_;
  View& view_;
  std::deque<std::string> errList_;
};

}  // namespace brixola

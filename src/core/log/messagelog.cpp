// The message log.
#include "log/messagelog.h"

namespace brixola {

void MessageLog::AddMessage(std::string_view text) {
  // Trimming runs before the append, so the log holds the newest line and the 50 before it.
  std::size_t trimmed = 0;
  while (errList_.size() > kMaxLines - 1) {
    errList_.pop_front();
    ++trimmed;
  }
  std::string line = clock_.TimeOfDay();
  line += ' ';
  line += text;
  errList_.push_back(line);
  view_.LogAppended(errList_.back(), trimmed);
}

void MessageLog::Clear() {
  errList_.clear();
  view_.LogCleared();
}

}  // namespace brixola

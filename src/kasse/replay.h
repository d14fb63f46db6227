// Replay of a recorded trace: the register's frames of the recording (its "rx" entries, as the
// simulator received them) are sent again with their recorded timing, and the simulator's
// answers (the "tx" entries between two frames of the register) must come back byte for byte.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "channel.h"

namespace brixola::kasse {

// One entry of a trace: {"t": seconds since the port opened, "dir": "rx"|"tx"|"event",
// "hex": "02 4B 03 48", "frame": ..., "text": ..., "ok": ..., "fault": ...}. "rx" is what the
// simulator received (the register sent it), "tx" what the simulator sent.
struct TraceEntry {
  enum class Dir { Rx, Tx, Event };
  int line = 0;  // line of the file, from 1
  double t = 0;
  Dir dir = Dir::Event;
  std::string bytes;  // the bytes of "hex"
  std::string frame, text, fault;
};

// Reads a trace, one JSON object per line of at most kMaxTraceLine characters (blank lines are
// skipped). Fields other than those of TraceEntry are ignored. On error, nullopt and "line N:
// what" in `error`.
inline constexpr std::size_t kMaxTraceLine = 65536;
std::optional<std::vector<TraceEntry>> ReadTrace(std::istream& in, std::string& error);

struct ReplayOptions {
  // The register's timing: 1 as recorded, 2 twice as fast, 0 as fast as the answers allow.
  double speed = 1;
  // How much longer than recorded an answer of the simulator may take to arrive.
  int answerTimeoutMs = 3000;
  // After the last entry: how long the line must stay quiet.
  int quietMs = 200;
};

struct ReplayResult {
  bool ok = false;
  std::string error;  // the first difference, several lines (set when !ok)
  int framesSent = 0;
  int answersMatched = 0;
  int answersSkipped = 0;  // answers recorded before the register's first frame
  uint64_t durationMs = 0;
};

// Plays the recording on `ch`, printing every transmission ("-> " sent, "<- " received).
// Stops at the first difference. Channel::Read's ProtocolError goes through.
ReplayResult Replay(Channel& ch, const std::vector<TraceEntry>& trace, const ReplayOptions& opt,
                    std::ostream& out);

// "replay: N frames sent, M answers matched, S.sss s".
std::string ReplaySummary(const ReplayResult& r);

}  // namespace brixola::kasse

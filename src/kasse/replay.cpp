// Replay of a recorded trace against the simulator.
#include "replay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "monitor/frame.h"
#include "monitor/jsonlines.h"
#include "monitor/jsonobject.h"
#include "wire.h"

namespace brixola::kasse {

namespace {

using monitor::JsonObject;
using monitor::JsonValue;
using monitor::ParseJsonObject;

// A frame as the messages show it: its bytes in hex and in readable form.
std::string Shown(std::string_view bytes) {
  if (bytes.empty()) return "nothing";
  return monitor::HexBytes(bytes) + "  (" + DescribeBytes(bytes) + ")";
}

std::optional<std::string> StringField(const JsonObject& obj, std::string_view key,
                                       std::string& error) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::string();
  if (it->second.kind != JsonValue::Kind::String) {
    error = "\"" + std::string(key) + "\" is not a string";
    return std::nullopt;
  }
  return it->second.string;
}

std::optional<TraceEntry> EntryOf(const JsonObject& obj, std::string& error) {
  TraceEntry e;
  auto t = obj.find("t");
  if (t == obj.end() || t->second.kind != JsonValue::Kind::Number || !(t->second.number >= 0) ||
      t->second.number > monitor::kMaxTraceSeconds) {
    error = "\"t\" must be a number of seconds from 0 to 9e12";
    return std::nullopt;
  }
  e.t = t->second.number;
  std::optional<std::string> dir = StringField(obj, "dir", error);
  if (!dir) return std::nullopt;
  if (*dir == "rx") {
    e.dir = TraceEntry::Dir::Rx;
  } else if (*dir == "tx") {
    e.dir = TraceEntry::Dir::Tx;
  } else if (*dir == "event") {
    e.dir = TraceEntry::Dir::Event;
  } else {
    error = "\"dir\" must be \"rx\", \"tx\" or \"event\"";
    return std::nullopt;
  }
  std::optional<std::string> hex = StringField(obj, "hex", error);
  std::optional<std::string> frame = StringField(obj, "frame", error);
  std::optional<std::string> text = StringField(obj, "text", error);
  std::optional<std::string> fault = StringField(obj, "fault", error);
  if (!hex || !frame || !text || !fault) return std::nullopt;
  std::optional<std::string> bytes = monitor::ParseHexBytes(*hex);
  if (!bytes) {
    error = "\"hex\" must hold hex pairs separated by blanks";
    return std::nullopt;
  }
  if (e.dir != TraceEntry::Dir::Event && bytes->empty()) {
    error = "an \"rx\" or \"tx\" entry needs its bytes in \"hex\"";
    return std::nullopt;
  }
  e.bytes = std::move(*bytes);
  e.frame = std::move(*frame);
  e.text = std::move(*text);
  e.fault = std::move(*fault);
  return e;
}

constexpr double kMinSpeed = 0.001;
constexpr double kMaxSpeed = 1000;
// The longest wait of a replay: about 292 million years, far beyond any recording.
constexpr uint64_t kMaxWaitMs = uint64_t{1} << 53;
// The longest single read of the channel.
constexpr uint64_t kMaxReadMs = 3'600'000;

// Plays one recording; the state of a run in one place.
class Player {
 public:
  Player(Channel& ch, const ReplayOptions& opt, std::ostream& out)
      : ch_(ch), opt_(opt), out_(out) {}

  ReplayResult Run(const std::vector<TraceEntry>& trace) {
    start_ = ch_.NowMs();
    if (!(opt_.speed == 0 || (opt_.speed >= kMinSpeed && opt_.speed <= kMaxSpeed))) {
      result_.error = "speed must be 0 or from 0.001 to 1000";
      return Finish();
    }
    const TraceEntry* lastSent = nullptr;
    double firstT = 0, lastT = 0;
    for (const TraceEntry& e : trace) {
      if (e.dir == TraceEntry::Dir::Event) continue;
      if (e.dir == TraceEntry::Dir::Tx) {
        if (lastSent == nullptr) {
          ++result_.answersSkipped;
          continue;
        }
        if (!Expect(e, *lastSent, e.t - lastT)) return Finish();
        lastT = e.t;
        continue;
      }
      if (lastSent == nullptr) firstT = e.t;
      if (!WaitUntil(Due(e.t - firstT), lastSent)) return Finish();
      out_ << "-> " << DescribeBytes(e.bytes) << '\n' << std::flush;
      ch_.Write(e.bytes);
      ++result_.framesSent;
      lastSent = &e;
      lastT = e.t;
    }
    if (lastSent != nullptr &&
        !WaitUntil(ch_.NowMs() + static_cast<uint64_t>(opt_.quietMs), lastSent))
      return Finish();
    result_.ok = true;
    return Finish();
  }

 private:
  // The time to send a frame recorded `seconds` after the register's first frame.
  uint64_t Due(double seconds) const {
    if (opt_.speed <= 0) return ch_.NowMs();
    return start_ + Milliseconds(seconds / opt_.speed);
  }

  // Seconds as milliseconds in 64 bits, at most kMaxWaitMs (a recorded time is at most
  // 9e12 s, a speed at least 0.001: beyond what llround could give).
  static uint64_t Milliseconds(double seconds) {
    const double ms = std::max(seconds, 0.0) * 1000.0;
    return ms >= static_cast<double>(kMaxWaitMs) ? kMaxWaitMs
                                                 : static_cast<uint64_t>(std::llround(ms));
  }

  // A wait of the channel until `due`, in pieces an int can hold.
  int Left(uint64_t due) {
    const uint64_t now = ch_.NowMs();
    return due > now ? static_cast<int>(std::min<uint64_t>(due - now, kMaxReadMs)) : 0;
  }

  // Lets the time pass until `due`; the simulator must stay quiet meanwhile.
  bool WaitUntil(uint64_t due, const TraceEntry* lastSent) {
    for (;;) {
      const int left = Left(due);
      std::optional<uint8_t> b = ch_.Read(left);
      if (b) {
        std::string came = Collect(std::string(1, static_cast<char>(*b)), 64);
        return Mismatch(lastSent, nullptr, came);
      }
      if (left == 0 && ch_.NowMs() >= due) return true;
    }
  }

  // Reads one recorded answer of the simulator, which came `recordedS` seconds after the
  // entry before it; it may take opt_.answerTimeoutMs longer now.
  bool Expect(const TraceEntry& want, const TraceEntry& sent, double recordedS) {
    const uint64_t allowance =
        Milliseconds(recordedS) + static_cast<uint64_t>(opt_.answerTimeoutMs);
    const uint64_t deadline = ch_.NowMs() + allowance;
    std::string got;
    for (char c : want.bytes) {
      std::optional<uint8_t> b;
      for (int left = 1; !b && left > 0;) {
        left = Left(deadline);
        b = ch_.Read(left);
      }
      if (!b) return Mismatch(&sent, &want, got, allowance);
      got.push_back(static_cast<char>(*b));
      if (got.back() != c) return Mismatch(&sent, &want, Collect(got, want.bytes.size()));
    }
    out_ << "<- " << DescribeBytes(got) << '\n' << std::flush;
    ++result_.answersMatched;
    return true;
  }

  // `got` and what follows it without a pause, up to `upTo` bytes, to show what came.
  std::string Collect(std::string got, std::size_t upTo) {
    const int pause = std::min(opt_.answerTimeoutMs, 100);
    while (got.size() < upTo) {
      std::optional<uint8_t> b = ch_.Read(pause);
      if (!b) break;
      got.push_back(static_cast<char>(*b));
    }
    return got;
  }

  bool Mismatch(const TraceEntry* sent, const TraceEntry* want, const std::string& came,
                uint64_t waitedMs = 0) {
    if (!came.empty()) out_ << "<- " << DescribeBytes(came) << '\n' << std::flush;
    std::string& m = result_.error;
    if (want != nullptr) {
      m = "the simulator's answer differs from line " + std::to_string(want->line) +
          " of the recording\n";
    } else {
      m = "the simulator sent more than the recording holds\n";
    }
    if (sent != nullptr) {
      m += "  frame sent (line " + std::to_string(sent->line) + "): " + Shown(sent->bytes);
      if (!sent->text.empty()) m += " " + sent->text;
      m += "\n";
    }
    m += "  expected: " + (want != nullptr ? Shown(want->bytes) : std::string("nothing"));
    if (want != nullptr && !want->text.empty()) m += " " + want->text;
    if (want != nullptr && !want->fault.empty()) m += " [recorded with fault " + want->fault + "]";
    m += "\n  came:     " + Shown(came);
    if (came.empty() ||
        (want != nullptr && came.size() < want->bytes.size() && want->bytes.starts_with(came))) {
      m += " within " + std::to_string(waitedMs) + " ms";
    }
    return false;
  }

  ReplayResult Finish() {
    result_.durationMs = ch_.NowMs() - start_;
    return result_;
  }

  Channel& ch_;
  const ReplayOptions& opt_;
  std::ostream& out_;
  uint64_t start_ = 0;
  ReplayResult result_;
};

}  // namespace

std::optional<std::vector<TraceEntry>> ReadTrace(std::istream& in, std::string& error) {
  std::vector<TraceEntry> trace;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.size() > kMaxTraceLine) {
      error = "line " + std::to_string(number) + ": longer than " + std::to_string(kMaxTraceLine) +
              " characters";
      return std::nullopt;
    }
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::string why;
    std::optional<JsonObject> obj = ParseJsonObject(line, why);
    std::optional<TraceEntry> e;
    if (obj) e = EntryOf(*obj, why);
    if (!e) {
      error = "line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    }
    e->line = number;
    trace.push_back(std::move(*e));
  }
  return trace;
}

ReplayResult Replay(Channel& ch, const std::vector<TraceEntry>& trace, const ReplayOptions& opt,
                    std::ostream& out) {
  return Player(ch, opt, out).Run(trace);
}

std::string ReplaySummary(const ReplayResult& r) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(r.durationMs) / 1000.0);
  std::string s = "replay: " + std::to_string(r.framesSent) + " frames sent, " +
                  std::to_string(r.answersMatched) + " answers matched, " + seconds + " s";
  if (r.answersSkipped > 0) {
    s += " (" + std::to_string(r.answersSkipped) +
         " answers before the register's first frame skipped)";
  }
  return s;
}

}  // namespace brixola::kasse

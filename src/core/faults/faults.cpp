// The fault policy and the parser of the `fault ...` commands.
#include "faults/faults.h"

#include <charconv>

namespace brixola {

namespace {

// Each fault's command word, German title and the unit of its number, in the order of Fault.
struct FaultWords {
  // The unit follows the number in FaultArmedText, so nak with 2 reads "NAK 2 Mal" and offline
  // with 30 reads "Ausfall 30 s".
  std::string_view name, title, unit;
};
// Rows are read by casting the enum to an index, and FaultByName casts the index back. A new fault
// therefore needs its row at the same position and kFaultKinds raised with it.
constexpr std::array<FaultWords, kFaultKinds> kWords = {{
    {"nak", "NAK", "Mal"},
    {"silent", "Stille", "Mal"},
    {"offline", "Ausfall", "s"},
    {"delay", "Verzögerung", "ms"},
    {"bad-lrc", "falscher LRC", "Mal"},
    {"bad-check", "falsche Prüfsumme", "Mal"},
}};

// Written out by hand beside kWords, so a new command word has to be added here too. "off" stands
// in it although it names no fault: ParseFaultCommand handles it before the lookup.
constexpr std::string_view kKnown = "nak, silent, offline, delay, bad-lrc, bad-check, off";

// A word of the input as a message may show it: at most 20 characters, each byte that is not
// printable ASCII as '?'.
std::string Cut(std::string_view w) {
  std::string out;
  for (char c : w.substr(0, 20)) out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  // The dots come on top of the 20 characters: a word of 25 gives 23.
  return w.size() > 20 ? out + "..." : out;
}

std::optional<uint32_t> Number(std::string_view w) {
  uint32_t v = 0;
  // For an unsigned type from_chars takes neither a sign nor leading blanks, so "-1", "+5" and "
  // 5" fail; 4294967296 fails as out of range.
  auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  // The end must be the word's end: "5x" parses as 5 but stops at the x, and is refused.
  if (w.empty() || ec != std::errc{} || end != w.data() + w.size()) return std::nullopt;
  return v;
}

// The fault's number: its name in the usage, its limit, and whether it may be left out.
struct Argument {
  std::string_view name;
  // Inclusive: the limit itself is accepted.
  uint32_t max;
  bool optional;
};

// The counted faults share the return after the switch. Delay is the one fault whose number must
// be given, since a delay has no meaning of "until cleared".
Argument ArgumentOf(Fault f) {
  switch (f) {
    case Fault::Offline:
      return {"S", kMaxOfflineSeconds, true};
    case Fault::Delay:
      return {"D", kMaxDelayMs, false};
    case Fault::Nak:
    case Fault::Silent:
    case Fault::BadLrc:
    case Fault::BadCheck:
      break;
  }
  return {"N", kMaxFaultCount, true};
}

}  // namespace

std::string_view FaultName(Fault f) {
  return kWords[static_cast<std::size_t>(f)].name;
}

std::string_view FaultTitle(Fault f) {
  return kWords[static_cast<std::size_t>(f)].title;
}

// The match is exact and case-sensitive: "NAK" finds nothing.
std::optional<Fault> FaultByName(std::string_view name) {
  for (std::size_t i = 0; i < kFaultKinds; ++i) {
    if (kWords[i].name == name) return static_cast<Fault>(i);
  }
  return std::nullopt;
}

std::string FaultArmedText(Fault f, std::optional<uint32_t> value) {
  std::string text(FaultTitle(f));
  if (!value) return text;
  return text + " " + std::to_string(*value) + " " +
         std::string(kWords[static_cast<std::size_t>(f)].unit);
}

// Splits at the first blank: "offline 27" gives the word "offline" and the number 27, hence
// "Ausfall 27 s". With no blank, substr takes the whole line as the word. "nak 2 x" comes back
// unchanged, because "2 x" is no number.
std::string ListingLineText(std::string_view line) {
  const std::size_t blank = line.find(' ');
  const std::optional<Fault> f = FaultByName(line.substr(0, blank));
  if (!f) return std::string(line);
  if (blank == std::string_view::npos) return FaultArmedText(*f, std::nullopt);
  const std::optional<uint32_t> value = Number(line.substr(blank + 1));
  if (!value) return std::string(line);
  return FaultArmedText(*f, value);
}

std::string FaultTitleOfName(std::string_view name) {
  const std::optional<Fault> f = FaultByName(name);
  return f ? std::string(FaultTitle(*f)) : std::string(name);
}

std::string FaultLogLine(Fault f, std::string_view what) {
  return "Störung " + std::string(FaultTitle(f)) + ": " + std::string(what);
}

// Each text brings its own leading blank, so a caller can append it without asking whether there
// is an aim.
std::string_view FaultAimText(FaultAim aim) {
  switch (aim) {
    case FaultAim::Any:
      break;
    case FaultAim::Order:
      return " (nächste Bestellung)";
    case FaultAim::RegisterAsks:
      return " (nächste Antwortabfrage)";
    case FaultAim::Poll:
      return " (nächste Abfrage)";
    case FaultAim::PollOrOrder:
      return " (nächste Abfrage oder Bestellung)";
  }
  return "";
}

// The two arguments are not interchangeable: an aim of Any meets everything, but an occurrence
// given as Any meets only a fault aimed at Any.
bool AimMeets(FaultAim aim, FaultAim what) {
  if (aim == FaultAim::Any || aim == what) return true;
  return aim == FaultAim::PollOrOrder && (what == FaultAim::Poll || what == FaultAim::Order);
}

std::string FaultCommandLogLine(const FaultCommand& cmd) {
  switch (cmd.kind) {
    case FaultCommand::Kind::List:
      return {};
    case FaultCommand::Kind::Off:
      return "Störungen aus";
    case FaultCommand::Kind::Arm:
      break;
  }
  // An empty optional is not equal to 0, so a command without a number goes on to the
  // "eingeschaltet" text below.
  if (cmd.value == 0u) return "Störung aus: " + std::string(FaultTitle(cmd.fault));
  return "Störung eingeschaltet: " + FaultArmedText(cmd.fault, cmd.value) +
         std::string(FaultAimText(cmd.aim));
}

// `error` is written only on failure. The words carry no aim, so a parsed command keeps
// FaultAim::Any; a caller that wants an aimed fault sets it afterwards.
std::optional<FaultCommand> ParseFaultCommand(const std::vector<std::string_view>& words,
                                              std::string& error) {
  FaultCommand cmd;
  if (words.empty()) return cmd;
  if (words[0] == "off") {
    if (words.size() > 1) {
      error = "fault off erwartet keine Angaben";
      return std::nullopt;
    }
    cmd.kind = FaultCommand::Kind::Off;
    return cmd;
  }
  const std::optional<Fault> named = FaultByName(words[0]);
  if (!named) {
    error = "unbekannte Störung: " + Cut(words[0]) + " (" + std::string(kKnown) + ")";
    return std::nullopt;
  }
  cmd.kind = FaultCommand::Kind::Arm;
  cmd.fault = *named;
  const Argument arg = ArgumentOf(cmd.fault);
  // Built ahead of the checks because their messages end with it: "fault nak [N]", "fault delay
  // D".
  const std::string usage =
      "fault " + std::string(words[0]) + " " +
      (arg.optional ? "[" + std::string(arg.name) + "]" : std::string(arg.name));
  if (words.size() > 2) {
    error = "zu viele Angaben - " + usage;
    return std::nullopt;
  }
  if (words.size() == 1) {
    if (!arg.optional) {
      error = std::string(arg.name) + " fehlt - " + usage;
      return std::nullopt;
    }
    // The value stays empty here, which means until cleared.
    return cmd;
  }
  cmd.value = Number(words[1]);
  // The empty case is tested first, so the dereference is reached only with a number. For delay,
  // 60000 passes and 60001 does not; 0 passes and disarms the fault.
  if (!cmd.value || *cmd.value > arg.max) {
    error = std::string(arg.name) + " ist keine Zahl von 0 bis " + std::to_string(arg.max) + ": " +
            Cut(words[1]) + " - " + usage;
    return std::nullopt;
  }
  return cmd;
}

// Arming replaces what the same fault had and adds nothing to it: "nak 2" after "nak 5" leaves 2.
// The other faults keep their state.
void FaultPolicy::Apply(const FaultCommand& cmd, uint32_t nowMs) {
  switch (cmd.kind) {
    case FaultCommand::Kind::List:
      return;
    case FaultCommand::Kind::Off:
      Clear();
      return;
    case FaultCommand::Kind::Arm:
      break;
  }
  switch (cmd.fault) {
    case Fault::Offline:
      // A new offline command replaces an outage that still waits for its frame.
      offlinePendingS_ = 0;
      if (cmd.aim != FaultAim::Any && cmd.value && *cmd.value > 0) {
        // The outage waits for its frame; one running now ends.
        offline_ = offlineForever_ = offlineEnded_ = false;
        offlinePendingS_ = *cmd.value;
        offlineAim_ = cmd.aim;
        return;
      }
      // 0 switches the outage off, a number starts a timed one, and no number starts one without
      // an end.
      offline_ = !cmd.value || *cmd.value > 0;
      offlineForever_ = !cmd.value;
      offlineEnded_ = false;  // a command's own log line says what changed
      // The longest parsed time, 86400 s, is 86,400,000 ms: it fits 32 bits and stays below half
      // the counter's range, which the comparison in OfflineAt needs. The sum itself may wrap.
      offlineUntil_ = nowMs + cmd.value.value_or(0) * 1000u;
      return;
    case Fault::Delay:
      delayMs_ = cmd.value.value_or(0);
      return;
    case Fault::Nak:
    case Fault::Silent:
    case Fault::BadLrc:
    case Fault::BadCheck:
      // kForever lies far above kMaxFaultCount, so a parsed count is not mistaken for it.
      left_[Index(cmd.fault)] = cmd.value.value_or(kForever);
      aim_[Index(cmd.fault)] = cmd.aim;
      return;
  }
}

// The aims may stay as they are: they are read only while a count or a pending outage is set, and
// Apply writes them together with these. Dropping offlineEnded_ keeps ExpireOffline from reporting
// an outage that a command ended.
void FaultPolicy::Clear() {
  left_.fill(0);
  offline_ = offlineForever_ = offlineEnded_ = false;
  offlinePendingS_ = 0;
  delayMs_ = 0;
}

bool FaultPolicy::ShapesNextFrame(Fault f) {
  switch (f) {
    case Fault::Silent:
    case Fault::Offline:
      return false;
    case Fault::Nak:
    case Fault::Delay:
    case Fault::BadLrc:
    case Fault::BadCheck:
      break;
  }
  return true;
}

void FaultPolicy::Count(Fault f) {
  ++injected_[Index(f)];
  // Called after the increment, so an observer that reads Injected sees this fault included. The
  // test is needed because calling an empty std::function throws.
  if (observer_) observer_(f);
}

bool FaultPolicy::Take(Fault f, FaultAim what) {
  switch (f) {
    case Fault::Nak:
    case Fault::Silent:
    case Fault::BadLrc:
    case Fault::BadCheck:
      break;
    case Fault::Offline:
    case Fault::Delay:
      return false;  // asked through TakeOffline and TakeDelay
  }
  uint32_t& left = left_[Index(f)];
  if (left == 0) return false;
  const FaultAim aim = aim_[Index(f)];
  // Returns before the count is touched. With "nak 2" aimed at Order, a poll leaves 2, and the
  // next order is faulted and leaves 1.
  if (!AimMeets(aim, what)) return false;
  // kForever must not be decremented, or it would turn into an ordinary count.
  if (left != kForever) --left;
  Count(f);
  return true;
}

// The offline time is compared on the wrapping 32-bit counter: it ends when the counter has
// passed offlineUntil_ by less than half its range.
bool FaultPolicy::OfflineAt(uint32_t nowMs) const {
  if (!offline_) return false;
  // Example across the wrap: with offlineUntil_ 500 and nowMs 4294967000 the difference is 796, so
  // the outage still runs. At equality it is 0 and the outage is over.
  return offlineForever_ || static_cast<int32_t>(offlineUntil_ - nowMs) > 0;
}

bool FaultPolicy::TakeOffline(uint32_t nowMs, FaultAim what) {
  // The time runs from this frame and not from the command. The check below then finds the outage
  // running, so the frame that starts it is counted as well.
  if (offlinePendingS_ > 0 && AimMeets(offlineAim_, what)) {
    offline_ = true;
    offlineForever_ = false;
    offlineUntil_ = nowMs + offlinePendingS_ * 1000u;
    offlinePendingS_ = 0;
  }
  if (!OfflineAt(nowMs)) {
    EndOffline();
    return false;
  }
  Count(Fault::Offline);
  return true;
}

void FaultPolicy::EndOffline() {
  // An offline time that ran out stays over; its end waits for ExpireOffline to report it.
  if (offline_ && !offlineForever_) offlineEnded_ = true;
  // Without this, the signed comparison in OfflineAt would turn positive again about 24.8 days
  // after the end, and the old outage would come back.
  offline_ = false;
}

// The end may be noticed here or earlier in TakeOffline; both go through EndOffline, and reading
// the flag clears it, so each end is reported once.
bool FaultPolicy::ExpireOffline(uint32_t nowMs) {
  if (offline_ && !OfflineAt(nowMs)) EndOffline();
  const bool ended = offlineEnded_;
  offlineEnded_ = false;
  return ended;
}

std::optional<uint32_t> FaultPolicy::OfflineLeftMs(uint32_t nowMs) const {
  // Has to come first: EndOffline has already cleared offline_, and the next line would answer
  // nullopt. 0 tells the caller that an end still waits for ExpireOffline.
  if (offlineEnded_) return 0u;
  if (!offline_ || offlineForever_) return std::nullopt;
  if (!OfflineAt(nowMs)) return 0u;
  return offlineUntil_ - nowMs;
}

// The delay is not used up: it applies to every answer until it is set to 0 or cleared, and each
// delayed answer counts as one fault.
uint32_t FaultPolicy::TakeDelay() {
  if (delayMs_ > 0) Count(Fault::Delay);
  return delayMs_;
}

bool FaultPolicy::Armed(uint32_t nowMs) const {
  if (OfflineAt(nowMs) || offlinePendingS_ > 0 || delayMs_ > 0) return true;
  // The entries of Offline and Delay stay 0, since Apply keeps those two in their own fields;
  // kForever counts as armed.
  for (uint32_t left : left_) {
    if (left > 0) return true;
  }
  return false;
}

std::vector<std::string> FaultPolicy::Listing(uint32_t nowMs) const {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < kFaultKinds; ++i) {
    const auto f = static_cast<Fault>(i);
    std::string line(FaultName(f));
    switch (f) {
      case Fault::Offline:
        if (offlinePendingS_ > 0) {
          line += " " + std::to_string(offlinePendingS_);
          break;
        }
        // `continue` goes to the next fault and skips the push_back below, while `break` only
        // leaves the switch and the line is listed.
        if (!OfflineAt(nowMs)) continue;
        if (!offlineForever_) {
          // Rounds up: 26001 ms left shows as 27 and 1 ms as 1. A running outage thus does not
          // show as 0, which as a command would disarm it.
          line += " " + std::to_string((static_cast<uint32_t>(offlineUntil_ - nowMs) + 999) / 1000);
        }
        break;
      case Fault::Delay:
        if (delayMs_ == 0) continue;
        line += " " + std::to_string(delayMs_);
        break;
      case Fault::Nak:
      case Fault::Silent:
      case Fault::BadLrc:
      case Fault::BadCheck:
        if (left_[i] == 0) continue;
        if (left_[i] != kForever) line += " " + std::to_string(left_[i]);
        break;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace brixola

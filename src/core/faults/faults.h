// Faults the simulator injects on purpose, so that register software can be tried against a
// dispensing system that NAKs, stays silent, is switched off, answers late or garbles a check
// byte. The policy holds what is armed; the protocol links ask it where they decide an answer,
// and every "yes" uses up one occurrence and is counted. The console's `fault ...` commands
// are parsed here, so that every front end arms the same faults with the same words.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brixola {

struct FaultCommand;

enum class Fault : uint8_t {
  Nak,       // line: a good telegram answered with NAK; block: a request block NAKed
  Silent,    // line: a telegram not answered; block: an exchange's opening not answered
  Offline,   // polls and exchanges ignored for a time, like a system that is switched off
  Delay,     // every answer sent that many milliseconds late
  BadLrc,    // line: a telegram of the simulator sent with a wrong LRC
  BadCheck,  // block: a reply block sent with a wrong check byte
};
inline constexpr std::size_t kFaultKinds = 6;

// The fault's word in commands, listings and traces: "nak", "silent", "offline", "delay",
// "bad-lrc", "bad-check". An interface: console commands and the trace's "fault" use it.
std::string_view FaultName(Fault f);

// The fault's German name in every text a user reads (log, monitor, status bar, findings,
// reports): "NAK", "Stille", "Ausfall", "Verzögerung", "falscher LRC", "falsche Prüfsumme".
std::string_view FaultTitle(Fault f);

// The fault a command word names; nullopt for any other word.
std::optional<Fault> FaultByName(std::string_view name);

// An armed fault in German: its title and the number it is armed with, in its unit
// ("NAK 2 Mal", "Ausfall 30 s", "Verzögerung 200 ms"); without a number (until cleared) the
// title alone.
std::string FaultArmedText(Fault f, std::optional<uint32_t> value);

// A line of FaultPolicy::Listing ("nak 2") as FaultArmedText gives it ("NAK 2 Mal"); a line
// of another shape as it stands.
std::string ListingLineText(std::string_view line);

// The title of the fault a command word names, as a trace's "fault" holds it; another word
// (a trace written elsewhere) as it stands.
std::string FaultTitleOfName(std::string_view name);

// The log line of an injected fault: "Störung <title>: <what>".
std::string FaultLogLine(Fault f, std::string_view what);

// The log line of a fault command: "Störung eingeschaltet: NAK 2 Mal", "Störung aus:
// Verzögerung" (armed with 0), "Störungen aus"; empty for a listing.
std::string FaultCommandLogLine(const FaultCommand& cmd);

// What an armed nak or silent fault waits for: the next telegram or opening of any kind, or
// only an order telegram ("/" without "-" at position 10; line protocol), or only an opening
// that asks for the reply (EOT '0' ENQ; block protocol). A telegram or opening of another kind
// passes unfaulted and leaves the fault armed. An aimed outage begins with the first poll
// (ENQ) or order it waits for.
enum class FaultAim : uint8_t { Any, Order, RegisterAsks, Poll, PollOrOrder };

// Whether a fault aimed at `aim` meets an occurrence that is `what`.
bool AimMeets(FaultAim aim, FaultAim what);

// " (nächste Bestellung)", " (nächste Antwortabfrage)", " (nächste Abfrage)", " (nächste
// Abfrage oder Bestellung)", or nothing for Any.
std::string_view FaultAimText(FaultAim aim);

// One `fault ...` command, parsed.
struct FaultCommand {
  enum class Kind { List, Off, Arm };
  Kind kind = Kind::List;
  Fault fault = Fault::Nak;
  // Arm: occurrences (nak, silent, bad-lrc, bad-check), seconds (offline) or milliseconds
  // (delay); nullopt: until cleared. 0 disarms that fault.
  std::optional<uint32_t> value;
  // nak and silent: what the fault waits for; offline: what starts the outage (Any: now)
  FaultAim aim = FaultAim::Any;
};

// The words after `fault`: nothing (list), `off`, `nak [N]`, `silent [N]`, `bad-lrc [N]`,
// `bad-check [N]`, `offline [S]`, `delay D`. On error, nullopt and a German message in `error`.
std::optional<FaultCommand> ParseFaultCommand(const std::vector<std::string_view>& words,
                                              std::string& error);

// Limits of the numbers a fault command takes.
inline constexpr uint32_t kMaxFaultCount = 100000;
inline constexpr uint32_t kMaxOfflineSeconds = 86400;
inline constexpr uint32_t kMaxDelayMs = 60000;

class FaultPolicy {
 public:
  // Told of every injected fault, as it is counted (the trace marks it).
  using Observer = std::function<void(Fault)>;
  void SetObserver(Observer observer) { observer_ = std::move(observer); }

  // Whether the fault shapes the frame the simulator sends next (nak, delay, bad-lrc,
  // bad-check) rather than leaving the register without an answer (silent, offline).
  static bool ShapesNextFrame(Fault f);

  // Carries out an Arm or Off command (List changes nothing). `nowMs` is the host's 32-bit
  // millisecond counter, from which an offline time runs.
  void Apply(const FaultCommand& cmd, uint32_t nowMs);
  // Disarms every fault; the counts stay.
  void Clear();

  // The link's questions, asked where it decides an answer. A true answer (a non-zero delay)
  // is an injected fault: it is counted, and the link writes its log line.
  // Nak, Silent, BadLrc, BadCheck: whether this occurrence is faulted (one is used up).
  // `what` is what the occurrence is: a fault aimed at something else passes it by.
  bool Take(Fault f, FaultAim what = FaultAim::Any);
  // Whether the system plays switched off now (each ignored poll or frame is counted). An
  // outage aimed at `what` begins here, with the frame it swallows first.
  bool TakeOffline(uint32_t nowMs, FaultAim what = FaultAim::Any);
  // True once when an offline time has run out by `nowMs` (the outage is then over and is
  // no longer armed); false while it runs, when it is armed until cleared or not armed.
  bool ExpireOffline(uint32_t nowMs);
  // Milliseconds until the offline time runs out; nullopt when none is running.
  std::optional<uint32_t> OfflineLeftMs(uint32_t nowMs) const;
  // Milliseconds by which to hold back the answer about to be sent; 0 when none is armed.
  uint32_t TakeDelay();
  // The armed delay, without using it up; 0 when none is armed.
  uint32_t DelayMs() const { return delayMs_; }

  // True when any fault is armed (an offline time that has run out is not).
  bool Armed(uint32_t nowMs) const;

  // What is armed, one line each, in the words of the command that arms it ("nak 2",
  // "silent" until cleared, "offline 27" with the seconds left, "delay 200"); empty when
  // nothing is armed.
  std::vector<std::string> Listing(uint32_t nowMs) const;

  // Faults injected so far, per kind.
  uint64_t Injected(Fault f) const { return injected_[Index(f)]; }
  void ResetCounts() { injected_.fill(0); }

 private:
  static std::size_t Index(Fault f) { return static_cast<std::size_t>(f); }
  void Count(Fault f);
  bool OfflineAt(uint32_t nowMs) const;
  void EndOffline();

  static constexpr uint32_t kForever = UINT32_MAX;
  // Occurrences left of the counted faults (kForever: until cleared); 0: not armed.
  std::array<uint32_t, kFaultKinds> left_{};
  std::array<FaultAim, kFaultKinds> aim_{};
  bool offline_ = false;
  bool offlineForever_ = false;
  uint32_t offlineUntil_ = 0;     // the millisecond counter at which the offline time ends
  bool offlineEnded_ = false;     // an offline time ran out and its end is not reported yet
  uint32_t offlinePendingS_ = 0;  // an aimed outage's seconds, until its frame comes
  FaultAim offlineAim_ = FaultAim::Any;
  uint32_t delayMs_ = 0;
  std::array<uint64_t, kFaultKinds> injected_{};
  Observer observer_;
};

}  // namespace brixola

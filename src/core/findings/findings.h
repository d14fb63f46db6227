// The findings checker: watches the core's events while the simulator serves the register
// and turns each of the register's mistakes that the protocol makes certain into a Finding.
// It only observes: it never changes what the register sees. It reads events, never the
// wire. The links report a send or a received block first and the fault that shaped it right
// after it. Rules that rest on time (an answer that never came, a repeat that never came) name the
// time measured and the limit, and are not judged while an injected fault (a delay, a faulted
// reply) could be the cause. Nor are they judged across the simulator's own holds
// (HoldStarted .. HoldEnded: the settings dialog open, no tick reads the port): a hold stops
// their clocks, and an answer to a telegram whose wait the hold cut short is no mistake.
// A reply block whose check byte does not fit the bytes sent (a fault, or the check window
// that covers positions a short reply does not send) is rightly refused with NAK: an
// exchange that runs out while the register refuses it is not the register's.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "events/event.h"
#include "findings/findingkind.h"
#include "settings/globdef.h"

namespace brixola {

struct Finding {
  FindingKind kind = FindingKind::LineBadLrc;
  uint64_t t = 0;    // microseconds of the events' clock
  std::string text;  // German, what the register did and what it should have done (without
                     // the "Kassenfehler: " prefix)
};

class FindingsChecker {
 public:
  using Report = std::function<void(const Finding&)>;

  // `konfig` gives the register type and the time limits, read at each event.
  FindingsChecker(const TKonfig& konfig, Report report);

  // Every event of the core, in order.
  void OnEvent(const Event& e);
  // Judges the rules that wait for time to pass; `nowUs` on the events' clock.
  void CheckDeadlines(uint64_t nowUs);
  // When CheckDeadlines has something to judge next; nothing while no rule waits.
  std::optional<uint64_t> NextDeadline() const;

  // `check repeat-within MS`: how long the register has to send a telegram again that the
  // simulator refused on purpose (line protocol).
  void SetRepeatWithinMs(int ms) { repeatWithinMs_ = ms; }
  int RepeatWithinMs() const { return repeatWithinMs_; }

  const FindingCounts& Counts() const { return counts_; }
  void ResetCounts() { counts_.Reset(); }
  // Forgets what it waits for (the port was opened again, the register type changed).
  void Reset();

 private:
  void Found(FindingKind kind, uint64_t t, std::string text);
  bool BlockProtocol() const { return konfig_.KassenTyp == 2; }
  // A delay fault held back an answer at or after `sinceUs`.
  bool DelayedSince(uint64_t sinceUs) const { return lastDelayUs_ && *lastDelayUs_ >= sinceUs; }
  // A hold of the simulator's own was in effect after `sinceUs`.
  bool HeldSince(uint64_t sinceUs) const {
    return held_ || (lastHoldEndUs_ && *lastHoldEndUs_ > sinceUs);
  }
  // The simulator's own hold, or a delay fault, could have caused silence since `sinceUs`.
  bool ExcusedSince(uint64_t sinceUs) const;
  void OnHold(const Event& e);

  void LineEvent(const Event& e);
  void BlockEvent(const Event& e);

  const TKonfig& konfig_;
  Report report_;
  FindingCounts counts_;
  int repeatWithinMs_ = kDefaultRepeatWithinMs;
  std::optional<uint64_t> lastDelayUs_;
  bool held_ = false;                      // a hold of the simulator's own is in effect
  std::optional<uint64_t> lastHoldEndUs_;  // when the last one ended

  // ---- line protocol ----
  std::map<std::string, uint64_t> attemptStart_;  // a telegram of ours: when it went out
  std::map<std::string, bool> sentBadLrc_;        // its attempt carries a wrong LRC on purpose
  struct Refused {
    uint64_t at;       // when the simulator refused it
    bool nak;          // NAK, else silence
    std::string what;  // "Bestellung", "Storno", "Tischmeldung"
    int times = 1;     // how often in a row the simulator refused this telegram
  };
  // A register, like the simulator, may give a telegram up after three attempts that all went
  // unanswered or were refused.
  static constexpr int kAttemptsBeforeGivingUp = 3;
  std::map<std::string, Refused> awaitingRepeat_;  // by telegram text
  std::map<std::string, int> refusedInARow_;       // refusals of a telegram on purpose in a row

  // ---- block protocol ----
  uint64_t exchangeStart_ = 0;    // the last event that began or moved the exchange
  bool faultInExchange_ = false;  // a fault was injected in the exchange under way
  bool replyBadCheck_ = false;    // the reply block out now carries a wrong check on purpose
  bool requestNaked_ = false;     // the request block was answered with NAK on purpose
  bool replyCheckWrong_ = false;  // the reply block out now has a check that does not fit its
                                  // bytes (the short reply's window), with or without a fault
  bool replyRefused_ = false;     // the register refused that reply block with NAK
};

// The German name of a block state for the findings: "kein Block nach DLE '0'", ...
std::string UnfinishedState(uint8_t blockState);

}  // namespace brixola

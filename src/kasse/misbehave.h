// The register's mistakes the emulator can make on purpose, so that the simulator's findings
// can be tried on the wire. Each is armed for the next exchange it applies to and then spent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brixola::kasse {

enum class Misbehave {
  BadLrc,    // line: the next telegram goes out with bit 0 of its LRC flipped, then right
  BadCheck,  // block: the next request block goes out with a wrong check byte, then right
  AckAll,    // the next thing that arrives is acknowledged whatever it is: a telegram with a
             // wrong LRC (ACK), a reply block with a wrong check byte (DLE '0'), or the
             // simulator's ACK itself (ACK)
  NoRepeat,  // the next telegram or request block refused with NAK or left unanswered is not
             // sent again
  GoSilent,  // the next exchange is left in the middle: no answer to a booking (line), no
             // request block after DLE '0' (block)
  Stray,     // the next exchange carries bytes that fit no rule: "???" before the telegram
             // (line), after DLE '0' (block)
  // Habits: armed once, they stay for the rest of the run.
  FieldWidths,     // line: orders and cancellations written with a waiter of 2 digits and an
                   // article of 4 ("/071000+00001"), so that every field after them shifts
  ShortPollWait,   // line: waits only 300 ms for the poll's ACK; an order that gets no answer
                   // is dropped when a poll then goes unanswered too (the system seems off),
                   // and a late answer is taken for the next order's answer
  OfflineNoRetry,  // line: after an unanswered poll it gives up on the system for 60 s and
                   // sends nothing
  LateStray,       // line: behaves for a while (--stray-after, default 30 s from the first
                   // answer), then sends CR after every telegram
  NoEot,           // block: never closes a receive exchange with EOT after DLE '1'
  NoReopen,        // block: an exchange whose opening got no answer is given up, not opened
                   // again
  NoPoll,          // line: never sends ENQ (sync asks with a data request "K" instead)
};

// True for a mistake that stays once armed.
bool IsHabit(Misbehave m);

// "bad-lrc", "bad-check", "ack-all", "no-repeat", "go-silent", "stray", "field-widths",
// "short-poll-wait", "offline-no-retry", "late-stray", "no-eot", "no-reopen", "no-poll".
std::string_view MisbehaveName(Misbehave m);
std::optional<Misbehave> MisbehaveByName(std::string_view name);
// The names, comma-separated, for messages.
std::string MisbehaveNames();

}  // namespace brixola::kasse

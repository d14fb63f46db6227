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
};

// "bad-lrc", "bad-check", "ack-all", "no-repeat", "go-silent", "stray".
std::string_view MisbehaveName(Misbehave m);
std::optional<Misbehave> MisbehaveByName(std::string_view name);
// The names, comma-separated, for messages.
std::string MisbehaveNames();

}  // namespace brixola::kasse

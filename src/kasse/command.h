// The emulator's commands, one per line of a script or of stdin, and their parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "misbehave.h"

namespace brixola::kasse {

// The register's protocol, chosen by its type: 0 and 1 the line protocol, 2 the block protocol.
enum class WireProtocol { Line, Block };

struct Command {
  enum class Kind {
    None,          // blank line or comment
    Sync,          // sync [MS]: wait until the simulator answers
    Poll,          // poll: ENQ, expects ACK (line)
    Fetch,         // fetch [N]: fetch queued bookings until none is left
    Order,         // order W A Q (line)
    Cancel,        // cancel W A Q (line)
    WaiterCancel,  // waiter-cancel W (line)
    Table,         // table W T: table occupied
    Free,          // free T: table freed
    Posting,       // posting W PLU Q (block)
    Short,         // short (block)
    Job,           // job TEXT: any telegram text (line)
    Raw,           // raw HEX...: any bytes
    NakNext,       // nak-next: answer the next telegram or reply with NAK once
    Misbehave,     // misbehave KIND: make that mistake in the next exchange it applies to
    Wait,          // wait MS
    Gap,           // gap MS: the pause after acknowledging a telegram from now on (line)
    Quit,          // quit
  };
  Kind kind = Kind::None;
  int a = 0, b = 0, c = 0;  // the numbers in the order they are written
  bool hasCount = false;    // fetch N, sync MS
  std::string text;         // job text, raw bytes, the name of a misbehaviour
};

// Nothing when the misbehaviour can happen in the protocol, else why not.
std::optional<std::string> MisbehaveFits(Misbehave m, WireProtocol protocol);

// Parses one line for the given protocol. On error, nullopt and a message in `error`.
// Comments: a line whose first non-blank character is '#'; for every command but `job` a '#'
// also ends the line.
std::optional<Command> ParseCommand(std::string_view line, WireProtocol protocol,
                                    std::string& error);

}  // namespace brixola::kasse

// Expectations of a register test: what the ledger, the send queue, the counters, the log and
// the findings must show at a point of a command file. `expect EXPR` checks one at once;
// `wait-until MS EXPR` checks it again while the register is served until it holds or the
// time runs out. A failed expectation reads "erwartet ..., ist ...".
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "findings/findingkind.h"

namespace brixola {

class Simulator;

struct Expectation {
  enum class Compare : uint8_t { Equal, AtLeast, AtMost };
  struct Quantity {
    int64_t waiter, article, quantity;
  };
  struct Table {
    int64_t table, waiter;  // waiter 0: the table is free
  };
  struct Queue {
    int64_t lines;
  };
  struct Stat {
    std::string name;
    Compare compare;
    int64_t value;
  };
  struct Log {
    std::string text;
  };
  struct Findings {
    std::optional<FindingKind> kind;  // nothing: all kinds together
    int64_t count;
  };
  std::variant<Quantity, Table, Queue, Stat, Log, Findings> what;
};

// The expression after `expect` (or after `wait-until MS`): nothing, and why in `error`, when
// it is not understood.
std::optional<Expectation> ParseExpectation(std::string_view expr, std::string& error);

// Checks expectations against a running simulator. It keeps the log lines written since the
// start (or since the last `expect log` that held), at most kMaxLogLines of them.
class ExpectationChecker {
 public:
  static constexpr std::size_t kMaxLogLines = 200000;

  ExpectationChecker(Simulator& sim, const FindingCounts& findings)
      : sim_(sim), findings_(findings) {}

  // Every log line as it is written ("hh:nn:ss text").
  void NoteLogLine(std::string line);

  struct Verdict {
    bool held = false;
    std::string failure;  // "erwartet ..., ist ..." when it did not hold
  };
  // A held `log` expectation forgets the lines written so far.
  Verdict Check(const Expectation& e);

  // The names `expect stat` knows: the counters of `stats` and findings_KEY.
  std::optional<uint64_t> StatValue(std::string_view name) const;

 private:
  Simulator& sim_;
  const FindingCounts& findings_;
  std::deque<std::string> log_;
  uint64_t logDropped_ = 0;  // lines dropped beyond kMaxLogLines since the mark
};

}  // namespace brixola

// The conformance plan: the register's duties that the run tries, one step each, per
// protocol. Each step has a stable English name (the test case's name in the report), the
// German description the user reads, what the simulator does to provoke the occasion and how
// the step is judged. The plan is data; the run (run.h) carries it out.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace brixola::conformance {

enum class StepId : uint8_t {
  // line protocol (register types 0 and 1)
  PollsAnswered,
  LineBookingFetched,
  BadLrcBookingRefused,
  NakOrderRepeated,
  SilentOrderRepeated,
  LateAnswersAwaited,
  OfflineRecovered,
  NoLineFindings,
  // block protocol (register type 2)
  RequestBlockClosed,
  NakBlockResent,
  BadCheckReplyRefused,
  SilentExchangeReopened,
  BlockBookingFetched,
  NoBlockFindings,
};

// What the simulator does when the step starts.
enum class Stimulus : uint8_t {
  None,          // it only watches the register's own traffic
  QueueBooking,  // it queues a booking of its own
  ArmNak,        // fault nak 1, armed again until the register's order gets it
  ArmSilent,     // fault silent 1, likewise
  ArmBadLrc,     // fault bad-lrc 1 and a booking of its own
  ArmBadCheck,   // fault bad-check 1 and a booking of its own
  ArmDelay,      // fault delay D for the step's time
  ArmOffline,    // fault offline S
};

struct StepSpec {
  StepId id;
  std::string_view name;         // stable English key: "nak_order_repeated"
  std::string_view description;  // German, for the user and the report
  Stimulus stimulus;
  std::string_view stimulusText;  // German: what the simulator does
  std::string_view judgedBy;      // German: what passes, what fails
  // True for a step that watches the whole run instead of an occasion of its own; it is
  // judged when the other steps are done.
  bool wholeRun = false;
};

enum class Protocol : uint8_t { Line, Block };

// "line_protocol" / "block_protocol": the test suite's name.
std::string_view ProtocolName(Protocol p);
// "Zeilenprotokoll (STX/ETX/LRC)" / "Blockprotokoll (DLE)".
std::string_view ProtocolTitle(Protocol p);
// Types 0 and 1 speak the line protocol, type 2 the block protocol.
Protocol ProtocolOf(uint8_t kassenTyp);

// The steps for a protocol, in the order they run.
std::span<const StepSpec> PlanFor(Protocol p);

}  // namespace brixola::conformance

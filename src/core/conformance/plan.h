// The conformance plan: the register's duties that the run tries, one step each, per
// protocol. Each step has a stable English name (the test case's name in the report), the
// German description the user reads, what the simulator does to provoke the occasion and how
// the step is judged. The plan is data; the run (run.h) carries it out.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "findings/findingkind.h"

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
  ArmNak,        // line: fault nak 1 aimed at the register's next order; block: nak 1
  ArmSilent,     // line: fault silent 1 aimed at the next order; block: at the next reply
                 // request (EOT '0' ENQ)
  ArmBadLrc,     // fault bad-lrc 1 and a booking of its own
  ArmBadCheck,   // fault bad-check 1 and a booking of its own
  ArmDelay,      // fault delay D for the step's time
  ArmOffline,    // fault offline S
};

// How a step is carried out and judged.
enum class StepKind : uint8_t {
  // A step of an occasion: it provokes its occasion, in the first pass and then again in
  // rounds while time is left; "nicht erreicht" when the occasion never came.
  Occasion,
  // A duty the register does by itself (it polls; it opens block exchanges): watched for the
  // whole run, passed when it is done as it should be, failed when it never happens.
  Duty,
  // The register's own mistakes, watched for the whole run.
  WholeRun,
};

struct PlannedStep {
  StepId id;
  std::string_view name;         // stable English key: "nak_order_repeated"
  std::string_view description;  // German, for the user and the report
  Stimulus stimulus;
  std::string_view stimulusText;  // German: what the simulator does
  std::string_view judgedBy;      // German: what passes, what fails
  StepKind kind = StepKind::Occasion;
  // The findings that fail the step: at any time for a duty or a whole-run step, after the
  // occasion came for a step of an occasion.
  std::span<const FindingKind> failsOn = {};

  bool WholeRun() const { return kind != StepKind::Occasion; }
  // A step whose occasion the simulator makes with a fault: quiet seconds go before it.
  bool Faulted() const { return stimulus != Stimulus::None && stimulus != Stimulus::QueueBooking; }
};

enum class Protocol : uint8_t { Line, Block };

// "line_protocol" / "block_protocol": the test suite's name.
std::string_view ProtocolName(Protocol p);
// "Zeilenprotokoll (STX/ETX/LRC)" / "Blockprotokoll (DLE)".
std::string_view ProtocolTitle(Protocol p);
// Types 0 and 1 speak the line protocol, type 2 the block protocol.
Protocol ProtocolOf(uint8_t kassenTyp);

// The steps for a protocol, in the order of the report. The window lists them (German
// description first, the English key beside it) before a run starts.
std::span<const PlannedStep> PlanFor(Protocol p);
// The same for a register type (KassenTyp).
inline std::span<const PlannedStep> PlanForType(uint8_t kassenTyp) {
  return PlanFor(ProtocolOf(kassenTyp));
}

}  // namespace brixola::conformance

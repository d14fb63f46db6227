// The bridge from the core's typed events (and the findings) to the conformance run's
// observations: each event the run uses becomes one observation with a short German text for
// the evidence; the others give nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "conformance/observation.h"
#include "events/event.h"

namespace brixola::conformance {

// `e.t` (microseconds) becomes the observation's `ms`.
std::optional<Observation> ObservationOf(const Event& e);

}  // namespace brixola::conformance

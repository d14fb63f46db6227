// The conformance run's report: JUnit XML as CI servers read it (one test suite for the
// protocol run, one test case per step; a failure's message in plain German, its text the
// findings and the trace rows that show it; steps not reached are skipped), and the summary
// table the console prints at the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "conformance/run.h"

namespace brixola::conformance {

struct ReportInfo {
  uint8_t kassenTyp = 0;
  std::string kassenName;  // "BRIXOLA", "VENTRA", "TARVENIK"
  std::string device;      // the port's device and line settings
  std::string timestamp;   // ISO 8601, local time of the start
  std::string hostname;
};

// `text` with &, <, >, " and ' written as entities, and every character XML 1.0 does not
// allow (control characters other than tab, line feed and carriage return, broken UTF-8)
// written as U+FFFD.
std::string XmlEscape(std::string_view text);

// The whole report document.
std::string JUnitXml(const Run& run, const ReportInfo& info);

// The summary table: a header, one line per step (name, result, rounds passed of those
// judged, seconds), then the totals ("8 Schritte: 7 bestanden, 1 fehlgeschlagen, 0 nicht
// erreicht"), then the register's timings (p50, p95, max) for the run and per step.
std::string SummaryTable(const Run& run);

}  // namespace brixola::conformance

// The JUnit XML writer and the summary table.
#include "conformance/report.h"
#include "support/utils.h"

#include <algorithm>
#include <cstdio>

namespace brixola::conformance {

namespace {

std::string Secs(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", s);
  return buf;
}

// The length of the UTF-8 sequence starting at `s[i]`, 0 when it is broken.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  if (c < 0x80) return 1;
  // C0 and C1 could only encode values below 0x80, which one byte already holds, so a two-byte
  // sequence starts at C2.
  if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
    n = 2;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
  } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
    // A lead byte above F4 would reach past U+10FFFF, the last code point there is.
    n = 4;
  } else {
    return 0;
  }
  // The sequence is cut off by the end of the text; this test must come before the loop reads the
  // bytes that follow.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  }
  if (n == 3) {
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
    if (c == 0xED && c1 >= 0xA0) return 0;  // surrogates
    // The mask catches BE and BF in one comparison. U+FFFD itself ends in BD and passes, so text
    // that already holds the replacement character stays as it is.
    if (c == 0xEF && c1 == 0xBF && (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE)
      return 0;  // U+FFFE, U+FFFF
  }
  if (n == 4) {
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    // F0 90 is the first valid start (U+10000) and F4 8F the last (up to U+10FFFF); outside that
    // the sequence is overlong or too large.
    if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90)) return 0;
  }
  return n;
}

// CountOf sorts each result into exactly one of passed, failures and skipped, so the three add up
// to tests.
struct Counts {
  int tests = 0, failures = 0, skipped = 0, passed = 0;
  double seconds = 0;
};

Counts CountOf(const Run& run) {
  Counts c;
  for (const StepResult& r : run.Results()) {
    ++c.tests;
    // The steps overlap, since the watched ones run beside the rounds, so the run's time is the
    // latest end and not a sum: ends at 4000 ms and 60000 ms give 60 s.
    c.seconds = std::max(c.seconds, static_cast<double>(r.endMs) / 1000.0);
    switch (r.verdict) {
      case Verdict::Passed:
        ++c.passed;
        break;
      case Verdict::Failed:
        ++c.failures;
        break;
      // A step without a final verdict counts as skipped, which matches the skipped element that
      // JUnitXml writes for the same three verdicts. Change both together, or the totals stop
      // fitting the test cases.
      case Verdict::Waiting:
      case Verdict::Running:
      case Verdict::NotReached:
        ++c.skipped;
        break;
    }
  }
  return c;
}

// The leading space lets calls be chained straight after a tag name. Only the value is escaped, so
// the name has to be a valid XML name already.
std::string Attr(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + XmlEscape(value) + "\"";
}

std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// The timings as properties: "answer_latency_ms_p50" ... and "answer_latency_count".
void TimingProperties(std::string& x, const TimingSamples& t, std::string_view indent) {
  for (std::size_t k = 0; k < kTimings; ++k) {
    const auto timing = static_cast<Timing>(k);
    const std::vector<double>& v = t.Of(timing);
    const std::string key(TimingKey(timing));
    // The count is written even when it is 0, so a reader can tell a timing without samples from
    // one that is absent.
    x += std::string(indent) + "<property" + Attr("name", key + "_count") +
         Attr("value", std::to_string(v.size())) + "/>\n";
    // Must come before the values below: max_element of an empty vector returns its end, which may
    // not be dereferenced.
    if (v.empty()) continue;
    // The first element spells out its type so that the list's type can be deduced; the plain
    // braces after it then convert to the same pair.
    for (const auto& [name, value] : {std::pair<const char*, double>{"_ms_p50", Percentile(v, 50)},
                                      {"_ms_p95", Percentile(v, 95)},
                                      {"_ms_max", *std::max_element(v.begin(), v.end())}}) {
      x += std::string(indent) + "<property" + Attr("name", key + name) +
           Attr("value", Number(value)) + "/>\n";
    }
  }
}

// One line per timing that has samples: "  Antwortzeit: p50 12.0 ms, p95 ..., max ... (n=..)".
std::string TimingLines(const TimingSamples& t, std::string_view indent) {
  // Stays empty when no timing has samples, and SummaryTable uses that to leave out its headings.
  std::string out;
  for (std::size_t k = 0; k < kTimings; ++k) {
    const auto timing = static_cast<Timing>(k);
    const std::vector<double>& v = t.Of(timing);
    if (v.empty()) continue;
    out += std::string(indent) + std::string(TimingTitle(timing)) + ": p50 " +
           Number(Percentile(v, 50)) + " ms, p95 " + Number(Percentile(v, 95)) + " ms, max " +
           Number(*std::max_element(v.begin(), v.end())) + " ms (" + std::to_string(v.size()) +
           (v.size() == 1 ? " Messung)\n" : " Messungen)\n");
  }
  return out;
}

}  // namespace

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    switch (c) {
      case '&':
        out += "&amp;";
        ++i;
        continue;
      case '<':
        out += "&lt;";
        ++i;
        continue;
      case '>':
        out += "&gt;";
        ++i;
        continue;
      case '"':
        out += "&quot;";
        ++i;
        continue;
      case '\'':
        out += "&apos;";
        ++i;
        continue;
      default:
        break;
    }
    const auto u = static_cast<unsigned char>(c);
    // The other control characters have no legal form in XML 1.0, not even as a character
    // reference, so they have to be replaced instead of escaped.
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    const std::size_t n = Utf8Length(text, i);
    // Only one byte is replaced before scanning goes on, so valid text after a broken sequence
    // survives: E2 82 followed by A becomes two replacement characters and then A.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string JUnitXml(const Run& run, const ReportInfo& info) {
  const Counts c = CountOf(run);
  const std::string suite(ProtocolName(run.protocol()));
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // The document holds one suite, so the outer element carries the same totals as the inner one. A
  // failed step is a failure in JUnit's terms; errors stays 0.
  x += "<testsuites" + Attr("name", "Brixola Kassenprüfung") +
       Attr("tests", std::to_string(c.tests)) + Attr("failures", std::to_string(c.failures)) +
       Attr("errors", "0") + Attr("skipped", std::to_string(c.skipped)) +
       Attr("time", Secs(c.seconds)) + ">\n";
  x += "  <testsuite" + Attr("name", suite) + Attr("tests", std::to_string(c.tests)) +
       Attr("failures", std::to_string(c.failures)) + Attr("errors", "0") +
       Attr("skipped", std::to_string(c.skipped)) + Attr("time", Secs(c.seconds));
  if (!info.timestamp.empty()) x += Attr("timestamp", info.timestamp);
  if (!info.hostname.empty()) x += Attr("hostname", info.hostname);
  x += ">\n";
  x += "    <properties>\n";
  auto property = [&x](std::string_view name, std::string_view value) {
    x += "      <property" + Attr("name", name) + Attr("value", value) + "/>\n";
  };
  property("protocol", ProtocolTitle(run.protocol()));
  property("kassen_typ", std::to_string(info.kassenTyp));
  if (!info.kassenName.empty()) property("kasse", info.kassenName);
  if (!info.device.empty()) property("device", info.device);
  // Integer division drops the rest: 1500 ms are reported as 1.
  property("conformance_time_s", std::to_string(run.options().totalMs / 1000));
  property("delay_ms", std::to_string(run.options().delayMs));
  property("judged_s", std::to_string(run.JudgedMs() / 1000));
  property("passes", std::to_string(run.Passes()));
  TimingProperties(x, run.Timings(), "      ");
  x += "    </properties>\n";
  for (const StepResult& r : run.Results()) {
    const PlannedStep& s = *r.plannedStep;
    x += "    <testcase" + Attr("name", s.name) +
         Attr("classname", "brixola.conformance." + suite) + Attr("time", Secs(r.Seconds())) +
         ">\n";
    x += "      <properties>\n";
    x += "        <property" + Attr("name", "description") + Attr("value", s.description) + "/>\n";
    x += "        <property" + Attr("name", "stimulus") + Attr("value", s.stimulusText) + "/>\n";
    x += "        <property" + Attr("name", "judged_by") + Attr("value", s.judgedBy) + "/>\n";
    x += "        <property" + Attr("name", "rounds") + Attr("value", std::to_string(r.rounds)) +
         "/>\n";
    x += "        <property" + Attr("name", "rounds_passed") +
         Attr("value", std::to_string(r.roundsPassed)) + "/>\n";
    TimingProperties(x, r.timings, "        ");
    x += "      </properties>\n";
    std::string body;
    // Findings come first, then the notes and trace rows. The same body goes into the failure
    // element and into system-out, so the evidence of a passed step can be read too.
    for (const std::string& f : r.findings) body += "Befund " + f + "\n";
    for (const std::string& e : r.evidence) body += e + "\n";
    switch (r.verdict) {
      case Verdict::Failed: {
        std::string message = std::string(s.description) + ": " + r.message;
        x += "      <failure" + Attr("message", message) + Attr("type", "Kassenfehler") + ">" +
             XmlEscape(body) + "</failure>\n";
        break;
      }
      case Verdict::Waiting:
      case Verdict::Running:
      case Verdict::NotReached:
        x += "      <skipped" +
             Attr("message", r.message.empty() ? std::string("nicht erreicht")
                                               : "nicht erreicht: " + r.message) +
             "/>\n";
        break;
      case Verdict::Passed:
        break;
    }
    x += "      <system-out>" +
         XmlEscape(std::string(s.description) + "\n" + std::string(VerdictText(r.verdict)) + ": " +
                   r.message + "\n" + body) +
         "</system-out>\n";
    x += "    </testcase>\n";
  }
  x += "  </testsuite>\n</testsuites>\n";
  return x;
}

std::string SummaryTable(const Run& run) {
  std::size_t width = 4;
  for (const StepResult& r : run.Results()) width = std::max(width, r.plannedStep->name.size());
  auto pad = [](std::string s, std::size_t w) {
    // Pads by characters, not bytes: "läuft" and "nicht erreicht" hold umlauts.
    std::size_t chars = 0;
    // Counts the bytes that start a character and skips UTF-8 continuation bytes: "läuft" has 6
    // bytes but counts 5, so it gets 11 spaces in a column of 16. Text wider than the column is
    // not cut.
    for (char c : s) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    if (chars < w) s.append(w - chars, ' ');
    return s;
  };
  std::string t =
      pad("Schritt", width) + "  " + pad("Ergebnis", 16) + "  " + pad("Runden", 8) + "  Zeit\n";
  for (const StepResult& r : run.Results()) {
    // Duties and whole-run steps have no rounds and show a dash; an occasion step shows passed of
    // judged, such as 3/4. Rounds whose occasion never came are not in either number.
    const std::string rounds =
        r.plannedStep->WholeRun() ? std::string("-")
                                  : std::to_string(r.roundsPassed) + "/" + std::to_string(r.rounds);
    t += pad(std::string(r.plannedStep->name), width) + "  " +
         pad(std::string(VerdictText(r.verdict)), 16) + "  " + pad(rounds, 8) + "  " +
         Secs(r.Seconds()) + " s\n";
  }
  const Counts c = CountOf(run);
  t += CountText(c.tests, "Schritt", "Schritte") + ": " + std::to_string(c.passed) +
       " bestanden, " + std::to_string(c.failures) + " fehlgeschlagen, " +
       std::to_string(c.skipped) + " nicht erreicht\n";
  // Both levels print only when there are samples: the heading for the whole run, and a step's
  // name only when a sample fell into one of its rounds.
  const std::string timings = TimingLines(run.Timings(), "  ");
  if (!timings.empty()) {
    t += "Zeiten der Kasse im ganzen Lauf:\n" + timings;
    for (const StepResult& r : run.Results()) {
      const std::string lines = TimingLines(r.timings, "    ");
      if (!lines.empty()) t += "  " + std::string(r.plannedStep->name) + ":\n" + lines;
    }
  }
  return t;
}

}  // namespace brixola::conformance

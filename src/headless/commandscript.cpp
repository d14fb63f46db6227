// Console commands from a file.
#include "commandscript.h"

#include "platformfiles.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "conformance/report.h"
#include "console.h"

namespace brixola {

// Reads a command file step by step and runs it through a callback, with the zero-delay timer as
// the loop. Load() opens the file, Start() arms the timer, and Next() reads up to the next command
// and passes it to the runner; the timer is armed again once that command reports back. Failures
// are collected in two flags and the list of expectations, which Start() resets. At the end
// finished() carries the exit status, and ExpectationsJUnit() can turn the list into XML.
std::optional<int> ParseWaitMs(const std::vector<std::string_view>& args, std::string& error) {
  int ms = -1;
  if (args.size() == 1) {
    auto [end, ec] = std::from_chars(args[0].data(), args[0].data() + args[0].size(), ms);
    // "12x" parses as 12 and stops early, so the value is put back to -1; a wrong word count, an
    // overflow and a negative number end in the same range check.
    if (ec != std::errc{} || end != args[0].data() + args[0].size()) ms = -1;
  }
  if (ms < 0 || ms > CommandScript::kMaxWaitMs) {
    error = "wait MS erwartet eine Zahl von 0 bis " + std::to_string(CommandScript::kMaxWaitMs);
    return std::nullopt;
  }
  return ms;
}

CommandScript::CommandScript(Runner runner, QObject* parent)
    : QObject(parent), runner_(std::move(runner)) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &CommandScript::Next);
}

CommandScript::~CommandScript() {
  // Closes the file of a run that never reached its end; Next() nulls the pointer after its own
  // close.
  if (file_ != nullptr) std::fclose(file_);
}

bool CommandScript::Load(const std::string& path, std::string& error) {
  const std::string shown = ShownText(path, 200);
  std::string why;
  std::FILE* file = OpenRegularFile(path, why);
  if (file == nullptr) {
    error = "Befehlsdatei nicht lesbar: " + shown + ": " + why;
    return false;
  }
  // The old file is closed once the new one is open, so a failed Load() leaves the earlier file,
  // path and line number as they were.
  if (file_ != nullptr) std::fclose(file_);
  file_ = file;
  path_ = shown;
  lineNumber_ = 0;
  return true;
}

void CommandScript::Start() {
  failed_ = false;
  notHeld_ = false;
  expectations_.clear();
  ++generation_;
  timer_.start(0);
}

// Records and prints only; the caller must still arm the timer, or the script would stop there.
void CommandScript::Fail(std::size_t number, const std::string& why) {
  failed_ = true;
  PrintErr("brixola-headless: " + path_ + ":" + std::to_string(number) + ": " + why);
}

std::optional<std::string> CommandScript::ReadLine(bool& tooLong) {
  tooLong = false;
  if (file_ == nullptr) return std::nullopt;
  std::string line;
  int c = 0;
  // `c` is an int so that EOF stays distinct from the byte 0xFF.
  while ((c = std::fgetc(file_)) != EOF && c != '\n') {
    if (line.size() < kMaxLine) {
      line.push_back(static_cast<char>(c));
    } else {
      tooLong = true;  // the rest of the line is read and dropped
    }
  }
  // A blank line gives an empty string, not nullopt, and a last line without a newline still
  // counts: "a\n\nb" yields "a", "", "b", then the end.
  if (c == EOF && line.empty() && !tooLong) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// One command per call; the next one follows in the next pass of the event loop, or after
// the time of a `wait`.
void CommandScript::Next() {
  bool quit = false;
  for (int skipped = 0; skipped < kSkipPerPass; ++skipped) {
    bool tooLong = false;
    const std::optional<std::string> read = ReadLine(tooLong);
    if (!read) break;
    const std::size_t number = ++lineNumber_;
    const std::string& line = *read;
    if (tooLong) {
      Fail(number, "Zeile länger als " + std::to_string(kMaxLine) + " Zeichen - ignoriert");
      timer_.start(0);
      return;
    }
    std::vector<std::string_view> words = Words(line);
    if (words.empty() || words[0].starts_with('#')) continue;
    // `quit` with further words is not taken here but goes to the runner like other commands.
    if (words[0] == "quit" && words.size() == 1) {
      quit = true;
      break;
    }
    if (words[0] == "wait") {
      std::string error;
      std::optional<int> ms = ParseWaitMs({words.begin() + 1, words.end()}, error);
      if (!ms) {
        Fail(number, error);
        // A wrong `wait` counts as a failed command, and the script goes on without a pause.
        ms = 0;
      }
      timer_.start(*ms);
      return;
    }
    const bool expectation = words[0] == "expect" || words[0] == "wait-until";
    const auto started = std::chrono::steady_clock::now();
    // The runner's view of the line ends with Next(), since the string is local; the callback
    // therefore carries its own escaped copy and the line number.
    runner_(line, [this, number, expectation, started, shown = ShownText(line, 200),
                   generation = generation_](Outcome outcome, const std::string& failure) {
      // A late answer from an earlier run must neither enter this run's results nor arm the timer,
      // which would start the next line too soon.
      if (generation != generation_) return;
      if (outcome == Outcome::Wrong) Fail(number, "fehlgeschlagen: " + shown);
      if (outcome == Outcome::NotHeld) {
        notHeld_ = true;
        PrintFailure(path_ + ":" + std::to_string(number) + ": " + failure);
      }
      if (expectation) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        expectations_.push_back({number, shown, outcome,
                                 outcome == Outcome::Wrong ? "fehlgeschlagen: " + shown : failure,
                                 took.count()});
        if (verbose_ && outcome == Outcome::Ok) {
          PrintOut(path_ + ":" + std::to_string(number) + ": ok: " + shown);
        }
      }
      // Armed only when the line is done, so a waiting line holds back those behind it. A runner
      // that answers at once causes no recursion, because the timer fires from the event loop.
      timer_.start(0);
    });
    return;
  }
  // Reached on quit, at the end of the file, on a read error or after kSkipPerPass skipped lines.
  // With 2500 comment lines, two passes skip 1000 each and the third skips 500 and finds the end.
  if (!quit && file_ != nullptr && !std::feof(file_) && !std::ferror(file_)) {
    timer_.start(0);  // a long run of comments: the rest in the next pass
    return;
  }
  if (!quit && file_ != nullptr && std::ferror(file_)) {
    Fail(lineNumber_ + 1, std::string("Lesefehler: ") + std::strerror(errno));
  }
  if (file_ != nullptr) std::fclose(file_);
  // Nulled before the signal, so a slot that calls Load() does not close the same file twice.
  file_ = nullptr;
  emit finished(failed_ ? kCommandFailed : notHeld_ ? kExpectationFailed : 0);
}

std::string ExpectationsJUnit(const CommandScript& script) {
  int failures = 0, errors = 0;
  double seconds = 0;
  // Tallied first because the totals stand in the opening tags, ahead of the test cases.
  for (const CommandScript::Expectation& e : script.Expectations()) {
    failures += e.outcome == CommandScript::Outcome::NotHeld ? 1 : 0;
    errors += e.outcome == CommandScript::Outcome::Wrong ? 1 : 0;
    seconds += e.seconds;
  }
  // The leading space lets attributes be strung together; values are escaped because they hold
  // text from the command file.
  auto attr = [](std::string_view name, std::string_view value) {
    return " " + std::string(name) + "=\"" + conformance::XmlEscape(value) + "\"";
  };
  auto secs = [](double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", s);
    return std::string(buf);
  };
  const std::string tests = std::to_string(script.Expectations().size());
  const std::string counts = attr("tests", tests) + attr("failures", std::to_string(failures)) +
                             attr("errors", std::to_string(errors)) + attr("skipped", "0") +
                             attr("time", secs(seconds));
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x += "<testsuites" + attr("name", "brixola-headless --commands") + counts + ">\n";
  x += "  <testsuite" + attr("name", script.Path()) + counts + ">\n";
  for (const CommandScript::Expectation& e : script.Expectations()) {
    x += "    <testcase" + attr("name", std::to_string(e.line) + ": " + e.text) +
         attr("classname", "brixola.commands") + attr("time", secs(e.seconds));
    switch (e.outcome) {
      case CommandScript::Outcome::Ok:
        x += "/>\n";
        // This element closes itself, so the closing tag below is skipped.
        continue;
      case CommandScript::Outcome::NotHeld:
        x += ">\n      <failure" + attr("message", e.failure) + attr("type", "expectation") + ">" +
             conformance::XmlEscape(script.Path() + ":" + std::to_string(e.line) + ": " +
                                    e.failure) +
             "</failure>\n";
        break;
      case CommandScript::Outcome::Wrong:
        x += ">\n      <error" + attr("message", e.failure) + attr("type", "command") + "/>\n";
        break;
    }
    x += "    </testcase>\n";
  }
  x += "  </testsuite>\n</testsuites>\n";
  return x;
}

}  // namespace brixola

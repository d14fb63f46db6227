// Commands on stdin for the console front end.
#include "console.h"

#include "monitor/summary.h"
#include "tracefile.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QTimer>

#include "app/simulator.h"
#include "output.h"

namespace brixola {

namespace {

// Error lines written so far: a command failed when it wrote one.
std::uint64_t errorLines = 0;

void WriteLine(std::FILE* f, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), f);
  std::fputc('\n', f);
  std::fflush(f);
}

// A word of the input as it may be shown in a message: printable ASCII as it is, any other
// byte as \xNN, cut at 40 characters.
std::string Shown(std::string_view word) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : word.substr(0, 40)) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  if (word.size() > 40) out += "...";
  return out;
}

// An integer with an optional sign. A number beyond 64 bits saturates (the fields clamp it
// to their range anyway); anything else that is not a number gives nothing.
std::optional<int64_t> Integer(std::string_view w) {
  bool negative = false;
  if (!w.empty() && (w.front() == '+' || w.front() == '-')) {
    negative = w.front() == '-';
    w.remove_prefix(1);
  }
  if (w.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), magnitude);
  if (end != w.data() + w.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range || magnitude > uint64_t{1} << 62) {
    return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  if (ec != std::errc{}) return std::nullopt;
  auto v = static_cast<int64_t>(magnitude);
  return negative ? -v : v;
}

}  // namespace

void PrintOut(std::string_view line) {
  if (gStdOut != nullptr) {
    gStdOut->Print(line);
  } else {
    WriteLine(stdout, line);
  }
}
void PrintErr(std::string_view line) {
  ++errorLines;
  if (gStdErr != nullptr) {
    gStdErr->Print(line);
  } else {
    WriteLine(stderr, line);
  }
}

std::string ShownText(std::string_view text, std::size_t max) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  std::size_t i = 0;
  while (i < text.size() && i < max) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The length of a UTF-8 sequence starting here, 0 when it is none.
    std::size_t len = 0;
    if (b >= 0x20 && b < 0x7F) {
      len = 1;
    } else if (b >= 0xC2 && b <= 0xF4) {
      len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      if (i + len > text.size()) len = 0;
      for (std::size_t k = 1; k < len; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) len = 0;
      }
    }
    if (len > 0) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
      ++i;
    }
  }
  if (i < text.size()) out += "...";
  return out;
}

void PrintFailure(std::string_view line) {
  // A failure quotes what it expected (`expect log TEXT`, a counter's name): bytes from the
  // command file, escaped as every other echoed text is, so none reaches the terminal raw.
  const std::string shown = ShownText(line, line.size());
  if (gStdErr != nullptr) {
    gStdErr->Print(shown);
  } else {
    WriteLine(stderr, shown);
  }
}

std::string_view AfterFirstWord(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return line.substr(i);
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

Console::Console(Simulator& sim, int inputFd, TraceFile& trace, QObject* parent)
    : QObject(parent), sim_(sim), trace_(trace), checker_(sim, sim.FoundCounts()), input_(inputFd) {
  connect(&input_, &InputReader::received, this, &Console::OnInput);
  connect(&input_, &InputReader::ended, this, &Console::OnInputEnded);
  connect(&sim, &Simulator::logAppended, this, [this](const QString& line, int) {
    if (keepLog_) checker_.NoteLogLine(line.toUtf8().toStdString());
  });
}

// The end of the input does not stop the simulator; the register is still served.
void Console::OnInputEnded() {
  inputEnded_ = true;
  if (!pending_.empty() && !skipping_) typed_.push_back(pending_);
  pending_.clear();
  RunTypedLines();
}

void Console::OnInput(const QByteArray& bytes) {
  for (const char c : bytes) {
    if (c == '\n') {
      if (!skipping_) typed_.push_back(pending_);
      pending_.clear();
      skipping_ = false;
    } else if (!skipping_) {
      pending_.push_back(c);
      if (pending_.size() > kMaxLine) {
        PrintErr("brixola-headless: Zeile länger als " + std::to_string(kMaxLine) +
                 " Zeichen - ignoriert");
        pending_.clear();
        skipping_ = true;
      }
    }
  }
  RunTypedLines();
}

// Typed lines run in order; a wait-until holds the ones behind it, and while many wait, the
// input is not read.
void Console::RunTypedLines() {
  static constexpr std::size_t kMaxHeld = 1000;
  if (draining_) return;  // a line that finished at once: the loop below goes on
  draining_ = true;
  while (!typedBusy_ && !typed_.empty()) {
    const std::string line = std::move(typed_.front());
    typed_.pop_front();
    typedBusy_ = true;
    Execute(line, [this](Status status, const std::string& failure) {
      if (status == Status::NotHeld) PrintFailure(failure);
      typedBusy_ = false;
      RunTypedLines();
    });
  }
  draining_ = false;
  if (!inputEnded_) input_.SetEnabled(typed_.size() < kMaxHeld);
}

void Console::Execute(std::string_view line, const Done& done) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string_view> w = Words(line);
  if (!w.empty() && (w[0] == "expect" || w[0] == "wait-until")) keepLog_ = true;
  if (!w.empty() && w[0] == "expect") {
    Expect(AfterFirstWord(line), done);
    return;
  }
  if (!w.empty() && w[0] == "wait-until") {
    WaitUntil({w.begin() + 1, w.end()}, line, done);
    return;
  }
  const std::uint64_t before = errorLines;
  HandleLine(line);
  done(errorLines == before ? Status::Ok : Status::Wrong, {});
}

// A counter name that no counter has can never hold: a wrong command, not a failure.
bool Console::Known(const Expectation& e) {
  const auto* stat = std::get_if<Expectation::Stat>(&e.what);
  if (stat == nullptr || checker_.StatValue(stat->name)) return true;
  PrintErr("brixola-headless: expect stat: kein Zähler heißt " + Shown(stat->name) +
           " (die Namen nennt stats)");
  return false;
}

// expect EXPR: checked at once.
void Console::Expect(std::string_view expr, const Done& done) {
  std::string error;
  std::optional<Expectation> e = ParseExpectation(expr, error);
  if (!e) {
    PrintErr("brixola-headless: expect " + error);
    done(Status::Wrong, {});
    return;
  }
  if (!Known(*e)) {
    done(Status::Wrong, {});
    return;
  }
  ExpectationChecker::Verdict v = checker_.Check(*e);
  done(v.held ? Status::Ok : Status::NotHeld, v.failure);
}

// wait-until MS EXPR: the expectation is checked now and every few milliseconds while the
// register is served, until it holds or MS have passed.
void Console::WaitUntil(const std::vector<std::string_view>& args, std::string_view line,
                        const Done& done) {
  static constexpr const char* kUsage = "wait-until MS ERWARTUNG (wie nach expect)";
  std::optional<int64_t> ms = args.empty() ? std::nullopt : Integer(args[0]);
  if (!ms || *ms < 0 || *ms > kMaxWaitMs) {
    PrintErr("brixola-headless: " + std::string(kUsage) + ", MS von 0 bis " +
             std::to_string(kMaxWaitMs));
    done(Status::Wrong, {});
    return;
  }
  std::string error;
  std::optional<Expectation> e = ParseExpectation(AfterFirstWord(AfterFirstWord(line)), error);
  if (!e) {
    PrintErr("brixola-headless: wait-until " + error);
    done(Status::Wrong, {});
    return;
  }
  if (!Known(*e)) {
    done(Status::Wrong, {});
    return;
  }
  ExpectationChecker::Verdict v = checker_.Check(*e);
  if (v.held || *ms == 0) {
    done(v.held ? Status::Ok : Status::NotHeld, v.failure);
    return;
  }
  static constexpr int kCheckEveryMs = 5;
  auto* timer = new QTimer(this);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  timer->setInterval(kCheckEveryMs);
  connect(timer, &QTimer::timeout, this, [this, timer, clock, limit = *ms, expectation = *e, done] {
    const bool last = clock->elapsed() >= limit;
    ExpectationChecker::Verdict now = checker_.Check(expectation);
    if (!now.held && !last) return;
    timer->stop();
    timer->deleteLater();
    done(now.held ? Status::Ok : Status::NotHeld, now.failure);
  });
  timer->start();
}

// check: the limits of the findings, "name value" per line, then "."; check repeat-within MS
// sets how long the register has to repeat a telegram the simulator refused on purpose.
void Console::Check(const std::vector<std::string_view>& args) {
  static constexpr int64_t kMaxRepeatWithinMs = 3600 * 1000;
  if (args.empty()) {
    PrintOut("repeat-within " + std::to_string(sim_.RepeatWithinMs()));
    PrintOut(".");
    return;
  }
  std::optional<int64_t> ms =
      args.size() == 2 && args[0] == "repeat-within" ? Integer(args[1]) : std::nullopt;
  if (!ms || *ms < 1 || *ms > kMaxRepeatWithinMs) {
    PrintErr("brixola-headless: check | check repeat-within MS (1 bis " +
             std::to_string(kMaxRepeatWithinMs) + ")");
    return;
  }
  sim_.SetRepeatWithinMs(static_cast<int>(*ms));
}

// quantities [WAITER]: every non-zero cell of BestellMengen as "WAITER PLU QUANTITY", then ".".
void Console::Quantities(const std::vector<std::string_view>& args) {
  int64_t waiter = 0;
  if (args.size() > 1) {
    PrintErr("brixola-headless: quantities [KELLNER]");
    return;
  }
  if (args.size() == 1) {
    std::optional<int64_t> w = Integer(args[0]);
    if (!w || *w < 1 || *w > Ledger::kWaiters) {
      PrintErr("brixola-headless: quantities [KELLNER]: KELLNER ist eine Zahl von 1 bis " +
               std::to_string(Ledger::kWaiters) + ", nicht " + Shown(args[0]));
      return;
    }
    waiter = *w;
  }
  for (const Ledger::QuantityCell& c : sim_.LedgerTables().Quantities(waiter)) {
    PrintOut(std::to_string(c.waiter) + " " + std::to_string(c.article) + " " +
             std::to_string(c.quantity));
  }
  PrintOut(".");
}

void Console::HandleLine(std::string_view line) {
  std::vector<std::string_view> w = Words(line);
  if (w.empty()) return;
  std::string_view cmd = w.front();
  std::vector<std::string_view> args(w.begin() + 1, w.end());
  Simulator& sa = sim_;
  auto noArgs = [&]() {
    if (args.empty()) return true;
    PrintErr("brixola-headless: " + std::string(cmd) + " erwartet keine Angaben");
    return false;
  };

  if (cmd == "book") {
    Book(args);
  } else if (cmd == "free") {
    Free(args);
  } else if (cmd == "free-all") {
    if (noArgs()) sa.Button2Click();
  } else if (cmd == "tables") {
    if (noArgs()) PrintList(sa.OpenTables());
  } else if (cmd == "queue") {
    if (noArgs()) PrintList(sa.SendeBuffer());
  } else if (cmd == "quantities") {
    Quantities(args);
  } else if (cmd == "check") {
    Check(args);
  } else if (cmd == "clear-log") {
    if (noArgs()) sa.ErrListDblClick();
  } else if (cmd == "fault") {
    Fault(args);
  } else if (cmd == "trace") {
    Trace(args);
  } else if (cmd == "stats") {
    Stats(args);
  } else if (cmd == "quit") {
    if (noArgs()) emit quitRequested();
  } else {
    PrintErr("brixola-headless: unbekannter Befehl: " + Shown(cmd) +
             " (book, free, free-all, tables, queue, quantities, clear-log, trace, stats, fault, "
             "expect, wait-until, check, quit)");
  }
}

// trace on | trace off: the JSON Lines trace (--trace FILE, else stdout) is written or not.
void Console::Trace(const std::vector<std::string_view>& args) {
  if (args.size() != 1 || (args[0] != "on" && args[0] != "off")) {
    PrintErr("brixola-headless: trace on | trace off");
    return;
  }
  sim_.FlushTrace();
  trace_.Flush();  // what came before the switch is written as it was
  const bool on = args[0] == "on";
  std::string why;  // stdout always opens
  if (on && !trace_.IsOpen()) trace_.Open("-", why);
  trace_.SetOn(on);
  PrintOut(on ? "Ablaufverfolgung an" : "Ablaufverfolgung aus");
}

// stats: the counters, "name value" one per line, then "."; stats reset: all back to 0.
void Console::Stats(const std::vector<std::string_view>& args) {
  if (args.size() == 1 && args[0] == "reset") {
    sim_.ResetCounters();
    return;
  }
  if (!args.empty()) {
    PrintErr("brixola-headless: stats | stats reset");
    return;
  }
  std::string text = brixola::monitor::StatsText(sim_.Counters());
  // The findings' counters before the closing ".".
  text.resize(text.size() - 2);
  for (const FindingInfo& info : kFindingInfos) {
    text += "findings_" + std::string(info.key) + " " +
            std::to_string(sim_.FoundCounts().Get(info.kind)) + "\n";
  }
  text += ".";
  PrintOut(text);
}

// fault ...: arms or clears a fault; `fault` alone lists what is armed, then ".".
void Console::Fault(const std::vector<std::string_view>& args) {
  std::string error;
  std::optional<brixola::FaultCommand> cmd = brixola::ParseFaultCommand(args, error);
  if (!cmd) {
    PrintErr("brixola-headless: " + error);
    return;
  }
  if (cmd->kind == brixola::FaultCommand::Kind::List) {
    PrintList(sim_.FaultListing());
    return;
  }
  sim_.ApplyFault(*cmd);
}

// book SERVICE TABLE PLU QTY [SEAT]: the booking entry's "an Kasse Senden". Every field must
// be a number; the core holds each to its field's range and refuses a PLU above 99999.
void Console::Book(const std::vector<std::string_view>& args) {
  static constexpr const char* kUsage = "book SERVICE TISCH PLU ANZAHL [PLATZ]";
  if (args.size() < 4 || args.size() > 5) {
    PrintErr(std::string("brixola-headless: ") + (args.size() < 4 ? "zu wenige" : "zu viele") +
             " Angaben - " + kUsage);
    return;
  }
  static constexpr const char* kNames[] = {"SERVICE", "TISCH", "PLU", "ANZAHL", "PLATZ"};
  int64_t v[5] = {0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::optional<int64_t> n = Integer(args[i]);
    if (!n) {
      PrintErr(std::string("brixola-headless: ") + kNames[i] +
               " ist keine Zahl: " + Shown(args[i]) + " - " + kUsage);
      return;
    }
    v[i] = *n;
  }
  brixola::BookingEntry entry;
  entry.service = v[0];
  entry.table = v[1];
  entry.plu = v[2];
  entry.quantity = v[3];
  entry.seat = v[4];
  sim_.SendBtnClick(entry);
}

// free TABLE: "Tisch löschen" for that table.
void Console::Free(const std::vector<std::string_view>& args) {
  if (args.size() != 1) {
    PrintErr("brixola-headless: free TISCH erwartet genau eine Tischnummer");
    return;
  }
  std::optional<int64_t> table = Integer(args[0]);
  if (!table) {
    PrintErr("brixola-headless: TISCH ist keine Zahl: " + Shown(args[0]));
    return;
  }
  sim_.SetTable(*table, 0, 0);
}

void Console::PrintList(const auto& lines) {
  for (const std::string& line : lines) PrintOut(line);
  PrintOut(".");
}

}  // namespace brixola

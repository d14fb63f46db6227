// Expectations of a register test, parsed and checked.
#include "expectations.h"

#include <charconv>
#include <vector>

#include "app/simulator.h"
#include "console.h"
#include "monitor/counters.h"

namespace brixola {

namespace {

std::optional<int64_t> Number(std::string_view w) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  if (ec != std::errc{} || end != w.data() + w.size() || v < 0) return std::nullopt;
  return v;
}

// The text after the first word and the blanks behind it.
std::string_view RestAfterWord(std::string_view expr) {
  std::size_t i = 0;
  while (i < expr.size() && (expr[i] == ' ' || expr[i] == '\t')) ++i;
  while (i < expr.size() && expr[i] != ' ' && expr[i] != '\t') ++i;
  while (i < expr.size() && (expr[i] == ' ' || expr[i] == '\t')) ++i;
  return expr.substr(i);
}

constexpr const char* kUsage =
    "quantity W PLU N | table T W | table T free | queue N | stat NAME [>=|<=] N | log TEXT | "
    "findings N | finding KEY N";

}  // namespace

std::optional<Expectation> ParseExpectation(std::string_view expr, std::string& error) {
  std::vector<std::string_view> w = Words(expr);
  auto fail = [&](const std::string& why) -> std::optional<Expectation> {
    error = why + " - erwartet: " + kUsage;
    return std::nullopt;
  };
  if (w.empty()) return fail("keine Erwartung");
  const std::string_view what = w[0];
  auto numbers = [&](std::size_t from, std::size_t n, std::vector<int64_t>& out) {
    if (w.size() != from + n) return false;
    for (std::size_t i = from; i < w.size(); ++i) {
      std::optional<int64_t> v = Number(w[i]);
      if (!v) return false;
      out.push_back(*v);
    }
    return true;
  };
  std::vector<int64_t> v;
  if (what == "quantity") {
    if (!numbers(1, 3, v)) return fail("quantity W PLU N erwartet drei Zahlen");
    return Expectation{Expectation::Quantity{v[0], v[1], v[2]}};
  }
  if (what == "table") {
    if (w.size() == 3 && w[2] == "free") {
      std::optional<int64_t> t = Number(w[1]);
      if (!t) return fail("table T free erwartet eine Tischnummer");
      return Expectation{Expectation::Table{*t, 0}};
    }
    if (!numbers(1, 2, v)) return fail("table T W erwartet zwei Zahlen");
    return Expectation{Expectation::Table{v[0], v[1]}};
  }
  if (what == "queue") {
    if (!numbers(1, 1, v)) return fail("queue N erwartet eine Zahl");
    return Expectation{Expectation::Queue{v[0]}};
  }
  if (what == "stat") {
    if (w.size() != 3 && w.size() != 4) return fail("stat NAME [>=|<=] N");
    Expectation::Compare cmp = Expectation::Compare::Equal;
    if (w.size() == 4) {
      if (w[2] == ">=") {
        cmp = Expectation::Compare::AtLeast;
      } else if (w[2] == "<=") {
        cmp = Expectation::Compare::AtMost;
      } else if (w[2] != "=" && w[2] != "==") {
        return fail("stat NAME [>=|<=] N: Vergleich " + std::string(w[2]) + " unbekannt");
      }
    }
    std::optional<int64_t> n = Number(w.back());
    if (!n) return fail("stat NAME [>=|<=] N erwartet eine Zahl");
    return Expectation{Expectation::Stat{std::string(w[1]), cmp, *n}};
  }
  if (what == "log") {
    std::string_view text = RestAfterWord(expr);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty()) return fail("log TEXT erwartet einen Text");
    return Expectation{Expectation::Log{std::string(text)}};
  }
  if (what == "findings") {
    if (!numbers(1, 1, v)) return fail("findings N erwartet eine Zahl");
    return Expectation{Expectation::Findings{std::nullopt, v[0]}};
  }
  if (what == "finding") {
    if (w.size() != 3) return fail("finding KEY N");
    std::optional<FindingKind> kind = FindingByKey(w[1]);
    if (!kind) {
      std::string keys;
      for (const FindingInfo& info : kFindingInfos)
        keys += (keys.empty() ? "" : ", ") + std::string(info.key);
      error = "finding " + std::string(w[1]) + ": unbekannt (" + keys + ")";
      return std::nullopt;
    }
    std::optional<int64_t> n = Number(w[2]);
    if (!n) return fail("finding KEY N erwartet eine Zahl");
    return Expectation{Expectation::Findings{kind, *n}};
  }
  return fail("unbekannte Erwartung " + std::string(what));
}

void ExpectationChecker::NoteLogLine(std::string line) {
  if (log_.size() >= kMaxLogLines) {
    log_.pop_front();
    ++logDropped_;
  }
  log_.push_back(std::move(line));
}

std::optional<uint64_t> ExpectationChecker::StatValue(std::string_view name) const {
  const monitor::Counters& counters = sim_.Counters();
  for (std::size_t i = 0; i < monitor::kCounterCount; ++i) {
    const auto c = static_cast<monitor::Counter>(i);
    if (monitor::CounterName(c) == name) return counters.Get(c);
  }
  if (name.starts_with("findings_")) {
    std::optional<FindingKind> kind = FindingByKey(name.substr(9));
    if (kind) return findings_.Get(*kind);
  }
  return std::nullopt;
}

namespace {

std::string FindingsNow(const FindingCounts& counts) {
  std::string out = std::to_string(counts.Total());
  std::string detail;
  for (const FindingInfo& info : kFindingInfos) {
    const uint64_t n = counts.Get(info.kind);
    if (n != 0)
      detail += (detail.empty() ? "" : ", ") + std::string(info.key) + " " + std::to_string(n);
  }
  if (!detail.empty()) out += " (" + detail + ")";
  return out;
}

}  // namespace

ExpectationChecker::Verdict ExpectationChecker::Check(const Expectation& e) {
  Verdict v;
  if (const auto* q = std::get_if<Expectation::Quantity>(&e.what)) {
    const bool inTable = q->waiter >= 1 && q->waiter <= Ledger::kWaiters && q->article >= 1 &&
                         q->article <= Ledger::kArticles;
    const int held = inTable ? sim_.LedgerTables().Quantity(static_cast<int>(q->waiter),
                                                            static_cast<int>(q->article))
                             : 0;
    v.held = held == q->quantity;
    v.failure = "erwartet Kellner " + std::to_string(q->waiter) + " Artikel " +
                std::to_string(q->article) + " Menge " + std::to_string(q->quantity) +
                ", ist Menge " + std::to_string(held);
  } else if (const auto* t = std::get_if<Expectation::Table>(&e.what)) {
    const int waiter =
        t->table < Ledger::kTables ? sim_.LedgerTables().Table(static_cast<int>(t->table)) : 0;
    v.held = waiter == t->waiter;
    auto shown = [](int64_t w) {
      return w == 0 ? std::string("frei") : "Kellner " + std::to_string(w);
    };
    v.failure = "erwartet Tisch " + std::to_string(t->table) + " " + shown(t->waiter) + ", ist " +
                shown(waiter);
  } else if (const auto* qu = std::get_if<Expectation::Queue>(&e.what)) {
    const std::size_t lines = sim_.SendeBuffer().size();
    v.held = static_cast<int64_t>(lines) == qu->lines;
    v.failure = "erwartet " + std::to_string(qu->lines) + (qu->lines == 1 ? " Zeile" : " Zeilen") +
                " im Sendebuffer, ist " + std::to_string(lines);
  } else if (const auto* s = std::get_if<Expectation::Stat>(&e.what)) {
    std::optional<uint64_t> value = StatValue(s->name);
    const char* op = s->compare == Expectation::Compare::AtLeast  ? ">= "
                     : s->compare == Expectation::Compare::AtMost ? "<= "
                                                                  : "";
    const std::string expected = "erwartet " + s->name + " " + op + std::to_string(s->value);
    if (!value) {
      v.failure = expected + ", ist kein Zähler dieses Namens";
    } else {
      const auto want = static_cast<uint64_t>(s->value);
      v.held = s->compare == Expectation::Compare::AtLeast  ? *value >= want
               : s->compare == Expectation::Compare::AtMost ? *value <= want
                                                            : *value == want;
      v.failure = expected + ", ist " + std::to_string(*value);
    }
  } else if (const auto* l = std::get_if<Expectation::Log>(&e.what)) {
    for (const std::string& line : log_) {
      if (line.find(l->text) != std::string::npos) {
        v.held = true;
        break;
      }
    }
    if (v.held) {
      log_.clear();
      logDropped_ = 0;
    } else {
      v.failure = "erwartet eine Logzeile mit \"" + l->text + "\", ist keine unter " +
                  std::to_string(log_.size() + logDropped_) + " Zeilen";
      if (logDropped_ != 0) {
        v.failure += " (die ältesten " + std::to_string(logDropped_) + " nicht mehr geprüft)";
      }
    }
  } else if (const auto* f = std::get_if<Expectation::Findings>(&e.what)) {
    const uint64_t n = f->kind ? findings_.Get(*f->kind) : findings_.Total();
    v.held = n == static_cast<uint64_t>(f->count);
    if (f->kind) {
      v.failure = "erwartet " + std::string(FindingKey(*f->kind)) + " " + std::to_string(f->count) +
                  ", ist " + std::to_string(n);
    } else {
      v.failure =
          "erwartet " + std::to_string(f->count) + " Kassenfehler, ist " + FindingsNow(findings_);
    }
  }
  if (v.held) v.failure.clear();
  return v;
}

}  // namespace brixola

// The emulator's command parser.
#include "command.h"

#include <array>
#include <charconv>
#include <vector>

namespace brixola::kasse {

namespace {

using Kind = Command::Kind;

// ParseCommand compares this with the caller's protocol before it counts arguments, so a command
// typed for the wrong protocol is told about the protocol and not about its usage.
enum class Needs { Any, Line, Block };

// A field: its name for messages and its range.
struct Field {
  const char* name;
  // Both ends are allowed values: a waiter of 0..999 takes 0 as well as 999.
  int min, max;
};

// One row of the command table. A row may hold three fields at most, because ParseCommand stores
// the numbers through three slots (a, b, c) and indexes them by field position.
struct Syntax {
  const char* word;
  Kind kind;
  Needs needs;
  std::vector<Field> fields;  // the numbers, in order
  // Must not exceed fields.size(): the least count is their unsigned difference. With one field
  // and optional 1, as for sync, zero or one number is accepted.
  int optional = 0;           // how many of the last fields may be left out
};

// The ranges follow the fields of the wire formats: three digits for a waiter and five for an
// article, table or quantity in a telegram; one BCD pair for a waiter, two for a table or a
// quantity and three for a PLU in a request block. A negative posting quantity -N is sent as
// 10000 - N, the register's way of writing a cancellation.
std::vector<Syntax> SyntaxFor(WireProtocol p) {
  // The table is built for the protocol because the ranges differ: "table 5 12345" passes in the
  // line protocol and is outside 0..9999 in the block protocol.
  bool line = p == WireProtocol::Line;
  Field waiter = line ? Field{"waiter", 0, 999} : Field{"waiter", 0, 99};
  Field table = line ? Field{"table", 0, 99999} : Field{"table", 0, 9999};
  return {
      {"sync", Kind::Sync, Needs::Any, {{"milliseconds", 0, 3600000}}, 1},
      {"poll", Kind::Poll, Needs::Line, {}},
      {"fetch", Kind::Fetch, Needs::Any, {{"count", 0, 100000}}, 1},
      {"order", Kind::Order, Needs::Line, {waiter, {"article", 0, 99999}, {"quantity", 0, 99999}}},
      {"cancel",
       Kind::Cancel,
       Needs::Line,
       {waiter, {"article", 0, 99999}, {"quantity", 0, 99999}}},
      {"waiter-cancel", Kind::WaiterCancel, Needs::Line, {waiter}},
      {"table", Kind::Table, Needs::Any, {waiter, table}},
      {"free", Kind::Free, Needs::Any, {table}},
      {"posting",
       Kind::Posting,
       Needs::Block,
       {waiter, {"PLU", 0, 999999}, {"quantity", -8999, 9999}}},
      {"short", Kind::Short, Needs::Block, {}},
      {"nak-next", Kind::NakNext, Needs::Any, {}},
      {"wait", Kind::Wait, Needs::Any, {{"milliseconds", 0, 3600000}}},
      {"gap", Kind::Gap, Needs::Line, {{"milliseconds", 0, 60000}}},
      {"quit", Kind::Quit, Needs::Any, {}},
  };
}

// Splits at runs of blanks and tabs. The words are views into `s`, so the text behind it must live
// as long as they are used.
std::vector<std::string_view> Split(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    // With trailing blanks the inner loops end with i == j at the end of the text; without this
    // test an empty word would be added and counted as an argument.
    if (j > i) words.push_back(s.substr(i, j - i));
    i = j;
  }
  return words;
}

// The whole word must be a number: "-5" gives -5, while "5x", "+5", an empty word and a value too
// large for int give nullopt.
std::optional<int> Number(std::string_view w) {
  int value = 0;
  auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), value);
  if (ec != std::errc{} || end != w.data() + w.size()) return std::nullopt;
  return value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Meant for Line and Block only; Any would get the block protocol's text.
const char* NeedsText(Needs n) {
  return n == Needs::Line ? "the line protocol (register types 0 and 1)"
                          : "the block protocol (register type 2)";
}

}  // namespace

// A kind in neither list fits both protocols, so a new kind that belongs to one of them has to be
// added to its list here.
std::optional<std::string> MisbehaveFits(Misbehave m, WireProtocol protocol) {
  const bool line = m == Misbehave::BadLrc || m == Misbehave::FieldWidths ||
                    m == Misbehave::ShortPollWait || m == Misbehave::OfflineNoRetry ||
                    m == Misbehave::LateStray || m == Misbehave::NoPoll;
  const bool block = m == Misbehave::BadCheck || m == Misbehave::NoEot || m == Misbehave::NoReopen;
  if (line && protocol != WireProtocol::Line) {
    return "misbehave " + std::string(MisbehaveName(m)) + " needs " +
           std::string(NeedsText(Needs::Line));
  }
  if (block && protocol != WireProtocol::Block) {
    return "misbehave " + std::string(MisbehaveName(m)) + " needs " +
           std::string(NeedsText(Needs::Block));
  }
  return std::nullopt;
}

std::optional<Command> ParseCommand(std::string_view line, WireProtocol protocol,
                                    std::string& error) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  std::size_t first = line.find_first_not_of(" \t");
  // A blank line or comment is a success with Kind::None; nullopt is kept for errors, which also
  // set `error`.
  if (first == std::string_view::npos || line[first] == '#') return Command{};
  line.remove_prefix(first);

  // job TEXT: the text is everything after "job" and one blank, '#' included.
  if (line == "job" || line.starts_with("job ")) {
    if (protocol != WireProtocol::Line) {
      error = "job needs " + std::string(NeedsText(Needs::Line));
      return std::nullopt;
    }
    Command cmd;
    cmd.kind = Kind::Job;
    // Cuts exactly the four characters "job ", so a second blank belongs to the text. A bare "job"
    // leaves the text empty.
    if (line.size() > 4) cmd.text = std::string(line.substr(4));
    return cmd;
  }

  // The '#' needs no blank before it: "wait 5#x" is read as "wait 5".
  if (std::size_t hash = line.find('#'); hash != std::string_view::npos) {
    line = line.substr(0, hash);
  }
  std::vector<std::string_view> words = Split(line);
  // There is at least one word here: the line begins with a character that is neither a blank nor
  // '#', so the cut above cannot empty it.
  std::string_view word = words.front();

  if (word == "misbehave") {
    std::optional<Misbehave> m = words.size() == 2 ? MisbehaveByName(words[1]) : std::nullopt;
    if (!m) {
      error = "usage: misbehave KIND (" + MisbehaveNames() + ")";
      return std::nullopt;
    }
    if (std::optional<std::string> wrong = MisbehaveFits(*m, protocol)) {
      error = *wrong;
      return std::nullopt;
    }
    Command cmd;
    cmd.kind = Kind::Misbehave;
    // The name is stored, not the value; Engine::Execute looks it up again.
    cmd.text = std::string(words[1]);
    return cmd;
  }

  if (word == "raw") {
    Command cmd;
    cmd.kind = Kind::Raw;
    std::string digits;
    // The words are joined before pairing, so "raw 024B" and "raw 02 4B" give the same bytes and
    // only the total number of digits has to be even.
    for (std::size_t i = 1; i < words.size(); ++i) digits.append(words[i]);
    if (digits.empty() || digits.size() % 2 != 0) {
      error = "raw needs hex bytes (two digits each), e.g. raw 05 or raw 02 4B 03 48";
      return std::nullopt;
    }
    for (std::size_t i = 0; i < digits.size(); i += 2) {
      int hi = HexDigit(digits[i]), lo = HexDigit(digits[i + 1]);
      if (hi < 0 || lo < 0) {
        error = "raw: not a hex byte: " + digits.substr(i, 2);
        return std::nullopt;
      }
      cmd.text.push_back(static_cast<char>(hi * 16 + lo));
    }
    return cmd;
  }

  for (const Syntax& s : SyntaxFor(protocol)) {
    if (word != s.word) continue;
    if (s.needs == Needs::Line && protocol != WireProtocol::Line) {
      error = std::string(s.word) + " needs " + NeedsText(Needs::Line);
      return std::nullopt;
    }
    if (s.needs == Needs::Block && protocol != WireProtocol::Block) {
      error = std::string(s.word) + " needs " + NeedsText(Needs::Block);
      return std::nullopt;
    }
    // The command word itself is not counted. For "fetch" least is 0 and most is 1; for "order"
    // both are 3.
    std::size_t given = words.size() - 1, most = s.fields.size(),
                least = s.fields.size() - static_cast<std::size_t>(s.optional);
    if (given < least || given > most) {
      std::string usage = s.word;
      for (std::size_t i = 0; i < most; ++i) {
        usage += i >= least ? " [" : " ";
        usage += s.fields[i].name;
        if (i >= least) usage += "]";
      }
      error = "usage: " + usage;
      return std::nullopt;
    }
    Command cmd;
    cmd.kind = s.kind;
    // The first number goes to a, the second to b, the third to c. Numbers left out stay 0.
    std::array<int*, 3> slots{&cmd.a, &cmd.b, &cmd.c};
    for (std::size_t i = 0; i < given; ++i) {
      const Field& f = s.fields[i];
      std::optional<int> v = Number(words[i + 1]);
      if (!v) {
        error =
            std::string(s.word) + ": " + f.name + " is not a number: " + std::string(words[i + 1]);
        return std::nullopt;
      }
      if (*v < f.min || *v > f.max) {
        error = std::string(s.word) + ": " + f.name + " " + std::to_string(*v) + " outside " +
                std::to_string(f.min) + ".." + std::to_string(f.max);
        return std::nullopt;
      }
      *slots[i] = *v;
    }
    // Tells "fetch 0" from "fetch": both leave a at 0, but only the first sets this, and the
    // engine then compares the number of bookings with it.
    cmd.hasCount = s.optional > 0 && given == most;
    return cmd;
  }
  error = "unknown command: " + std::string(word);
  return std::nullopt;
}

}  // namespace brixola::kasse

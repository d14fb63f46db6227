// The flat JSON object reader: a recursive-descent parser over one line, with no nesting.
#include "monitor/jsonobject.h"

#include <charconv>
#include <cstdint>

namespace brixola::monitor {

namespace {

// Recursive-descent reader for one line, used once per line. Its methods share pos_: each starts
// at the first character of what it reads and leaves pos_ just behind it. Nothing backtracks to
// try another reading, so the first failure is final. Fail records the message and returns
// nullopt, which converts to whichever optional the caller returns.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  std::optional<JsonObject> Object() {
    JsonObject obj;
    Blanks();
    if (!Take('{')) return Fail("expected '{'");
    Blanks();
    if (Take('}')) return End(std::move(obj));
    for (;;) {
      Blanks();
      if (Peek() != '"') return Fail("expected a key in double quotes");
      // String skips one character without looking at it, so the quote has to be checked before
      // the call, as here and in Value.
      std::optional<std::string> key = String();
      if (!key) return std::nullopt;
      Blanks();
      if (!Take(':')) return Fail("expected ':' after the key");
      Blanks();
      std::optional<JsonValue> value = Value();
      if (!value) return std::nullopt;
      // A repeated key is refused rather than overwritten. The check runs after the value is read,
      // so the column lies behind it: {"a":1,"a":2} fails at column 13.
      if (obj.contains(*key)) return Fail("key \"" + *key + "\" appears twice");
      obj.emplace(std::move(*key), std::move(*value));
      Blanks();
      // After a comma the loop insists on a key, so a trailing comma as in {"a":1,} is an error.
      if (Take(',')) continue;
      if (Take('}')) return End(std::move(obj));
      return Fail("expected ',' or '}'");
    }
  }

  const std::string& Error() const { return error_; }

 private:
  std::optional<JsonObject> End(JsonObject obj) {
    Blanks();
    // Only blanks may follow the closing brace; a second object on the same line is refused.
    if (pos_ != s_.size()) return Fail("text after the object");
    return obj;
  }

  std::optional<JsonValue> Value() {
    JsonValue v;
    char c = Peek();
    if (c == '"') {
      std::optional<std::string> s = String();
      if (!s) return std::nullopt;
      v.kind = JsonValue::Kind::String;
      v.string = std::move(*s);
      return v;
    }
    if (c == '{' || c == '[') return Fail("nested objects and arrays are not read");
    // Word compares a prefix only. A longer word such as "trueish" passes here and fails in
    // Object, which then expects ',' or '}'.
    if (Word("true")) {
      v.kind = JsonValue::Kind::Bool;
      v.boolean = true;
      return v;
    }
    if (Word("false")) {
      v.kind = JsonValue::Kind::Bool;
      return v;
    }
    if (Word("null")) return v;
    if (c == '-' || (c >= '0' && c <= '9')) return Number();
    return Fail("expected a value");
  }

  // JSON's number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  std::optional<JsonValue> Number() {
    std::size_t start = pos_;
    Take('-');
    // A leading zero ends the integer part: "007" is read as 0, and Object then fails on the next
    // digit.
    if (Take('0')) {
    } else if (!Digits()) {
      return Fail("expected a digit");
    }
    if (Take('.') && !Digits()) return Fail("expected a digit after '.'");
    if (Take('e') || Take('E')) {
      if (!Take('+')) Take('-');
      if (!Digits()) return Fail("expected a digit in the exponent");
    }
    JsonValue v;
    v.kind = JsonValue::Kind::Number;
    const char* first = s_.data() + start;
    const char* last = s_.data() + pos_;
    // The grammar is checked first because from_chars also accepts forms JSON lacks, such as
    // "-inf". What can still fail is the range, as with 1e999; pos_ then goes back so that the
    // column names the start of the number.
    auto [end, ec] = std::from_chars(first, last, v.number);
    if (ec != std::errc{} || end != last) {
      pos_ = start;
      return Fail("number out of range");
    }
    return v;
  }

  bool Digits() {
    std::size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  std::optional<std::string> String() {
    ++pos_;  // the opening quote
    std::string out;
    for (;;) {
      if (pos_ >= s_.size()) return Fail("string without its closing quote");
      // Unsigned, because a UTF-8 byte from 0x80 up would be negative in a signed char and fall
      // under the control character test below.
      auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c < 0x20) return Fail("control character inside a string");
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      ++pos_;
      if (pos_ >= s_.size()) return Fail("string without its closing quote");
      char e = s_[pos_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::optional<uint32_t> cp = CodePoint();
          if (!cp) return std::nullopt;
          AppendUtf8(out, *cp);
          break;
        }
        default:
          // Steps back onto the escape letter so that the reported column points at it.
          --pos_;
          return Fail(std::string("unknown escape \\") + e);
      }
    }
  }

  // After "\u": four hex digits, and a second "\uXXXX" for a surrogate pair.
  std::optional<uint32_t> CodePoint() {
    std::optional<uint32_t> hi = Hex4();
    if (!hi) return std::nullopt;
    if (*hi >= 0xDC00 && *hi <= 0xDFFF) return Fail("low surrogate without a high one");
    if (*hi < 0xD800 || *hi > 0xDBFF) return hi;
    if (!Take('\\') || !Take('u')) return Fail("high surrogate without a low one");
    std::optional<uint32_t> lo = Hex4();
    if (!lo) return std::nullopt;
    if (*lo < 0xDC00 || *lo > 0xDFFF) return Fail("high surrogate without a low one");
    return 0x10000 + ((*hi - 0xD800) << 10) + (*lo - 0xDC00);
  }

  std::optional<uint32_t> Hex4() {
    uint32_t v = 0;
    // pos_ moves only past a good digit, so an error names the bad character. At the end of the
    // line Peek gives '\0', which is no digit and fails too.
    for (int i = 0; i < 4; ++i, ++pos_) {
      char c = Peek();
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return Fail("expected four hex digits after \\u");
      v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
  }

  // Takes what CodePoint returns: no surrogates, at most 0x10FFFF. For example 0xE9 becomes the
  // two bytes C3 A9.
  static void AppendUtf8(std::string& out, uint32_t cp) {
    auto put = [&out](uint32_t b) { out.push_back(static_cast<char>(b)); };
    if (cp < 0x80) {
      put(cp);
    } else if (cp < 0x800) {
      put(0xC0 | (cp >> 6));
      put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      put(0xE0 | (cp >> 12));
      put(0x80 | ((cp >> 6) & 0x3F));
      put(0x80 | (cp & 0x3F));
    } else {
      put(0xF0 | (cp >> 18));
      put(0x80 | ((cp >> 12) & 0x3F));
      put(0x80 | ((cp >> 6) & 0x3F));
      put(0x80 | (cp & 0x3F));
    }
  }

  bool Word(std::string_view w) {
    if (s_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }
  char Peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  bool Take(char c) {
    // Peek also gives '\0' at the end of the line; the position test keeps that from passing for a
    // real character.
    if (Peek() != c || pos_ >= s_.size()) return false;
    ++pos_;
    return true;
  }
  void Blanks() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n'))
      ++pos_;
  }
  std::nullopt_t Fail(const std::string& why) {
    if (error_.empty()) error_ = "column " + std::to_string(pos_ + 1) + ": " + why;
    return std::nullopt;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

std::optional<JsonObject> ParseJsonObject(std::string_view line, std::string& error) {
  Parser p(line);
  std::optional<JsonObject> obj = p.Object();
  if (!obj) error = p.Error();
  return obj;
}

}  // namespace brixola::monitor

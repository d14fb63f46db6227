// A reader for one line of JSON Lines holding a flat object: string, number, true, false and
// null values under string keys, no nested objects or arrays. It reads the traces the
// simulator writes, one frame per line.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brixola::monitor {

struct JsonValue {
  enum class Kind { Null, Bool, Number, String };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string string;  // UTF-8; \uXXXX escapes (surrogate pairs included) are decoded
};

using JsonObject = std::map<std::string, JsonValue, std::less<>>;

// Parses `line` as one flat object; blanks around it and between its tokens are allowed. On
// error, nullopt and in `error` what is wrong and at which column (1-based).
std::optional<JsonObject> ParseJsonObject(std::string_view line, std::string& error);

}  // namespace brixola::monitor

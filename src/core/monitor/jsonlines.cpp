#include "monitor/jsonlines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <utility>

#include "monitor/jsonobject.h"
#include "monitor/summary.h"

namespace brixola::monitor {

namespace {

constexpr FrameKind kKinds[] = {FrameKind::Enq,     FrameKind::Ack,      FrameKind::Nak,
                                FrameKind::Eot,     FrameKind::Telegram, FrameKind::Block,
                                FrameKind::Control, FrameKind::Stray,    FrameKind::Port};

void AppendString(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", u);
      out += buf;
    } else {
      out += c;  // UTF-8 passes unchanged
    }
  }
  out += '"';
}

// A single control byte whose text only repeats its frame's name ("ENQ"): the most frequent
// rows of a trace, written without "text" and read back with it.
bool SingleControl(FrameKind kind) {
  switch (kind) {
    case FrameKind::Enq:
    case FrameKind::Ack:
    case FrameKind::Nak:
    case FrameKind::Eot:
      return true;
    case FrameKind::Telegram:
    case FrameKind::Block:
    case FrameKind::Control:
    case FrameKind::Stray:
    case FrameKind::Port:
      break;
  }
  return false;
}

bool RepeatsKind(const Frame& f) {
  return SingleControl(f.kind) && f.text == KindName(f.kind);
}

}  // namespace

std::string JsonLine(const Frame& f) {
  std::string out;
  out.reserve(64 + f.bytes.size() * 3 + f.text.size());
  char t[32];
  std::snprintf(t, sizeof t, "%llu.%06llu", static_cast<unsigned long long>(f.t / 1'000'000),
                static_cast<unsigned long long>(f.t % 1'000'000));
  out += "{\"t\":";
  out += t;
  // A frame's last byte never comes before its first (a row built without an end time).
  const uint64_t tEnd = std::max(f.t, f.tEnd);
  std::snprintf(t, sizeof t, "%llu.%06llu", static_cast<unsigned long long>(tEnd / 1'000'000),
                static_cast<unsigned long long>(tEnd % 1'000'000));
  out += ",\"t_end\":";
  out += t;
  out += ",\"dir\":\"";
  out += DirName(f.dir);
  out += "\",\"hex\":\"";
  out += HexBytes(f.bytes);
  out += "\",\"frame\":\"";
  out += KindName(f.kind);
  out += '"';
  if (!RepeatsKind(f)) {
    out += ",\"text\":";
    AppendString(out, f.text);
  }
  if (f.check != Check::None) out += f.check == Check::Good ? ",\"ok\":true" : ",\"ok\":false";
  if (!f.fault.empty()) {
    out += ",\"fault\":";
    AppendString(out, f.fault);
  }
  if (f.event) {
    out += ",\"kind\":\"";
    out += EventKey(*f.event);
    out += '"';
  }
  if (!f.finding.empty()) {
    out += ",\"finding\":";
    AppendString(out, f.finding);
  }
  if (f.utcOffsetMinutes) {
    out += ",\"wall\":\"";
    out += IsoWallTime(WallTime{f.wallMs, *f.utcOffsetMinutes});
    out += '"';
  }
  out += '}';
  return out;
}

std::optional<Frame> ParseJsonLine(std::string_view line) {
  constexpr double kMaxSeconds = kMaxTraceSeconds;
  std::string error;
  const std::optional<JsonObject> obj = ParseJsonObject(line, error);
  if (!obj) return std::nullopt;
  // A field of the given kind, or null when it is missing or of another kind.
  const auto field = [&](std::string_view key, JsonValue::Kind kind) -> const JsonValue* {
    auto it = obj->find(key);
    return it != obj->end() && it->second.kind == kind ? &it->second : nullptr;
  };
  // The optional fields may be left out, never be of another kind.
  const auto wrongKind = [&](std::string_view key, JsonValue::Kind kind) {
    return obj->contains(key) && field(key, kind) == nullptr;
  };
  const JsonValue* t = field("t", JsonValue::Kind::Number);
  const JsonValue* dir = field("dir", JsonValue::Kind::String);
  const JsonValue* kind = field("frame", JsonValue::Kind::String);
  if (t == nullptr || !(t->number >= 0 && t->number <= kMaxSeconds) || dir == nullptr ||
      kind == nullptr || wrongKind("hex", JsonValue::Kind::String) ||
      wrongKind("ok", JsonValue::Kind::Bool) || wrongKind("text", JsonValue::Kind::String) ||
      wrongKind("fault", JsonValue::Kind::String) || wrongKind("t_end", JsonValue::Kind::Number) ||
      wrongKind("kind", JsonValue::Kind::String) || wrongKind("finding", JsonValue::Kind::String) ||
      wrongKind("wall", JsonValue::Kind::String))
    return std::nullopt;
  Frame f;
  f.t = static_cast<uint64_t>(std::llround(t->number * 1e6));
  // Traces written before "t_end" was written: the frame ends where it begins.
  f.tEnd = f.t;
  if (const JsonValue* tEnd = field("t_end", JsonValue::Kind::Number)) {
    if (!(tEnd->number >= t->number && tEnd->number <= kMaxSeconds)) return std::nullopt;
    f.tEnd = static_cast<uint64_t>(std::llround(tEnd->number * 1e6));
  }
  if (dir->string == "rx")
    f.dir = Dir::Rx;
  else if (dir->string == "tx")
    f.dir = Dir::Tx;
  else if (dir->string == "event")
    f.dir = Dir::Event;
  else
    return std::nullopt;
  const auto* k = std::find_if(std::begin(kKinds), std::end(kKinds), [&](FrameKind candidate) {
    return KindName(candidate) == kind->string;
  });
  if (k == std::end(kKinds)) return std::nullopt;
  f.kind = *k;
  if (const JsonValue* hex = field("hex", JsonValue::Kind::String)) {
    std::optional<std::string> bytes = ParseHexBytes(hex->string);
    if (!bytes) return std::nullopt;
    f.bytes = std::move(*bytes);
  }
  if (const JsonValue* ok = field("ok", JsonValue::Kind::Bool))
    f.check = ok->boolean ? Check::Good : Check::Bad;
  if (const JsonValue* text = field("text", JsonValue::Kind::String)) {
    f.text = text->string;
  } else if (SingleControl(f.kind)) {
    f.text = KindName(f.kind);
  }
  if (const JsonValue* fault = field("fault", JsonValue::Kind::String)) f.fault = fault->string;
  // A key this reader does not know (written by a later version) is left out, not refused.
  if (const JsonValue* key = field("kind", JsonValue::Kind::String))
    f.event = EventKindOfKey(key->string);
  if (const JsonValue* finding = field("finding", JsonValue::Kind::String))
    f.finding = finding->string;
  if (const JsonValue* wall = field("wall", JsonValue::Kind::String)) {
    const std::optional<WallTime> read = ParseIsoWallTime(wall->string);
    if (!read) return std::nullopt;
    f.wallMs = read->ms;
    f.utcOffsetMinutes = static_cast<int16_t>(read->offsetMinutes);
  }
  return f;
}

}  // namespace brixola::monitor

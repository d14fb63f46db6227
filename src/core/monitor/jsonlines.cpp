#include "monitor/jsonlines.h"

#include <cstdio>

namespace brixola::monitor {

namespace {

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

// A small reader for the objects JsonLine writes: string, number and boolean values.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
  }
  bool Take(char c) {
    Space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool AtEnd() {
    Space();
    return i_ == s_.size();
  }
  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return std::nullopt;
      char e = s_[i_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'u': {
          if (i_ + 4 > s_.size()) return std::nullopt;
          unsigned v = 0;
          for (int k = 0; k < 4; ++k) {
            char h = s_[i_++];
            v = v * 16 + static_cast<unsigned>(h >= 'a'   ? h - 'a' + 10
                                               : h >= 'A' ? h - 'A' + 10
                                                          : h - '0');
          }
          if (v >= 0x80) return std::nullopt;  // JsonLine escapes control characters only
          out += static_cast<char>(v);
          break;
        }
        default:
          out += e;
      }
    }
    return std::nullopt;
  }
  std::string_view Bare() {  // a number, true or false
    Space();
    std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ' ') ++i_;
    return s_.substr(start, i_ - start);
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

std::optional<uint64_t> ParseSeconds(std::string_view v) {
  uint64_t whole = 0, frac = 0;
  std::size_t i = 0, digits = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) whole = whole * 10 + (v[i] - '0');
  if (i == 0) return std::nullopt;
  if (i < v.size() && v[i] == '.') {
    for (++i; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i, ++digits)
      if (digits < 6) frac = frac * 10 + (v[i] - '0');
  }
  if (i != v.size()) return std::nullopt;
  for (; digits < 6; ++digits) frac *= 10;
  return whole * 1'000'000 + frac;
}

std::optional<std::string> ParseHex(std::string_view hex) {
  std::string bytes;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    if (i + 1 >= hex.size()) return std::nullopt;
    int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes += static_cast<char>(hi << 4 | lo);
    i += 2;
  }
  return bytes;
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
  out += ",\"dir\":\"";
  out += DirName(f.dir);
  out += "\",\"hex\":\"";
  out += HexBytes(f.bytes);
  out += "\",\"frame\":\"";
  out += KindName(f.kind);
  out += "\",\"text\":";
  AppendString(out, f.text);
  if (f.check != Check::None) out += f.check == Check::Good ? ",\"ok\":true" : ",\"ok\":false";
  if (!f.fault.empty()) {
    out += ",\"fault\":";
    AppendString(out, f.fault);
  }
  out += '}';
  return out;
}

std::optional<Frame> ParseJsonLine(std::string_view line) {
  Reader r(line);
  if (!r.Take('{')) return std::nullopt;
  Frame f;
  bool haveT = false, haveDir = false, haveKind = false;
  if (r.Take('}')) return std::nullopt;
  do {
    auto key = r.String();
    if (!key || !r.Take(':')) return std::nullopt;
    if (*key == "t") {
      auto t = ParseSeconds(r.Bare());
      if (!t) return std::nullopt;
      f.t = *t;
      haveT = true;
    } else if (*key == "ok") {
      std::string_view v = r.Bare();
      if (v != "true" && v != "false") return std::nullopt;
      f.check = v == "true" ? Check::Good : Check::Bad;
    } else {
      auto v = r.String();
      if (!v) return std::nullopt;
      if (*key == "dir") {
        haveDir = true;
        if (*v == "rx")
          f.dir = Dir::Rx;
        else if (*v == "tx")
          f.dir = Dir::Tx;
        else if (*v == "event")
          f.dir = Dir::Event;
        else
          return std::nullopt;
      } else if (*key == "hex") {
        auto bytes = ParseHex(*v);
        if (!bytes) return std::nullopt;
        f.bytes = std::move(*bytes);
      } else if (*key == "frame") {
        haveKind = false;
        for (auto k :
             {FrameKind::Enq, FrameKind::Ack, FrameKind::Nak, FrameKind::Eot, FrameKind::Telegram,
              FrameKind::Block, FrameKind::Control, FrameKind::Stray, FrameKind::Port}) {
          if (KindName(k) == *v) {
            f.kind = k;
            haveKind = true;
          }
        }
        if (!haveKind) return std::nullopt;
      } else if (*key == "text") {
        f.text = std::move(*v);
      } else if (*key == "fault") {
        f.fault = std::move(*v);
      }
    }
  } while (r.Take(','));
  if (!r.Take('}') || !r.AtEnd() || !haveT || !haveDir || !haveKind) return std::nullopt;
  return f;
}

}  // namespace brixola::monitor

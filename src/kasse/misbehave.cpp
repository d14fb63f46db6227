#include "misbehave.h"

#include <array>

namespace brixola::kasse {

namespace {
constexpr std::array<std::pair<Misbehave, std::string_view>, 6> kNames{{
    {Misbehave::BadLrc, "bad-lrc"},
    {Misbehave::BadCheck, "bad-check"},
    {Misbehave::AckAll, "ack-all"},
    {Misbehave::NoRepeat, "no-repeat"},
    {Misbehave::GoSilent, "go-silent"},
    {Misbehave::Stray, "stray"},
}};
}  // namespace

std::string_view MisbehaveName(Misbehave m) {
  for (const auto& [kind, name] : kNames) {
    if (kind == m) return name;
  }
  return "";
}

std::optional<Misbehave> MisbehaveByName(std::string_view name) {
  for (const auto& [kind, n] : kNames) {
    if (n == name) return kind;
  }
  return std::nullopt;
}

std::string MisbehaveNames() {
  std::string out;
  for (const auto& [kind, name] : kNames) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace brixola::kasse

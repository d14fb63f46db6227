#include "misbehave.h"

#include <array>

namespace brixola::kasse {

namespace {
constexpr std::array<std::pair<Misbehave, std::string_view>, 13> kNames{{
    {Misbehave::BadLrc, "bad-lrc"},
    {Misbehave::BadCheck, "bad-check"},
    {Misbehave::AckAll, "ack-all"},
    {Misbehave::NoRepeat, "no-repeat"},
    {Misbehave::GoSilent, "go-silent"},
    {Misbehave::Stray, "stray"},
    {Misbehave::FieldWidths, "field-widths"},
    {Misbehave::ShortPollWait, "short-poll-wait"},
    {Misbehave::OfflineNoRetry, "offline-no-retry"},
    {Misbehave::LateStray, "late-stray"},
    {Misbehave::NoEot, "no-eot"},
    {Misbehave::NoReopen, "no-reopen"},
    {Misbehave::NoPoll, "no-poll"},
}};
}  // namespace

bool IsHabit(Misbehave m) {
  switch (m) {
    case Misbehave::BadLrc:
    case Misbehave::BadCheck:
    case Misbehave::AckAll:
    case Misbehave::NoRepeat:
    case Misbehave::GoSilent:
    case Misbehave::Stray:
      return false;
    case Misbehave::FieldWidths:
    case Misbehave::ShortPollWait:
    case Misbehave::OfflineNoRetry:
    case Misbehave::LateStray:
    case Misbehave::NoEot:
    case Misbehave::NoReopen:
    case Misbehave::NoPoll:
      break;
  }
  return true;
}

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

// The register's mistakes the simulator recognises while it serves it: one kind per rule of
// the protocols the register can break, each with a stable English key (the `findings_KEY`
// counter of `stats`, `"finding": "KEY"` on a trace row, `expect finding KEY N`) and a short
// German name for the status bar's tooltip. Only what the protocol makes certain is a finding.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brixola {

enum class FindingKind : uint8_t {
  // Line protocol (register types 0 and 1).
  LineBadLrc,            // a telegram of the register with a wrong LRC
  LineNoAnswer,          // a telegram of the simulator got neither ACK nor NAK until it timed out
  LineAckedBadLrc,       // ACK for a telegram the simulator sent with a wrong LRC on purpose
  LineUnexpectedAnswer,  // ACK or NAK while the simulator waited for no answer
  LineNoRepeat,          // an order, cancellation or table telegram refused on purpose (NAK or
                         // silence) was not sent again within the repeat limit
  LineStray,             // bytes that fit no rule of the line protocol
  LineBadLayout,         // an order, table or waiter-cancel telegram whose length or fields do
                         // not fit its job's layout (fields read at fixed positions)
  // Block protocol (register type 2).
  BlockBadCheck,       // a request block with a wrong check byte
  BlockAckedBadCheck,  // DLE '0' for a reply block the simulator sent with a wrong check byte
  BlockNoRepeat,       // a request block answered with NAK on purpose was not sent again
                       // before the countdown ran out
  BlockUnfinished,     // the register left an exchange unfinished until the countdown ran out
  BlockStray,          // bytes that fit no state of the block exchange
  BlockLeftOpen,       // the register opened the next exchange before it closed the last one
                       // with EOT
};
inline constexpr std::size_t kFindingKindCount =
    static_cast<std::size_t>(FindingKind::BlockLeftOpen) + 1;

struct FindingInfo {
  FindingKind kind;
  std::string_view key;    // "line_bad_lrc": stable, English, lower case
  std::string_view title;  // "Telegramm mit falschem LRC": German, for lists and tooltips
};

inline constexpr std::array<FindingInfo, kFindingKindCount> kFindingInfos{{
    {FindingKind::LineBadLrc, "line_bad_lrc", "Telegramm mit falschem LRC"},
    {FindingKind::LineNoAnswer, "line_no_answer", "Telegramm ohne ACK oder NAK"},
    {FindingKind::LineAckedBadLrc, "line_acked_bad_lrc", "ACK für Telegramm mit falschem LRC"},
    {FindingKind::LineUnexpectedAnswer, "line_unexpected_answer", "ACK oder NAK ohne Telegramm"},
    {FindingKind::LineNoRepeat, "line_no_repeat", "Telegramm nicht wiederholt"},
    {FindingKind::LineStray, "line_stray", "Ungültige Zeichen (Zeilenprotokoll)"},
    {FindingKind::LineBadLayout, "line_bad_layout", "Telegramm passt nicht zu seinem Auftrag"},
    {FindingKind::BlockBadCheck, "block_bad_check", "Block mit falscher Prüfsumme"},
    {FindingKind::BlockAckedBadCheck, "block_acked_bad_check",
     "DLE '0' für Block mit falscher Prüfsumme"},
    {FindingKind::BlockNoRepeat, "block_no_repeat", "Block nicht wiederholt"},
    {FindingKind::BlockUnfinished, "block_unfinished", "Austausch nicht beendet"},
    {FindingKind::BlockStray, "block_stray", "Ungültige Zeichen (Blockprotokoll)"},
    {FindingKind::BlockLeftOpen, "block_left_open", "Austausch ohne EOT verlassen"},
}};

constexpr const FindingInfo& Info(FindingKind kind) {
  return kFindingInfos[static_cast<std::size_t>(kind)];
}
constexpr std::string_view FindingKey(FindingKind kind) {
  return Info(kind).key;
}
constexpr std::string_view FindingTitle(FindingKind kind) {
  return Info(kind).title;
}

// The kind of a key, or nothing for a key no finding has.
constexpr std::optional<FindingKind> FindingByKey(std::string_view key) {
  for (const FindingInfo& info : kFindingInfos) {
    if (info.key == key) return info.kind;
  }
  return std::nullopt;
}

// How many findings of each kind the simulator made since the start or the last reset.
class FindingCounts {
 public:
  void Add(FindingKind kind) { ++values_[static_cast<std::size_t>(kind)]; }
  uint64_t Get(FindingKind kind) const { return values_[static_cast<std::size_t>(kind)]; }
  uint64_t Total() const {
    uint64_t sum = 0;
    for (uint64_t v : values_) sum += v;
    return sum;
  }
  void Reset() { values_.fill(0); }

 private:
  std::array<uint64_t, kFindingKindCount> values_{};
};

// Every log line of a finding starts with this.
inline constexpr std::string_view kFindingLogPrefix = "Kassenfehler: ";

// The repeat limit of `check repeat-within MS`: how long the register has to send a telegram
// again that the simulator refused on purpose (line protocol).
inline constexpr int kDefaultRepeatWithinMs = 5000;

}  // namespace brixola

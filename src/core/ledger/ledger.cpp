// The ledger's tables and the open-tables lines.
#include "ledger/ledger.h"

#include <algorithm>

#include "support/utils.h"

namespace brixola {

namespace {
bool WaiterOk(int64_t w) {
  return w >= 1 && w <= Ledger::kWaiters;
}
bool ArticleOk(int64_t a) {
  return a >= 1 && a <= Ledger::kArticles;
}
std::size_t Cell(int64_t w, int64_t a) {
  return static_cast<std::size_t>((w - 1) * Ledger::kArticles + (a - 1));
}
}  // namespace

Ledger::Ledger() : bestellMengen_(static_cast<std::size_t>(kWaiters) * kArticles, 0) {}

LedgerResult Ledger::SetTable(int64_t table, uint8_t waiter, uint8_t mode) {
  if (mode == 99) {
    tischBelegung_.fill(0);
    return LedgerResult::Ok;
  }
  if (mode != 0 && mode != 1) return LedgerResult::Ok;
  if (table < 0 || table >= kTables) return LedgerResult::OutOfRange;
  tischBelegung_[static_cast<std::size_t>(table)] = mode == 1 ? waiter : 0;
  return LedgerResult::Ok;
}

LedgerResult Ledger::AddQuantity(int64_t waiter, int64_t article, int64_t quantity) {
  if (!WaiterOk(waiter) || !ArticleOk(article) || quantity < 0 || quantity > 255) {
    return LedgerResult::OutOfRange;
  }
  uint8_t& cell = bestellMengen_[Cell(waiter, article)];
  int64_t sum = cell + quantity;
  if (sum > 255) {
    cell = 255;
    return LedgerResult::Saturated;
  }
  cell = static_cast<uint8_t>(sum);
  return LedgerResult::Ok;
}

LedgerResult Ledger::TakeQuantity(int64_t waiter, int64_t article, int64_t quantity) {
  if (!WaiterOk(waiter) || !ArticleOk(article) || quantity < 0 || quantity > 255) {
    return LedgerResult::OutOfRange;
  }
  uint8_t& cell = bestellMengen_[Cell(waiter, article)];
  if (cell < quantity) return LedgerResult::Refused;
  cell = static_cast<uint8_t>(cell - quantity);
  return LedgerResult::Ok;
}

LedgerResult Ledger::ClearWaiter(int64_t waiter) {
  if (!WaiterOk(waiter)) return LedgerResult::OutOfRange;
  auto first = bestellMengen_.begin() + static_cast<std::ptrdiff_t>(Cell(waiter, 1));
  std::fill(first, first + kArticles, 0);
  return LedgerResult::Ok;
}

void Ledger::ClearQuantities() {
  std::fill(bestellMengen_.begin(), bestellMengen_.end(), 0);
}

uint8_t Ledger::Tisch(int table) const {
  return (table >= 0 && table < kTables) ? tischBelegung_[static_cast<std::size_t>(table)] : 0;
}

uint8_t Ledger::Menge(int waiter, int article) const {
  return (WaiterOk(waiter) && ArticleOk(article)) ? bestellMengen_[Cell(waiter, article)] : 0;
}

std::vector<std::string> Ledger::OpenTableLines() const {
  // Every change of a table rebuilds all lines, up to 9,999 of them, so each line is written
  // straight into a small buffer: "T:", the table in four digits, " - S:", the waiter without
  // leading zeros (what IntToStrZ(table, 4) and std::to_string(waiter) give).
  const auto open = static_cast<std::size_t>(std::count_if(
      tischBelegung_.begin() + 1, tischBelegung_.end(), [](uint8_t w) { return w != 0; }));
  std::vector<std::string> lines;
  lines.reserve(open);
  char line[16] = {'T', ':', '0', '0', '0', '0', ' ', '-', ' ', 'S', ':'};
  constexpr std::size_t kWaiterAt = 11;
  for (int t = 1; t < kTables; ++t) {
    const uint8_t w = tischBelegung_[static_cast<std::size_t>(t)];
    if (w == 0) continue;
    line[2] = static_cast<char>('0' + t / 1000);
    line[3] = static_cast<char>('0' + t / 100 % 10);
    line[4] = static_cast<char>('0' + t / 10 % 10);
    line[5] = static_cast<char>('0' + t % 10);
    std::size_t n = kWaiterAt;
    if (w >= 100) line[n++] = static_cast<char>('0' + w / 100);
    if (w >= 10) line[n++] = static_cast<char>('0' + w / 10 % 10);
    line[n++] = static_cast<char>('0' + w % 10);
    lines.emplace_back(line, n);
  }
  return lines;
}

}  // namespace brixola

// The ledger's tables and the open-tables lines.
#include "ledger/ledger.h"

#include <algorithm>

#include "support/utils.h"

namespace brixola {

namespace {
bool WaiterOk(int64_t w) { return w >= 1 && w <= Ledger::kWaiters; }
bool ArticleOk(int64_t a) { return a >= 1 && a <= Ledger::kArticles; }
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

void Ledger::ClearQuantities() { std::fill(bestellMengen_.begin(), bestellMengen_.end(), 0); }

uint8_t Ledger::Tisch(int table) const {
  return (table >= 0 && table < kTables) ? tischBelegung_[static_cast<std::size_t>(table)] : 0;
}

uint8_t Ledger::Menge(int waiter, int article) const {
  return (WaiterOk(waiter) && ArticleOk(article)) ? bestellMengen_[Cell(waiter, article)] : 0;
}

std::vector<std::string> Ledger::OpenTableLines() const {
  std::vector<std::string> lines;
  for (int t = 1; t < kTables; ++t) {
    uint8_t w = tischBelegung_[static_cast<std::size_t>(t)];
    if (w == 0) continue;
    std::string line = "T:";
    line += IntToStrZ(static_cast<uint16_t>(t), 4);
    line += " - S:";
    line += std::to_string(w);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace brixola

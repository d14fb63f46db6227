// The ledger's tables and the open-tables lines.
#include "ledger/ledger.h"

#include <algorithm>

#include "support/utils.h"

namespace brixola {

namespace {
// Stores holders and quantities in fixed arrays and tests each external number before it becomes
// an index. A table number is its own index, while waiters and articles start at 1 and are shifted
// down by one. A waiter without a row reads as all zeros, so clearing just drops rows, and booking
// goes through WaiterRow to create one. Changes to quantities advance generation_; table changes
// do not.
bool WaiterOk(int64_t w) {
  return w >= 1 && w <= Ledger::kWaiters;
}
bool ArticleOk(int64_t a) {
  return a >= 1 && a <= Ledger::kArticles;
}
}  // namespace

// The caller must have checked the waiter, as the index is not tested here. Row{} zeroes the new
// cells. The reference is good only until that waiter's row is cleared.
Ledger::Row& Ledger::WaiterRow(int64_t waiter) {
  std::unique_ptr<Row>& row = BestellMengen[static_cast<std::size_t>(waiter - 1)];
  if (!row) row = std::make_unique<Row>(Row{});
  return *row;
}

LedgerResult Ledger::SetTable(int64_t table, uint8_t waiter, uint8_t mode) {
  // Tested before the range, so freeing all works whatever table is passed.
  if (mode == 99) {
    TischBelegung.fill(0);
    return LedgerResult::Ok;
  }
  if (mode != 0 && mode != 1) return LedgerResult::Ok;
  if (table < 0 || table >= kTables) return LedgerResult::OutOfRange;
  TischBelegung[static_cast<std::size_t>(table)] = mode == 1 ? waiter : 0;
  return LedgerResult::Ok;
}

LedgerResult Ledger::AddQuantity(int64_t waiter, int64_t article, int64_t quantity) {
  if (!WaiterOk(waiter) || !ArticleOk(article) || quantity < 0 || quantity > 255) {
    return LedgerResult::OutOfRange;
  }
  uint8_t& cell = WaiterRow(waiter)[static_cast<std::size_t>(article - 1)];
  ++generation_;
  // Summed in 64 bits, as a uint8_t would wrap: 200 + 100 gives 300, stored as 255, and the excess
  // 45 is lost.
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
  // Read through Quantity, which allocates nothing, so a refused cancellation leaves no empty row
  // behind.
  const uint8_t held = Quantity(static_cast<int>(waiter), static_cast<int>(article));
  if (held < quantity) return LedgerResult::Refused;
  if (quantity == 0) return LedgerResult::Ok;  // also for a waiter without a row
  // Here held >= quantity > 0, so the row exists and the subtraction cannot go below 0.
  uint8_t& cell = WaiterRow(waiter)[static_cast<std::size_t>(article - 1)];
  cell = static_cast<uint8_t>(cell - quantity);
  ++generation_;
  return LedgerResult::Ok;
}

LedgerResult Ledger::ClearWaiter(int64_t waiter) {
  if (!WaiterOk(waiter)) return LedgerResult::OutOfRange;
  BestellMengen[static_cast<std::size_t>(waiter - 1)].reset();
  ++generation_;
  return LedgerResult::Ok;
}

void Ledger::ClearQuantities() {
  for (std::unique_ptr<Row>& row : BestellMengen) row.reset();
  ++generation_;
}

std::vector<Ledger::QuantityCell> Ledger::Quantities(int64_t waiter) const {
  std::vector<QuantityCell> cells;
  if (waiter != 0 && !WaiterOk(waiter)) return cells;
  const int first = waiter == 0 ? 1 : static_cast<int>(waiter);
  const int last = waiter == 0 ? kWaiters : static_cast<int>(waiter);
  for (int w = first; w <= last; ++w) {
    const std::unique_ptr<Row>& row = BestellMengen[static_cast<std::size_t>(w - 1)];
    if (!row) continue;
    for (int a = 1; a <= kArticles; ++a) {
      const uint8_t q = (*row)[static_cast<std::size_t>(a - 1)];
      if (q != 0) cells.push_back({w, a, q});
    }
  }
  return cells;
}

uint8_t Ledger::Table(int table) const {
  return (table >= 0 && table < kTables) ? TischBelegung[static_cast<std::size_t>(table)] : 0;
}

uint8_t Ledger::Quantity(int waiter, int article) const {
  if (!WaiterOk(waiter) || !ArticleOk(article)) return 0;
  const std::unique_ptr<Row>& row = BestellMengen[static_cast<std::size_t>(waiter - 1)];
  return row ? (*row)[static_cast<std::size_t>(article - 1)] : 0;
}

std::vector<std::string> Ledger::OpenTableLines(std::vector<int>* tables) const {
  // Every change of a table rebuilds all lines, up to 9,999 of them, so each line is written
  // straight into a small buffer: "T:", the table in four digits, " - S:", the waiter without
  // leading zeros (what IntToStrZ(table, 4) and std::to_string(waiter) give).
  const auto open = static_cast<std::size_t>(std::count_if(
      TischBelegung.begin() + 1, TischBelegung.end(), [](uint8_t w) { return w != 0; }));
  std::vector<std::string> lines;
  lines.reserve(open);
  if (tables != nullptr) {
    tables->clear();
    tables->reserve(open);
  }
  char line[16] = {'T', ':', '0', '0', '0', '0', ' ', '-', ' ', 'S', ':'};
  constexpr std::size_t kWaiterAt = 11;
  for (int t = 1; t < kTables; ++t) {
    const uint8_t w = TischBelegung[static_cast<std::size_t>(t)];
    if (w == 0) continue;
    // Table 1234: 1234 / 1000 is 1, 12 % 10 is 2, 123 % 10 is 3, 1234 % 10 is 4.
    line[2] = static_cast<char>('0' + t / 1000);
    line[3] = static_cast<char>('0' + t / 100 % 10);
    line[4] = static_cast<char>('0' + t / 10 % 10);
    line[5] = static_cast<char>('0' + t % 10);
    std::size_t n = kWaiterAt;
    // Waiter 105 writes 1, then 10 % 10 = 0, then 5; the 11 fixed characters and three digits fit
    // in 16.
    if (w >= 100) line[n++] = static_cast<char>('0' + w / 100);
    if (w >= 10) line[n++] = static_cast<char>('0' + w / 10 % 10);
    line[n++] = static_cast<char>('0' + w % 10);
    // The length n hides digits left by a wider waiter: 5 after 123 leaves "523" in the buffer,
    // but n is 12 and only "5" is copied.
    lines.emplace_back(line, n);
    if (tables != nullptr) tables->push_back(t);
  }
  return lines;
}

}  // namespace brixola

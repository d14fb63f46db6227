// The open-tables list and the two table buttons.
#include "ledger/tablesandquantities.h"

#include <string>

namespace brixola {

// Rebuilds the lines and their table numbers together, then notifies the view and hands back the
// ledger's result, so a row index means the same table in both lists.
LedgerResult TablesAndQuantities::SetTable(int64_t table, uint8_t waiter, uint8_t mode) {
  const LedgerResult result = ledger_.SetTable(table, waiter, mode);
  openTables_ = ledger_.OpenTableLines(&openTableNumbers_);
  view_.TablesChanged();
  return result;
}

void TablesAndQuantities::FreeRow(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= openTableNumbers_.size()) return;
  // The number is passed by value, so SetTable may refill openTableNumbers_.
  SetTable(openTableNumbers_[static_cast<std::size_t>(row)], 0, 0);
}

void TablesAndQuantities::FreeAll() {
  SetTable(0, 0, 99);
}

std::string TableOutOfRangeText(int64_t table) {
  return "Tisch " + std::to_string(table) + " nicht im Bereich 0 bis 9999 - ignoriert !";
}

}  // namespace brixola

// The ledger as the window and the jobs use it: the tables of Ledger (who holds which table,
// TischBelegung, and the ordered quantities, BestellMengen) and the open-tables lines the
// window lists. Every change answers the ledger's result; the caller reports it (the links
// in their events, the facade in the log).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host.h"
#include "ledger/ledger.h"

namespace brixola {

class TablesAndQuantities {
 public:
  explicit TablesAndQuantities(View& view) : view_(view) {}

  // Applies the mode and rebuilds the open-tables list (OutOfRange: a table outside 0..9999,
  // nothing changed).
  LedgerResult SetTable(int64_t table, uint8_t waiter, uint8_t mode);
  // Frees the table of one open-tables line (-1 or a row beyond the list: nothing happens).
  void FreeRow(int row);
  void FreeAll();
  const std::vector<std::string>& OpenTables() const { return openTables_; }

  // Quantity operations as the jobs use them: numbers without a cell are refused
  // (OutOfRange), a sum above 255 saturates (Saturated), a cancellation of more than the
  // cell holds is refused (Refused).
  LedgerResult AddQuantity(int64_t waiter, int64_t article, int64_t quantity) {
    return ledger_.AddQuantity(waiter, article, quantity);
  }
  LedgerResult TakeQuantity(int64_t waiter, int64_t article, int64_t quantity) {
    return ledger_.TakeQuantity(waiter, article, quantity);
  }
  LedgerResult ClearWaiter(int64_t waiter) { return ledger_.ClearWaiter(waiter); }
  void ClearQuantities() { ledger_.ClearQuantities(); }

  const Ledger& Entries() const { return ledger_; }

 private:
  View& view_;
  Ledger ledger_;
  std::vector<std::string> openTables_;
  std::vector<int> openTableNumbers_;  // the table of each open-tables line
};

// "Tisch 12345 nicht im Bereich 0 bis 9999 - ignoriert !": the log's line for a table the
// ledger has no entry for.
std::string TableOutOfRangeText(int64_t table);

}  // namespace brixola

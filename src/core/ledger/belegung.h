// The ledger as the window and the jobs use it: the tables of Ledger, the open-tables lines
// the window lists, and the log lines for numbers the ledger refuses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host.h"
#include "ledger/ledger.h"
#include "log/messagelog.h"

namespace brixola {

class Belegung {
 public:
  Belegung(MessageLog& log, Host& host) : log_(log), host_(host) {}

  // Applies the mode, reports a table without entry in the log, rebuilds the open-tables list.
  void SetTable(int64_t table, uint8_t waiter, uint8_t mode);
  // Frees the table of one open-tables line (-1 or a row beyond the list: nothing happens).
  void FreeRow(int row);
  void FreeAll();
  const std::vector<std::string>& OpenTables() const { return openTables_; }

  // Quantity operations as the jobs use them: numbers without a cell are refused with a log
  // line; a sum above 255 saturates with a log line. TakeQuantity answers true when taken.
  void AddQuantity(int64_t waiter, int64_t article, int64_t quantity);
  bool TakeQuantity(int64_t waiter, int64_t article, int64_t quantity);
  void ClearWaiter(int64_t waiter);
  void ClearQuantities();

  const Ledger& Entries() const { return ledger_; }

 private:
  MessageLog& log_;
  Host& host_;
  Ledger ledger_;
  std::vector<std::string> openTables_;
};

}  // namespace brixola

// The ledger's refusals in the log, the open-tables list and the two table buttons.
#include "ledger/belegung.h"

#include <string>

#include "support/utils.h"

namespace brixola {

namespace {
// Passes each operation to ledger_ and turns the LedgerResult into a log line when a number has no
// cell or a sum was capped. Table changes also refresh openTables_ and then notify host_, and the
// row given to FreeRow counts in that latest list. Quantity changes touch neither the list nor the
// host.
std::string Numbers(int64_t waiter, int64_t article) {
  return "Kellner " + std::to_string(waiter) + ", Artikel " + std::to_string(article);
}
}  // namespace

void Belegung::SetTable(int64_t table, uint8_t waiter, uint8_t mode) {
  if (ledger_.SetTable(table, waiter, mode) == LedgerResult::OutOfRange) {
    log_.AddMessage("Tisch " + std::to_string(table) +
                    " nicht im Bereich 0 bis 9999 - ignoriert !");
  }
  // Runs after a refusal too. The new lines must be in place before the host is told, so that a
  // view reading OpenTables() in the callback sees them.
  openTables_ = ledger_.OpenTableLines();
  host_.TablesChanged();
}

void Belegung::FreeRow(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= openTables_.size()) return;
  // `line` refers into openTables_, which SetTable replaces, so the number is taken out first:
  // "T:0012 - S:5" gives "0012", table 12.
  const std::string& line = openTables_[static_cast<std::size_t>(row)];
  // Characters 3 to 6 are the table's four digits; a text that is no number gives table 0.
  int32_t table = ValInt(line.size() >= 3 ? std::string_view(line).substr(2, 4) : "");
  SetTable(table, 0, 0);
}

void Belegung::FreeAll() {
  // Mode 99 ignores the table and waiter, so the zeros carry no meaning.
  SetTable(0, 0, 99);
}

void Belegung::AddQuantity(int64_t waiter, int64_t article, int64_t quantity) {
  switch (ledger_.AddQuantity(waiter, article, quantity)) {
    case LedgerResult::OutOfRange:
      log_.AddMessage("Bestellung nicht gebucht : " + Numbers(waiter, article) + ", Menge " +
                      std::to_string(quantity) + " außerhalb des Bereichs !");
      break;
    case LedgerResult::Saturated:
      log_.AddMessage("Bestellmenge über 255 : " + Numbers(waiter, article) +
                      " auf 255 begrenzt !");
      break;
    case LedgerResult::Ok:
    case LedgerResult::Refused:
      break;
  }
}

bool Belegung::TakeQuantity(int64_t waiter, int64_t article, int64_t quantity) {
  switch (ledger_.TakeQuantity(waiter, article, quantity)) {
    case LedgerResult::Ok:
      return true;
    case LedgerResult::OutOfRange:
      log_.AddMessage("Storno nicht gebucht : " + Numbers(waiter, article) + ", Menge " +
                      std::to_string(quantity) + " außerhalb des Bereichs !");
      return false;
    // Taking 3 from a cell of 2 ends here: false, without a log line.
    case LedgerResult::Refused:
    case LedgerResult::Saturated:
      return false;
  }
  return false;
}

void Belegung::ClearWaiter(int64_t waiter) {
  if (ledger_.ClearWaiter(waiter) == LedgerResult::OutOfRange) {
    log_.AddMessage("Kellner " + std::to_string(waiter) +
                    " nicht im Bereich 1 bis 255 - ignoriert !");
  }
}

void Belegung::ClearQuantities() {
  ledger_.ClearQuantities();
}

}  // namespace brixola

// The ledger as the main window and the jobs use it: refusals go to the message log, every
// SetTable rebuilds the open-tables list, the two table buttons.
#include <string>

#include "schankanlage.h"
#include "support/utils.h"

namespace brixola {

// Forwards table and quantity operations to ledger_ and writes what it finds out of range or caps
// to the log through AddMessage. SetTable is the single way a table changes here, including from
// both buttons, so openTables_ is rebuilt and the host notified after each one. Button1Click
// relies on this, because it reads the table number back from the listed line.
void Schankanlage::SetTable(int64_t table, uint8_t waiter, uint8_t mode) {
  if (ledger_.SetTable(table, waiter, mode) == LedgerResult::OutOfRange) {
    AddMessage("Tisch " + std::to_string(table) + " nicht im Bereich 0 bis 9999 - ignoriert !");
  }
  openTables_ = ledger_.OpenTableLines();
  // Last, since a view may fetch the lines while it handles this call.
  host_.TablesChanged();
}

void Schankanlage::Button1Click(int selectedRow) {
  // Covers no selection (-1) and a row that is past the end of the current list.
  if (selectedRow < 0 || static_cast<std::size_t>(selectedRow) >= openTables_.size()) return;
  const std::string& line = openTables_[static_cast<std::size_t>(selectedRow)];
  // Characters 3 to 6 are the table's four digits; a text that is no number gives table 0.
  int32_t table = ValInt(line.size() >= 3 ? std::string_view(line).substr(2, 4) : "");
  // `line` may no longer be used after this call, which replaces openTables_; the table number is
  // a copy.
  SetTable(table, 0, 0);
}

void Schankanlage::Button2Click() {
  // Frees table 0 as well, which the list does not show.
  SetTable(0, 0, 99);
}

namespace {
std::string Numbers(int64_t waiter, int64_t article) {
  return "Kellner " + std::to_string(waiter) + ", Artikel " + std::to_string(article);
}
}  // namespace

void Schankanlage::AddQuantity(int64_t waiter, int64_t article, int64_t quantity) {
  switch (ledger_.AddQuantity(waiter, article, quantity)) {
    case LedgerResult::OutOfRange:
      AddMessage("Bestellung nicht gebucht : " + Numbers(waiter, article) + ", Menge " +
                 std::to_string(quantity) + " außerhalb des Bereichs !");
      break;
    case LedgerResult::Saturated:
      AddMessage("Bestellmenge über 255 : " + Numbers(waiter, article) + " auf 255 begrenzt !");
      break;
    case LedgerResult::Ok:
    case LedgerResult::Refused:
      break;
  }
}

bool Schankanlage::TakeQuantity(int64_t waiter, int64_t article, int64_t quantity) {
  switch (ledger_.TakeQuantity(waiter, article, quantity)) {
    case LedgerResult::Ok:
      return true;
    case LedgerResult::OutOfRange:
      AddMessage("Storno nicht gebucht : " + Numbers(waiter, article) + ", Menge " +
                 std::to_string(quantity) + " außerhalb des Bereichs !");
      return false;
    // More asked than held: the answer alone tells the caller, nothing is logged.
    case LedgerResult::Refused:
    case LedgerResult::Saturated:
      return false;
  }
  return false;
}

void Schankanlage::ClearWaiter(int64_t waiter) {
  if (ledger_.ClearWaiter(waiter) == LedgerResult::OutOfRange) {
    AddMessage("Kellner " + std::to_string(waiter) + " nicht im Bereich 1 bis 255 - ignoriert !");
  }
}

void Schankanlage::ClearQuantities() {
  ledger_.ClearQuantities();
}

}  // namespace brixola

// The ledger: who holds which table (TischBelegung) and how much of each article each waiter
// ordered and did not cancel (BestellMengen). Dense arrays indexed by the external numbers;
// numbers outside the tables never touch memory and are reported to the caller instead. A
// waiter's row of quantities is allocated at the first quantity booked for that waiter, so an
// empty ledger is small and clears at once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brixola {

enum class LedgerResult {
  Ok,
  Refused,     // TakeQuantity: the cell holds less than asked
  OutOfRange,  // table, waiter, article or quantity has no cell; nothing changed
  Saturated,   // AddQuantity: the sum was above 255, the cell now holds 255
};

class Ledger {
 public:
  static constexpr int kTables = 10000;   // tables 0..9999
  static constexpr int kWaiters = 255;    // waiters 1..255
  static constexpr int kArticles = 9999;  // articles 1..9999

  // Mode 0 frees the table, 1 occupies it with `waiter` (0 leaves it free), 99 frees all,
  // any other mode changes nothing. A table outside 0..9999 in mode 0 or 1 changes nothing
  // and gives OutOfRange. The caller rebuilds the list in any case.
  LedgerResult SetTable(int64_t table, uint8_t waiter, uint8_t mode);

  LedgerResult AddQuantity(int64_t waiter, int64_t article, int64_t quantity);
  LedgerResult TakeQuantity(int64_t waiter, int64_t article, int64_t quantity);
  LedgerResult ClearWaiter(int64_t waiter);
  void ClearQuantities();

  uint8_t Table(int table) const;                   // 0 outside 0..9999
  uint8_t Quantity(int waiter, int article) const;  // 0 outside the table

  // One line per occupied table 1..9999 in ascending order: "T:0012 - S:5"; `tables`, when
  // given, gets the table of each line.
  std::vector<std::string> OpenTableLines(std::vector<int>* tables = nullptr) const;

  // A cell of BestellMengen that holds a quantity.
  struct QuantityCell {
    int waiter = 0;
    int article = 0;
    int quantity = 0;
    bool operator==(const QuantityCell&) const = default;
  };
  // Every non-zero cell, by waiter and then article; `waiter` 0 for all waiters, else only
  // that waiter's (none for a waiter outside 1..255).
  std::vector<QuantityCell> Quantities(int64_t waiter = 0) const;
  // Goes up with every change of BestellMengen, so a view can tell that it is out of date.
  uint64_t QuantitiesGeneration() const { return generation_; }

 private:
  using Row = std::array<uint8_t, kArticles>;
  // The row of a waiter 1..255, allocated on first use.
  Row& WaiterRow(int64_t waiter);

  std::array<uint8_t, kTables> TischBelegung{};
  std::array<std::unique_ptr<Row>, kWaiters> BestellMengen;  // row w - 1: waiter w
  uint64_t generation_ = 0;
};

}  // namespace brixola

// The ledger: who holds which table (TischBelegung) and how much of each article each waiter
// ordered and did not cancel (BestellMengen). Dense arrays indexed by the external numbers;
// numbers outside the tables never touch memory and are reported to the caller instead.
#pragma once

#include <array>
#include <cstdint>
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

  Ledger();

  // Mode 0 frees the table, 1 occupies it with `waiter` (0 leaves it free), 99 frees all,
  // any other mode changes nothing. A table outside 0..9999 in mode 0 or 1 changes nothing
  // and gives OutOfRange. The caller rebuilds the list in any case.
  LedgerResult SetTable(int64_t table, uint8_t waiter, uint8_t mode);

  LedgerResult AddQuantity(int64_t waiter, int64_t article, int64_t quantity);
  LedgerResult TakeQuantity(int64_t waiter, int64_t article, int64_t quantity);
  LedgerResult ClearWaiter(int64_t waiter);
  void ClearQuantities();

  uint8_t Tisch(int table) const;                // 0 outside 0..9999
  uint8_t Menge(int waiter, int article) const;  // 0 outside the table

  // One line per occupied table 1..9999 in ascending order: "T:0012 - S:5".
  std::vector<std::string> OpenTableLines() const;

 private:
  std::array<uint8_t, kTables> tischBelegung_{};
  std::vector<uint8_t> bestellMengen_;  // kWaiters rows of kArticles cells
};

}  // namespace brixola

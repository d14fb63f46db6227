// Open tables, ordered quantities, the open-tables list and its buttons. The quantities are
// tested on the ledger part itself; the jobs that book them are tested on the wire.
#include <gtest/gtest.h>

#include "fakes.h"

namespace brixola::test {

using Lines = std::vector<std::string>;

TEST(SetTable, OccupiesReplacesAndFrees) {
  Rig rig;
  rig.sa.SetTable(7, 3, 1);
  rig.sa.SetTable(7, 9, 1);
  EXPECT_EQ(rig.sa.OpenTables(), Lines({"T:0007 - S:9"}));
  rig.sa.SetTable(7, 0, 0);
  EXPECT_EQ(rig.sa.OpenTables(), Lines{});
  rig.sa.SetTable(8, 0, 1);  // waiter 0 leaves the table free
  EXPECT_EQ(rig.sa.OpenTables(), Lines{});
}

TEST(SetTable, ListsAscendingWithThreeDigitWaiters) {
  Rig rig;
  rig.sa.SetTable(500, 1, 1);
  rig.sa.SetTable(20, 255, 1);
  rig.sa.SetTable(9999, 12, 1);
  EXPECT_EQ(rig.sa.OpenTables(), Lines({"T:0020 - S:255", "T:0500 - S:1", "T:9999 - S:12"}));
}

TEST(SetTable, TableZeroIsStoredButNeverListed) {
  Rig rig;
  rig.sa.SetTable(0, 5, 1);
  EXPECT_EQ(rig.sa.LedgerTables().Table(0), 5);
  EXPECT_EQ(rig.sa.OpenTables(), Lines{});
  rig.sa.SetTable(0, 0, 0);
  EXPECT_EQ(rig.sa.LedgerTables().Table(0), 0);
}

TEST(SetTable, EveryCallRebuildsTheListEvenWithoutChange) {
  Rig rig;
  rig.sa.SetTable(3, 1, 2);  // unknown mode
  rig.sa.SetTable(3, 0, 0);  // freeing a free table
  EXPECT_EQ(rig.host.tablesChanged, 2);
  EXPECT_TRUE(rig.Messages().empty());
}

TEST(SetTable, TablesWithoutEntryAreRefusedAndLogged) {
  for (int64_t table : {-1LL, 10000LL, 16665LL, 99999LL}) {
    Rig rig;
    rig.sa.SetTable(9999, 4, 1);
    rig.sa.SetTable(table, 4, 1);
    rig.sa.SetTable(table, 0, 0);
    EXPECT_EQ(rig.sa.OpenTables(), Lines({"T:9999 - S:4"})) << table;
    ASSERT_EQ(rig.Messages().size(), 2u);
    EXPECT_NE(rig.Messages()[0].find(std::to_string(table)), std::string::npos);
    EXPECT_EQ(rig.host.tablesChanged, 3);  // the list refresh runs in any case
  }
}

TEST(TableButtons, FreeTheSelectedTableOrAll) {
  Rig rig;
  rig.sa.SetTable(12, 5, 1);
  rig.sa.SetTable(40, 6, 1);
  rig.sa.Button1Click(-1);  // nothing selected: nothing happens, not even a rebuild
  EXPECT_EQ(rig.host.tablesChanged, 2);
  rig.sa.Button1Click(1);
  EXPECT_EQ(rig.sa.OpenTables(), Lines({"T:0012 - S:5"}));
  rig.sa.Button1Click(7);  // no such row
  EXPECT_EQ(rig.sa.OpenTables().size(), 1u);
  rig.sa.SetTable(0, 8, 1);
  rig.sa.Button2Click();
  EXPECT_EQ(rig.sa.OpenTables(), Lines{});
  EXPECT_EQ(rig.sa.LedgerTables().Table(0), 0);
}

// The ledger part on its own: it answers each change with the ledger's result and writes no
// log line (the links put the result on their events, and the log is written from those).
struct LedgerPart {
  FakeHost host;
  TablesAndQuantities ledger{host};
};

TEST(Quantities, TakeSucceedsUpToTheCellAndRefusesBeyond) {
  LedgerPart rig;
  EXPECT_EQ(rig.ledger.AddQuantity(7, 42, 5), LedgerResult::Ok);
  EXPECT_EQ(rig.ledger.TakeQuantity(7, 42, 0), LedgerResult::Ok);
  EXPECT_EQ(rig.ledger.TakeQuantity(7, 42, 6), LedgerResult::Refused);
  EXPECT_EQ(rig.ledger.Entries().Quantity(7, 42), 5);
  EXPECT_EQ(rig.ledger.TakeQuantity(7, 42, 5), LedgerResult::Ok);
  EXPECT_EQ(rig.ledger.Entries().Quantity(7, 42), 0);
  EXPECT_TRUE(rig.host.logLines.empty());
}

TEST(Quantities, SumAbove255SaturatesAndSaysSo) {
  LedgerPart rig;
  EXPECT_EQ(rig.ledger.AddQuantity(1, 1, 200), LedgerResult::Ok);
  EXPECT_EQ(rig.ledger.AddQuantity(1, 1, 100), LedgerResult::Saturated);
  EXPECT_EQ(rig.ledger.Entries().Quantity(1, 1), 255);
  EXPECT_TRUE(rig.host.logLines.empty());
}

TEST(Quantities, NumbersWithoutCellChangeNothingAndAreRefused) {
  struct Row {
    int64_t waiter, article, quantity;
  } rows[] = {{0, 1, 1}, {256, 1, 1},   {999, 1, 1},   {65535, 1, 1}, {-1, 1, 1},
              {1, 0, 1}, {1, 10000, 1}, {1, 65537, 1}, {1, 1, 256},   {1, 1, -3}};
  for (const auto& r : rows) {
    LedgerPart rig;
    rig.ledger.AddQuantity(255, 9999, 9);  // the last cell, a neighbour of every overflow
    rig.ledger.AddQuantity(1, 1, 4);
    EXPECT_EQ(rig.ledger.AddQuantity(r.waiter, r.article, r.quantity), LedgerResult::OutOfRange)
        << r.waiter << "/" << r.article << "/" << r.quantity;
    EXPECT_EQ(rig.ledger.TakeQuantity(r.waiter, r.article, r.quantity), LedgerResult::OutOfRange);
    EXPECT_EQ(rig.ledger.Entries().Quantity(1, 1), 4);
    EXPECT_EQ(rig.ledger.Entries().Quantity(255, 9999), 9);
  }
}

TEST(Quantities, ClearWaiterTouchesOnlyThatWaiter) {
  LedgerPart rig;
  for (int w : {6, 7, 8}) {
    rig.ledger.AddQuantity(w, 1, 1);
    rig.ledger.AddQuantity(w, 9999, 2);
  }
  EXPECT_EQ(rig.ledger.ClearWaiter(7), LedgerResult::Ok);
  EXPECT_EQ(rig.ledger.Entries().Quantity(7, 1) + rig.ledger.Entries().Quantity(7, 9999), 0);
  EXPECT_EQ(rig.ledger.Entries().Quantity(6, 9999), 2);
  EXPECT_EQ(rig.ledger.Entries().Quantity(8, 1), 1);
  // No such waiter: refused, nothing cleared.
  EXPECT_EQ(rig.ledger.ClearWaiter(256), LedgerResult::OutOfRange);
  EXPECT_EQ(rig.ledger.Entries().Quantity(8, 1), 1);
  rig.ledger.ClearQuantities();
  EXPECT_EQ(rig.ledger.Entries().Quantity(6, 9999) + rig.ledger.Entries().Quantity(8, 1), 0);
}

TEST(Quantities, ListsNonZeroCellsByWaiterAndArticleAndCountsChanges) {
  LedgerPart rig;
  const Ledger& ledger = rig.ledger.Entries();
  EXPECT_TRUE(ledger.Quantities().empty());
  uint64_t seen = ledger.QuantitiesGeneration();
  rig.ledger.AddQuantity(255, 9999, 9);
  rig.ledger.AddQuantity(7, 42, 3);
  rig.ledger.AddQuantity(7, 1, 1);
  rig.ledger.AddQuantity(8, 5, 2);
  rig.ledger.TakeQuantity(8, 5, 2);  // back to 0: not listed
  EXPECT_GT(ledger.QuantitiesGeneration(), seen);
  using Cell = Ledger::QuantityCell;
  EXPECT_EQ(ledger.Quantities(), (std::vector<Cell>{{7, 1, 1}, {7, 42, 3}, {255, 9999, 9}}));
  EXPECT_EQ(ledger.Quantities(7), (std::vector<Cell>{{7, 1, 1}, {7, 42, 3}}));
  EXPECT_EQ(ledger.Quantities(255), (std::vector<Cell>{{255, 9999, 9}}));
  for (int64_t w : {8, 256, -1}) EXPECT_TRUE(ledger.Quantities(w).empty()) << w;
  seen = ledger.QuantitiesGeneration();
  rig.ledger.AddQuantity(0, 1, 1);  // no cell: nothing changed
  EXPECT_EQ(ledger.QuantitiesGeneration(), seen);
  rig.ledger.ClearQuantities();
  EXPECT_GT(ledger.QuantitiesGeneration(), seen);
  EXPECT_TRUE(ledger.Quantities().empty());
}

}  // namespace brixola::test

// The radio group: selection by index with clamping, the change event, clearing, layout.
#include <gtest/gtest.h>
#include <QRadioButton>
#include <QSignalSpy>
#include <cstdlib>
#include <string>

#include <QApplication>

#include "qtapp.h"
#include "radiogroup.h"

namespace brixola {
namespace {

// Checks a RadioGroup by setting its index from code and by clicking its buttons, then comparing
// three views of the selection: itemIndex(), the checked buttons and the itemIndexChanged signal.
// Every test starts from a fresh group of eight rows in four columns, built in SetUp(). The
// numbers used throughout follow from that: the last row is 7, and -1 means no row.
class RadioGroupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { brixola::test::EnsureApp<QApplication>(); }

  void SetUp() override {
    group.setTitle("Kassen Typ");
    group.setColumns(4);
    group.setItems({"A", "B", "C", "D", "E", "F", "G", "H"});
    group.resize(569, 97);
  }

  // The rows whose buttons are checked, to see that at most one is.
  std::vector<int> CheckedRows() const {
    // Asks the buttons themselves and not itemIndex(), so a group whose index and buttons have
    // drifted apart is noticed.
    std::vector<int> rows;
    for (int row = 0; row < group.items().size(); ++row) {
      if (group.button(row)->isChecked()) rows.push_back(row);
    }
    return rows;
  }

  RadioGroup group;
};

TEST_F(RadioGroupTest, StartsWithNoRowSelected) {
  EXPECT_EQ(group.itemIndex(), -1);
  EXPECT_TRUE(CheckedRows().empty());
  EXPECT_EQ(group.selectedText(), QString());
}

struct ClampCase {
  int set;
  int expected;
};

class RadioGroupClampTest : public RadioGroupTest,
                            public ::testing::WithParamInterface<ClampCase> {};

// Runs once per ClampCase: -2 becomes -1, while 8 and 255 become 7, the last of the eight rows.
TEST_P(RadioGroupClampTest, IndexBelowMinusOneIsNoRowAndBeyondLastIsLastRow) {
  group.setItemIndex(GetParam().set);
  EXPECT_EQ(group.itemIndex(), GetParam().expected);
  if (GetParam().expected < 0) {
    EXPECT_TRUE(CheckedRows().empty());
  } else {
    EXPECT_EQ(CheckedRows(), std::vector<int>{GetParam().expected});
  }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, RadioGroupClampTest,
                         ::testing::Values(ClampCase{-1000, -1}, ClampCase{-2, -1},
                                           ClampCase{-1, -1}, ClampCase{0, 0}, ClampCase{7, 7},
                                           ClampCase{8, 7}, ClampCase{255, 7}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the sign
                           // is spelled out: -2 gives "Minus2".
                           const int set = info.param.set;
                           return (set < 0 ? "Minus" : "") + std::to_string(std::abs(set));
                         });

TEST_F(RadioGroupTest, ChangeEventOnEveryChangeByCodeButNotForTheSameRow) {
  QSignalSpy spy(&group, &RadioGroup::itemIndexChanged);
  group.setItemIndex(2);
  group.setItemIndex(2);
  // 9 is clamped to 7 before the comparison with the current row, so the 50 that follows is also 7
  // and raises nothing. The six calls give three signals: 2, 7 and -1.
  group.setItemIndex(9);   // last row
  group.setItemIndex(50);  // last row again: no change
  group.setItemIndex(-7);  // no row
  group.setItemIndex(-1);  // still no row
  ASSERT_EQ(spy.count(), 3);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 2);
  EXPECT_EQ(spy.at(1).at(0).toInt(), 7);
  EXPECT_EQ(spy.at(2).at(0).toInt(), -1);
}

TEST_F(RadioGroupTest, ClickingAnotherRowRaisesTheEventClickingTheSelectedRowDoesNot) {
  // Set before the spy is attached, so only the clicks are counted.
  group.setItemIndex(1);
  QSignalSpy spy(&group, &RadioGroup::itemIndexChanged);
  group.button(5)->click();
  group.button(5)->click();
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 5);
  EXPECT_EQ(group.itemIndex(), 5);
  EXPECT_EQ(CheckedRows(), std::vector<int>{5});
}

TEST_F(RadioGroupTest, MinusOneClearsAndTheRowsStayExclusiveAfterwards) {
  group.setItemIndex(3);
  // Exclusive radio buttons normally cannot all be unchecked, so clearing is a special case. The
  // two clicks afterwards show that exclusiveness is in force again.
  group.setItemIndex(-1);
  EXPECT_TRUE(CheckedRows().empty());
  group.button(1)->click();
  group.button(4)->click();
  EXPECT_EQ(CheckedRows(), std::vector<int>{4});
  EXPECT_EQ(group.itemIndex(), 4);
  EXPECT_EQ(group.selectedText(), "E");
}

// A click handler that moves the selection elsewhere (as the register-type group does) runs
// again for the new row, and the buttons end up showing that row alone.
TEST_F(RadioGroupTest, HandlerMovingTheSelectionRunsAgainAndWinsOverTheClick) {
  std::vector<int> seen;
  QObject::connect(&group, &RadioGroup::itemIndexChanged, [&](int index) {
    seen.push_back(index);
    // The nested call raises the signal again before the outer one has returned. It ends there
    // because 0 is below 3, and so the handler sees 6 and then 0.
    if (index >= 3) group.setItemIndex(0);
  });
  group.button(6)->click();
  EXPECT_EQ(seen, (std::vector<int>{6, 0}));
  EXPECT_EQ(group.itemIndex(), 0);
  EXPECT_EQ(CheckedRows(), std::vector<int>{0});
}

TEST_F(RadioGroupTest, NewRowsClearTheSelectionAndAnEmptyGroupSelectsNothing) {
  group.setItemIndex(2);
  group.setItems({"x", "y"});
  EXPECT_EQ(group.itemIndex(), -1);
  EXPECT_TRUE(CheckedRows().empty());
  // Emptied before the spy is attached. With no rows, index 0 has no last row to be clamped to, so
  // it stays at -1 without a signal.
  group.setItems({});
  QSignalSpy spy(&group, &RadioGroup::itemIndexChanged);
  group.setItemIndex(0);
  EXPECT_EQ(group.itemIndex(), -1);
  EXPECT_EQ(spy.count(), 0);
}

TEST_F(RadioGroupTest, RowsRunDownEachColumnBeforeTheNext) {
  group.show();
  // 8 rows in 4 columns: two rows per column.
  const QRect a = group.button(0)->geometry();
  const QRect b = group.button(1)->geometry();
  const QRect c = group.button(2)->geometry();
  const QRect h = group.button(7)->geometry();
  EXPECT_EQ(b.left(), a.left());
  EXPECT_GT(b.top(), a.top());
  EXPECT_EQ(c.top(), a.top());
  EXPECT_GT(c.left(), a.left());
  EXPECT_EQ(h.top(), b.top());
  for (int row = 0; row < 8; ++row) {
    EXPECT_TRUE(group.rect().contains(group.button(row)->geometry())) << "row " << row;
  }
}

}  // namespace
}  // namespace brixola

// The window's menu "Störungen": it follows the menus of the form, each item arms its fault
// with the number asked for or until cleared, a cancelled question arms nothing, the last item
// clears all, and a fault the register type cannot meet is disabled.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "faultmenu.h"
#include "mainscreen.h"
#include "qtapp.h"

namespace brixola {
namespace {

using Lines = std::vector<std::string>;

TEST(FaultMenu, FollowsTheMenusOfTheForm) {
  brixola::test::EnsureApp<QApplication>();
  TMainScreen w;
  QList<QAction*> menus = w.menuBar()->actions();
  ASSERT_EQ(menus.size(), 4);
  EXPECT_EQ(menus[0]->menu()->objectName(), "MPrg");
  EXPECT_EQ(menus[1]->menu()->objectName(), "MOpt");
  EXPECT_EQ(menus[2]->menu()->objectName(), "MHil");
  EXPECT_EQ(menus[3]->text(), QString::fromUtf8("S&törungen"));
}

TEST(FaultMenu, EachItemArmsItsFaultWithTheNumberAskedFor) {
  brixola::test::EnsureApp<QApplication>();
  TMainScreen w;
  Simulator& core = w.Sim();
  std::optional<FaultMenu::Answer> answer;
  std::vector<QString> asked;
  FaultMenu menu(core, &w, [&](const QString& label, int, int min, int, bool) {
    asked.push_back(label);
    EXPECT_EQ(min, 0);
    return answer;
  });
  QList<QAction*> items = menu.actions();
  ASSERT_EQ(items.size(), 8);  // six faults, a separator, all off
  // Each item names its fault as the log and the status bar do.
  const QStringList texts = {"&NAK ...",         "&Stille ...",       "&Ausfall ...",
                             "&Verzögerung ...", "Falscher &LRC ...", "Falsche &Prüfsumme ..."};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(items[i]->text(), texts[i]) << i;

  answer = std::nullopt;  // cancelled: nothing armed, nothing checked
  items[0]->trigger();
  EXPECT_EQ(core.FaultListing(), Lines{});
  EXPECT_FALSE(items[0]->isChecked());

  struct Row {
    int item;
    int number;
    const char* listed;
  } rows[] = {{0, 2, "nak 2"},       {1, 3, "silent 3"},  {2, 30, "offline 30"},
              {3, 250, "delay 250"}, {4, 1, "bad-lrc 1"}, {5, 4, "bad-check 4"}};
  for (const Row& r : rows) {
    answer = FaultMenu::Answer{r.number};
    items[r.item]->setEnabled(true);  // each kind, whatever the register type
    items[r.item]->trigger();
  }
  EXPECT_EQ(core.FaultListing(),
            (Lines{"nak 2", "silent 3", "offline 30", "delay 250", "bad-lrc 1", "bad-check 4"}));
  EXPECT_EQ(asked.size(), 7u);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(items[i]->isChecked()) << i;  // armed: checked
  EXPECT_EQ(FaultMenu::ArmedText(core.FaultListing()),
            QString::fromUtf8("NAK 2 Mal, Stille 3 Mal, Ausfall 30 s, Verzögerung 250 ms, "
                              "falscher LRC 1 Mal, falsche Prüfsumme 4 Mal"));

  items[7]->trigger();
  EXPECT_EQ(core.FaultListing(), Lines{});
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(items[i]->isChecked()) << i;
  EXPECT_EQ(FaultMenu::ArmedText(core.FaultListing()), QString());
  EXPECT_EQ(core.ErrList().back().substr(9), "Störungen aus");
}

TEST(FaultMenu, UntilClearedArmsWithoutANumberAsTheConsoleDoes) {
  brixola::test::EnsureApp<QApplication>();
  TMainScreen w;
  Simulator& core = w.Sim();
  std::vector<bool> offered;
  FaultMenu menu(core, &w, [&](const QString&, int, int, int, bool untilCleared) {
    offered.push_back(untilCleared);
    return std::optional(FaultMenu::Answer{std::nullopt});
  });
  QList<QAction*> items = menu.actions();
  for (int i : {0, 1, 2}) items[i]->trigger();
  EXPECT_EQ(core.FaultListing(), (Lines{"nak", "silent", "offline"}));
  EXPECT_EQ(offered, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(FaultMenu::ArmedText(core.FaultListing()), QString::fromUtf8("NAK, Stille, Ausfall"));
  EXPECT_EQ(core.ErrList().back().substr(9), "Störung eingeschaltet: Ausfall");
}

}  // namespace
}  // namespace brixola

// The keyboard: no accelerator letter is used twice in any window or menu, and Return presses
// the focused button of the main window as Space does.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <map>
#include <string>
#include <vector>

#include "einstdialog.h"
#include "infoanzeige.h"
#include "keyboard.h"
#include "mainscreen.h"
#include "monitor.h"
#include "portselect.h"
#include "qtapp.h"
#include "simprobe.h"

namespace brixola {
namespace {

// Each accelerator letter used more than once among `texts`, with the texts that use it.
std::vector<std::string> Clashes(const QString& where, const QStringList& texts) {
  std::map<QChar, QStringList> users;
  for (const QString& text : texts) {
    const QChar letter = Mnemonic(text);
    if (!letter.isNull()) users[letter] << text;
  }
  std::vector<std::string> clashes;
  for (const auto& [letter, list] : users) {
    if (list.size() > 1) clashes.push_back((where + ": " + list.join(" / ")).toStdString());
  }
  return clashes;
}

// The texts that carry accelerators in `window` itself (not in its own child windows): its
// buttons, the labels that give a buddy the focus, group titles and the menu bar's titles.
QStringList WindowTexts(QWidget* window) {
  QStringList texts;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->window() != window) continue;
    if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text();
    if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy()) texts << label->text();
    if (auto* group = qobject_cast<QGroupBox*>(w)) texts << group->title();
    if (auto* bar = qobject_cast<QMenuBar*>(w)) {
      for (QAction* a : bar->actions()) texts << a->text();
    }
  }
  return texts;
}

// Every window and every menu, each a scope of its own.
std::vector<std::string> AllClashes(QWidget* window) {
  std::vector<std::string> clashes = Clashes(window->objectName(), WindowTexts(window));
  for (QMenu* menu : window->findChildren<QMenu*>()) {
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    const auto more = Clashes(menu->title(), texts);
    clashes.insert(clashes.end(), more.begin(), more.end());
  }
  return clashes;
}

TEST(Accelerators, NoneIsUsedTwiceInAnyWindowOrMenu) {
  brixola::test::EnsureApp<QApplication>();
  TMainScreen main;
  main.setObjectName(QStringLiteral("TMainScreen"));
  // The window's menus: the form's, "Störungen" and what the program adds to "Optionen".
  QStringList titles;
  for (QAction* a : main.menuBar()->actions()) titles << a->text();
  ASSERT_GE(titles.size(), 4) << titles.join(", ").toStdString();
  EXPECT_TRUE(titles.contains(QString::fromUtf8("S&törungen")));

  monitor::FrameStore store(16);
  MonitorWindow monitor(store, {}, &main);
  monitor.setObjectName(QStringLiteral("MonitorWindow"));
  PortChooser chooser(&main, {});
  chooser.setObjectName(QStringLiteral("PortChooser"));

  for (QWidget* window : std::vector<QWidget*>{&main, &main.EinstellDialog(), &main.InfoAnzeige(),
                                               &monitor, &chooser}) {
    EXPECT_EQ(AllClashes(window), std::vector<std::string>{}) << window->objectName().toStdString();
  }
}

TEST(Accelerators, FindsTheLetterAndSkipsALiteralAmpersand) {
  EXPECT_EQ(Mnemonic(QStringLiteral("an Kasse &Senden")), QLatin1Char('s'));
  EXPECT_EQ(Mnemonic(QStringLiteral("A&&B &c")), QLatin1Char('c'));
  EXPECT_TRUE(Mnemonic(QStringLiteral("Tisch löschen")).isNull());
  EXPECT_TRUE(Mnemonic(QStringLiteral("ends in &")).isNull());
}

TEST(Keyboard, ReturnPressesTheFocusedButtonOfTheMainWindow) {
  brixola::test::EnsureApp<QApplication>();
  TMainScreen main;
  auto* send = main.findChild<QPushButton*>(QStringLiteral("SendBtn"));
  ASSERT_NE(send, nullptr);
  int presses = 0;
  QObject::connect(send, &QPushButton::clicked, [&] { ++presses; });
  QTest::keyClick(send, Qt::Key_Return);
  QTest::keyClick(send, Qt::Key_Enter);
  EXPECT_EQ(presses, 2);
  EXPECT_EQ(main.Sim().SendeBuffer().size(), 2u);
  for (QPushButton* b : main.findChildren<QPushButton*>()) {
    if (b->window() == &main) {
      EXPECT_TRUE(b->autoDefault()) << b->objectName().toStdString();
    }
  }
}

}  // namespace
}  // namespace brixola

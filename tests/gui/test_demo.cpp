// The demo register in the window, as a newcomer meets it: the first start in an empty folder
// shows "Neue Konfiguration erstellt !" while the demo waits for the port, so the log begins
// without an error; the settings dialog held open longer than any of the register's waits,
// then cancelled or confirmed, leaves the log free of errors and the error counters and
// findings where they were; and the menu item that has the demo make a mistake shows the
// finding it causes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "demo/demoregister.h"
#include "mainscreen.h"
#include "ptypair.h"
#include "qtapp.h"
#include "settings/globdef.h"

namespace brixola {
namespace {

using brixola::test::PumpUntil;

constexpr int kPatienceMs = 30000;  // keeps a broken demo from hanging the test
// Longer than the demo register waits for any answer (3 s): without waiting for the hold,
// it would give up on an answer the dialog holds back.
constexpr int kDialogMs = 6000;

void Pump(int ms) {
  QElapsedTimer clock;
  clock.start();
  PumpUntil([&] { return clock.elapsed() > ms; }, ms + 1000);
}

// The window with the demo; its message boxes and the settings dialog answered by the test.
class DemoScreen : public TMainScreen {
 public:
  // How long the operator reads a message box before pressing OK.
  int boxMs = 0;
  std::function<std::optional<brixola::TKonfig>(const brixola::TKonfig&)> einstellDialog;
  QStringList boxTexts;

  QStringList Log() {
    QStringList lines;
    auto* list = findChild<QListWidget*>(QStringLiteral("ErrList"));
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
  }

 protected:
  QMessageBox::StandardButton ShowMessage(QMessageBox::Icon, const QString&, const QString& text,
                                          QMessageBox::StandardButtons) override {
    boxTexts << text;
    Pump(boxMs);  // the box is modal: the event loop runs, the port stays closed
    return QMessageBox::Ok;
  }
  std::optional<brixola::TKonfig> EditSettings(const brixola::TKonfig& current) override {
    return einstellDialog ? einstellDialog(current) : std::nullopt;
  }
};

class DemoWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    brixola::test::EnsureApp<QApplication>();
    ASSERT_TRUE(dir.isValid());
    oldDir = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));  // an empty folder: a first start
    screen = std::make_unique<DemoScreen>();
    demo = std::make_unique<DemoRegister>(w().Sim());
    QString why;
    ASSERT_TRUE(demo->Start(why)) << why.toStdString();
    w().SetDemo(demo->Device(), [this] { demo->MakeMistake(); });
    QObject::connect(&w().Sim(), &Simulator::logAppended,
                     [this](const QString& line, int) { lines << line; });
  }
  void TearDown() override {
    demo.reset();
    screen.reset();
    QDir::setCurrent(oldDir);
  }
  bool Await(const QString& part, qsizetype from = 0) {
    return PumpUntil(
        [&] {
          for (qsizetype i = from; i < lines.size(); ++i) {
            if (lines[i].contains(part)) return true;
          }
          return false;
        },
        kPatienceMs);
  }
  // Every line from `from` on that reports an error of either side. With `repeatAllowed`, the
  // register may send a telegram again that got no answer (a reopened port drops what waited
  // at it).
  QStringList Errors(qsizetype from = 0, bool repeatAllowed = false) const {
    QStringList bad;
    for (qsizetype i = from; i < lines.size(); ++i) {
      const QString& l = lines[i];
      if (repeatAllowed && l.contains(QStringLiteral("keine Antwort: noch einmal gesendet")))
        continue;
      if (l.contains(QStringLiteral("Fehler")) || l.contains(QStringLiteral("keine Antwort")) ||
          l.contains(QStringLiteral("Timeout")) || l.contains(QStringLiteral("Zeichen (")) ||
          l.contains(QStringLiteral("wartet auf die Schankanlage")))
        bad << l;
    }
    return bad;
  }
  // The counters that only a mistake or a hold of either side moves, and the findings.
  std::vector<uint64_t> ErrorCounts() {
    const monitor::Counters& c = w().Sim().Counters();
    return {c.Get(monitor::Counter::TelegramsBadLrc), c.Get(monitor::Counter::NaksReceived),
            c.Get(monitor::Counter::Resends),         c.Get(monitor::Counter::Timeouts),
            c.Get(monitor::Counter::BlocksBadCheck),  c.Get(monitor::Counter::ExchangesAbandoned),
            c.Get(monitor::Counter::StrayBytes),      w().Sim().FoundCounts().Total()};
  }

  DemoScreen& w() { return *screen; }

  QTemporaryDir dir;
  QString oldDir;
  std::unique_ptr<DemoScreen> screen;  // made once the application object exists
  std::unique_ptr<DemoRegister> demo;
  QStringList lines;
};

TEST_F(DemoWindowTest, TheFirstStartShowsTheNewSettingsBoxAndALogWithoutErrors) {
  w().boxMs = 2500;  // the newcomer reads the box; the demo must not poll a closed port
  w().show();
  ASSERT_EQ(w().boxTexts, QStringList{QStringLiteral("Neue Konfiguration erstellt !")});
  ASSERT_TRUE(Await(QStringLiteral("[Kasse] spielt VENTRA")));
  ASSERT_TRUE(Await(QStringLiteral("Bestellung : Kellner")));
  // The demo's first line is its start, after the port opened.
  const auto first = std::find_if(lines.begin(), lines.end(),
                                  [](const QString& l) { return l.contains("[Kasse]"); });
  ASSERT_NE(first, lines.end());
  EXPECT_TRUE(first->contains(QStringLiteral("[Kasse] spielt VENTRA"))) << first->toStdString();
  EXPECT_EQ(Errors(), QStringList()) << lines.join('\n').toStdString();
}

// The settings dialog open for longer than the register waits for an answer, then closed:
// with Abbrechen (Escape) the port stays as it was, with OK it is opened again.
class DemoDialogTest : public DemoWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DemoDialogTest, HeldOpenThenClosedLeavesTheLogAndTheErrorCountersAlone) {
  const bool confirmed = GetParam();
  w().show();
  ASSERT_TRUE(Await(QStringLiteral("Storno : Kellner")));
  const std::vector<uint64_t> before = ErrorCounts();
  qsizetype opened = 0;
  w().einstellDialog = [&](const brixola::TKonfig& current) -> std::optional<brixola::TKonfig> {
    opened = lines.size();
    Pump(kDialogMs);
    if (!confirmed) return std::nullopt;
    return current;
  };
  w().MOEinstClick();
  // The demo goes on after the dialog: a whole round of orders and cancellations.
  const qsizetype closed = lines.size();
  ASSERT_TRUE(Await(QStringLiteral("Bestellung : Kellner"), closed));
  ASSERT_TRUE(Await(QStringLiteral("Storno : Kellner"), closed));
  EXPECT_EQ(Errors(opened, confirmed), QStringList()) << lines.mid(opened).join('\n').toStdString();
  EXPECT_EQ(ErrorCounts(), before);
}

INSTANTIATE_TEST_SUITE_P(Closed, DemoDialogTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Ok" : "Abbrechen"; });

TEST_F(DemoWindowTest, TheMenuItemHasTheDemoMakeOneMistakeThatIsFound) {
  w().show();
  ASSERT_TRUE(Await(QStringLiteral("Bestellung : Kellner")));
  auto* item = w().findChild<QAction*>(QStringLiteral("MODemoFehler"));
  ASSERT_NE(item, nullptr);
  const qsizetype from = lines.size();
  item->trigger();
  ASSERT_TRUE(Await(QStringLiteral("[Kasse] macht absichtlich einen Fehler"), from));
  ASSERT_TRUE(Await(QStringLiteral("Kassenfehler: Telegramm"), from));
  EXPECT_EQ(w().Sim().FoundCounts().Get(FindingKind::LineBadLrc), 1u);
}

}  // namespace
}  // namespace brixola

// The main window with the offscreen platform: start-up with and without a settings file,
// opening the port (a pseudo-terminal, a missing device, port number 0), the message log,
// the exit question, the info dialog, the table buttons, the booking entry and the settings
// flow. Message boxes and the two dialogs are answered by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fakes.h"
#include "faultmenu.h"
#include "infoanzeige.h"
#include "mainscreen.h"
#include "ptypair.h"
#include "qtapp.h"
#include "settings/globdef.h"
#include "simprobe.h"
#include "viewrefresh.h"

namespace brixola {
namespace {

using brixola::test::PtyPair;
using brixola::test::PumpUntil;

// Widgets need a QApplication before the first one is built, so the fixture calls this at the top
// of SetUp. The wrapper fixes the application type once for this file.
void EnsureApp() {
  brixola::test::EnsureApp<QApplication>();
}

// One call of ShowMessage as the window made it. The override fills it by position, so a field
// added or moved here must be matched in its push_back.
struct Box {
  QMessageBox::Icon icon;
  QString title, text;
  QMessageBox::StandardButtons buttons;
  QString details;
};

// The window with its boxes and dialogs answered by the test.
class TestScreen : public TMainScreen {
 public:
  // Grows in call order and is not cleared between steps, so the counts the tests expect add up
  // over the life of one window.
  std::vector<Box> boxes;
  // Given to whichever box comes next, so a test changes it before the step that asks.
  QMessageBox::StandardButton answer = QMessageBox::Ok;
  int portQuestions = 0;
  // Left empty, the port question counts as cancelled.
  std::optional<QString> portAnswer;
  // The settings dialog: the edited copy on OK, nothing on Cancel.
  using Edited = std::optional<brixola::TKonfig>;
  // Replaceable per test. It runs at the moment the window would show the dialog, so a test can
  // also look at the window's state there, such as whether the tick is off.
  std::function<Edited(const brixola::TKonfig&)> einstellDialog = [](const brixola::TKonfig&) {
    return Edited();
  };

  // Looks a child up by its object name. ASSERT_* does not compile in a function that returns a
  // value, so a missing child is recorded with EXPECT and null goes back to the caller.
  template <typename T>
  T* Find(const char* name) {
    T* w = findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Waits until the views show every change of the core (they follow it at the screen's pace).
  void Settle() {
    // The lists lag behind the core until the event loop has run their refresh. Lines and
    // OpenTableLines call this first; a test that reads a list widget directly has to call it
    // itself.
    EXPECT_TRUE(PumpUntil([&] { return !Views().Pending(); }));
  }
  // Reads the rows from the widget, not from the core, so what is compared is what the operator
  // would see.
  QStringList Lines(const char* listName) {
    Settle();
    QStringList lines;
    auto* list = Find<QListWidget>(listName);
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
  }
  // The open tables sit in a QListView, which has no items of its own as a QListWidget has, so the
  // texts come from its string list model.
  QStringList OpenTableLines() {
    Settle();
    auto* model = qobject_cast<QStringListModel*>(Find<QListView>("ListBox1")->model());
    return model->stringList();
  }
  // Adds 1 for an exact match of the text and 0 otherwise; title, icon and details play no part.
  int BoxesWith(const QString& text) const {
    int n = 0;
    for (const Box& b : boxes) n += b.text == text;
    return n;
  }

 protected:
  // Returns at once instead of running a modal box, which would wait for a click. The details are
  // no parameter: they are fetched here, while the window still holds those of this message.
  QMessageBox::StandardButton ShowMessage(QMessageBox::Icon icon, const QString& title,
                                          const QString& text,
                                          QMessageBox::StandardButtons buttons) override {
    boxes.push_back({icon, title, text, buttons, MessageDetails()});
    return answer;
  }
  // Counts before it answers, so a cancelled question shows up in the count too.
  std::optional<QString> AskPort() override {
    ++portQuestions;
    return portAnswer;
  }
  Edited EditSettings(const brixola::TKonfig& current) override { return einstellDialog(current); }
};

// Compared character by character, the space before the exclamation mark included.
const QString kNewConfig = QStringLiteral("Neue Konfiguration erstellt !");
const QString kOpenFailed = QStringLiteral("Fehler beim öffnen !");

// The settings file holds the struct as it lies in memory, so the same bytes serve for writing a
// file and for comparing one. A change to the size or field order of TKonfig changes both.
QByteArray Record(const brixola::TKonfig& k) {
  return QByteArray(reinterpret_cast<const char*>(&k), sizeof k);
}

// Each test runs in an empty working directory with COM1 on a fresh pseudo-terminal.
class MainScreenTest : public ::testing::Test {
 protected:
  // The folder and the variable have to be in place before a test builds its window, because
  // start-up looks for the settings in the working directory and opens the port. A fatal failure
  // here makes gtest skip the test body.
  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(dir.isValid());
    // Taken before the change of directory, so that TearDown can go back.
    oldDir = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ASSERT_TRUE(pty.ok());
    qputenv("BRIXOLA_COM1", QByteArray::fromStdString(pty.SlavePath()));
  }
  // Runs before the fixture's members are destroyed, so the process has left the temporary folder
  // by the time QTemporaryDir removes it.
  void TearDown() override {
    QDir::setCurrent(oldDir);
    qunsetenv("BRIXOLA_COM1");
  }
  // Has to run before the window is built. An empty array still creates a file, of 0 bytes, and
  // start-up treats that differently from a missing file: it writes no defaults and reports no new
  // configuration.
  void WriteConfig(const QByteArray& bytes) {
    QFile f(QStringLiteral("Brixola.CFG"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  // A file that cannot be opened and an empty file both come back as an empty array.
  QByteArray ReadConfig() {
    QFile f(QStringLiteral("Brixola.CFG"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  void WriteConfig(const brixola::TKonfig& k) { WriteConfig(Record(k)); }

  QTemporaryDir dir;
  QString oldDir;
  PtyPair pty;
};

TEST_F(MainScreenTest, StartInAnEmptyFolderWritesTheDefaultsAndSaysSoOnce) {
  {
    // The inner block ends this window's life, and with it its hold on the port, before the second
    // start below.
    TestScreen w;
    w.show();
    // ASSERT rather than EXPECT, because the lines below index the first box.
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].text, kNewConfig);
    EXPECT_EQ(w.boxes[0].title, QString());
    EXPECT_EQ(w.boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(w.boxes[0].buttons, QMessageBox::Ok);
    // The port opened: register-type label, info texts, normal cursor.
    EXPECT_EQ(w.Find<QLabel>("KassenLabel")->text(), QStringLiteral("VENTRA"));
    EXPECT_EQ(w.InfoAnzeige().ProductName()->text(), QStringLiteral("BRIXOLA Simulation WIN98"));
    EXPECT_EQ(w.InfoAnzeige().Version()->text(), QStringLiteral("Version V1.30"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Brixola Simulation Schankanlage"));
    // Where the settings live: the first log line and the info box name the file's full path.
    const QString settings =
        QStringLiteral("Einstellungen: ") + QDir(dir.path()).absoluteFilePath("Brixola.CFG");
    const QStringList log = w.Lines("ErrList");
    ASSERT_FALSE(log.isEmpty());
    // The first 9 characters are the time and a blank, \"hh:mm:ss \", which differ from run to
    // run.
    EXPECT_EQ(log.front().mid(9), settings) << log.front().toStdString();
    EXPECT_EQ(w.InfoAnzeige().SettingsFile()->text(), settings);
  }
  // 15 bytes are written out and 40 zero bytes follow, which makes the 55 bytes of the whole
  // record.
  EXPECT_EQ(ReadConfig().toHex(' '), QByteArray("01 01 80 25 07 01 00 e8 03 00 00 e8 03 00 00") +
                                         QByteArray(" 00").repeated(40));

  // The file left by the first start is found now, so there is no message about a new
  // configuration, and the port opens again without an error box.
  TestScreen again;
  again.show();
  EXPECT_EQ(again.BoxesWith(kNewConfig), 0);
  EXPECT_TRUE(again.boxes.empty());
}

// An empty file counts as present. All 55 bytes of the record read as zero, so the port number is
// 0 and the port question follows; cancelling it ends in the same error box as a device that fails
// to open.
TEST_F(MainScreenTest, AnEmptySettingsFileLoadsAsAllZeroAndAsksForAPort) {
  WriteConfig(QByteArray());
  TestScreen w;
  w.show();  // the port question is cancelled
  EXPECT_EQ(w.BoxesWith(kNewConfig), 0);
  EXPECT_EQ(Record(w.Sim().Konfig()), QByteArray(55, '\0'));
  EXPECT_EQ(w.portQuestions, 1);
  ASSERT_EQ(w.boxes.size(), 1u);
  EXPECT_EQ(w.boxes[0].text, kOpenFailed);
  EXPECT_EQ(w.boxes[0].title, QStringLiteral("Schnittstelle"));
  EXPECT_EQ(w.boxes[0].icon, QMessageBox::Critical);
  EXPECT_FALSE(SimulatorProbe::Port(w.Sim()).IsOpen());
  EXPECT_EQ(w.Find<QLabel>("KassenLabel")->text(), QStringLiteral("BRIXOLA"));  // type 0
  EXPECT_EQ(ReadConfig().size(), 0);  // nothing written at start
}

// The picked device is used for opening but does not go back into the settings, so the number
// stays 0 there.
TEST_F(MainScreenTest, PortNumberZeroOpensTheDeviceTheOperatorPicks) {
  brixola::TKonfig k = brixola::KonfigDefault;
  k.ComNr = 0;
  WriteConfig(k);
  TestScreen w;
  w.portAnswer = QString::fromStdString(pty.SlavePath());
  w.show();
  EXPECT_EQ(w.portQuestions, 1);
  EXPECT_TRUE(w.boxes.empty());
  EXPECT_TRUE(SimulatorProbe::Port(w.Sim()).IsOpen());
  EXPECT_EQ(w.Sim().Konfig().ComNr, 0);  // the settings keep 0
}

// The variable is changed before the window is built, so the first open already meets the missing
// device.
TEST_F(MainScreenTest, AMissingDeviceShowsTheErrorBoxAndTheWindowStaysUsable) {
  WriteConfig(brixola::KonfigDefault);
  qputenv("BRIXOLA_COM1", "/dev/brixola-no-such-tty");
  TestScreen w;
  w.show();
  ASSERT_EQ(w.boxes.size(), 1u);
  EXPECT_EQ(w.boxes[0].text, kOpenFailed);
  EXPECT_EQ(w.boxes[0].title, QStringLiteral("Schnittstelle"));
  EXPECT_EQ(w.boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(w.boxes[0].buttons, QMessageBox::Ok);
  // The device and the system's reason below the text, as the console front end prints them.
  EXPECT_TRUE(w.boxes[0].details.startsWith(QStringLiteral("/dev/brixola-no-such-tty: ")))
      << w.boxes[0].details.toStdString();
  // Only the length is checked after the path: the wording of the reason is the system's own and
  // may differ between machines.
  EXPECT_GT(w.boxes[0].details.size(), QStringLiteral("/dev/brixola-no-such-tty: ").size());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(w.Sim().TickEnabled());
  EXPECT_TRUE(w.Find<QPushButton>("SendBtn")->isEnabled());

  // The settings can be corrected: the next confirmed settings open the pseudo-terminal.
  qputenv("BRIXOLA_COM1", QByteArray::fromStdString(pty.SlavePath()));
  // Hands back the settings unchanged. Confirming is enough to open the port again, and the
  // variable is looked up anew at that point.
  w.einstellDialog = [](const brixola::TKonfig& current) { return std::optional(current); };
  w.MOEinstClick();
  EXPECT_TRUE(SimulatorProbe::Port(w.Sim()).IsOpen());
  // Still the one box from the start: the second open raised none.
  EXPECT_EQ(w.boxes.size(), 1u);
}

// Bytes for a register type without a protocol must still be taken from the port, but leave no
// trace in the log.
TEST_F(MainScreenTest, TheTickDrainsARegisterWithoutProtocolSilently) {
  brixola::TKonfig k = brixola::KonfigDefault;
  k.KassenTyp = 3;
  WriteConfig(k);
  TestScreen w;
  w.show();
  EXPECT_TRUE(w.boxes.empty());
  EXPECT_EQ(w.Find<QLabel>("KassenLabel")->text(), QStringLiteral("MIRADO"));
  std::string bytes;
  // The cast wraps at 256, so i = 37 gives 259, stored as 3. As 7 is odd, the 100 bytes all differ
  // and are spread over the whole range, zero included.
  for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<char>(i * 7));
  ASSERT_TRUE(pty.Write(bytes));
  // The bytes are taken by the tick, which needs the event loop to run; hence the wait on the
  // port's count rather than a direct check.
  EXPECT_TRUE(
      PumpUntil([&] { return SimulatorProbe::Port(w.Sim()).BytesTaken() == bytes.size(); }));
  const QStringList log = w.Lines("ErrList");  // the settings file's line alone
  ASSERT_EQ(log.size(), 1) << log.join('\n').toStdString();
  EXPECT_TRUE(log.front().contains(QStringLiteral(" Einstellungen: ")));
}

TEST_F(MainScreenTest, SeatControlsFollowTheTableMode) {
  struct Case {
    uint8_t tischModus;
    bool visible;
  };
  // Each mode gets a window of its own, because this test is about the settings as they are loaded
  // at start.
  for (Case c : {Case{0, false}, Case{1, true}, Case{2, true}}) {
    SCOPED_TRACE(c.tischModus);
    brixola::TKonfig k = brixola::KonfigDefault;
    k.TischModus = c.tischModus;
    WriteConfig(k);
    TestScreen w;
    w.show();
    // isHidden reports the control's own flag, whereas isVisible would also depend on the windows
    // around it.
    EXPECT_EQ(!w.Find<QLabel>("LPlatz")->isHidden(), c.visible);
    EXPECT_EQ(!w.Find<QSpinBox>("SPlatz")->isHidden(), c.visible);
  }
}

// The register label and the seat controls show the settings even when the port never
// opened, and follow confirmed settings whose open fails.
TEST_F(MainScreenTest, LabelAndSeatControlsFollowTheSettingsWithoutAnOpenPort) {
  struct Case {
    uint8_t kassenTyp, tischModus;
    const char* label;
  };
  // Makes both opens in each round fail: the one at start and the one after the settings are
  // confirmed.
  qputenv("BRIXOLA_COM1", "/dev/brixola-no-such-tty");
  for (Case c : {Case{2, 0, "TARVENIK"}, Case{0, 1, "BRIXOLA"}, Case{1, 2, "VENTRA"}}) {
    SCOPED_TRACE(c.label);
    brixola::TKonfig k = brixola::KonfigDefault;
    k.KassenTyp = c.kassenTyp;
    k.TischModus = c.tischModus;
    WriteConfig(k);
    TestScreen w;
    w.show();
    ASSERT_FALSE(SimulatorProbe::Port(w.Sim()).IsOpen());
    EXPECT_EQ(w.Find<QLabel>("KassenLabel")->text(), QString::fromLatin1(c.label));
    EXPECT_EQ(w.Find<QSpinBox>("SPlatz")->isHidden(), c.tischModus == 0);
    EXPECT_EQ(w.Find<QLabel>("LPlatz")->isHidden(), c.tischModus == 0);

    // Turns the table mode to the opposite side, 0 to 1 and 1 or 2 to 0, so the seat controls have
    // to change in each round. With mode 2 they start visible and end hidden.
    w.einstellDialog = [&](const brixola::TKonfig& current) {
      brixola::TKonfig k = current;
      k.KassenTyp = 3;
      k.TischModus = c.tischModus == 0 ? 1 : 0;
      return std::optional(k);
    };
    w.MOEinstClick();
    // One box from the start and one from the confirmed settings; the window is new in each round,
    // so the count starts at zero.
    EXPECT_EQ(w.BoxesWith(kOpenFailed), 2);
    EXPECT_EQ(w.Find<QLabel>("KassenLabel")->text(), QStringLiteral("MIRADO"));
    EXPECT_EQ(w.Find<QSpinBox>("SPlatz")->isHidden(), c.tischModus != 0);
  }
}

// A hex report of 34 bytes (102 characters) after the time: the log scrolls sideways to its
// end rather than cutting it.
TEST_F(MainScreenTest, ALongLogLineCanBeScrolledToItsEnd) {
  WriteConfig(brixola::KonfigDefault);
  TestScreen w;
  w.show();
  QStringList bytes;
  for (int i = 0; i < 34; ++i) bytes << QStringLiteral("%1").arg(i + 0x40, 2, 16, QLatin1Char('0'));
  const QString line =
      QStringLiteral("12:00:00 ") + bytes.join(QLatin1Char(' ')) + QLatin1Char(' ');
  // Each byte takes two hex digits and a blank, the last one included: 34 times 3 is 102, after
  // the 9 characters of the time.
  ASSERT_EQ(line.size(), 9 + 102);
  // The signal is emitted directly, so the text and its time are fixed and the core's own log does
  // not hold these lines.
  emit w.Sim().logAppended(QStringLiteral("12:00:00 kurz"), 0);
  emit w.Sim().logAppended(line, 0);
  emit w.Sim().logAppended(QStringLiteral("12:00:01 kurz"), 0);
  auto* log = w.Find<QListWidget>("ErrList");
  w.Settle();
  EXPECT_EQ(log->textElideMode(), Qt::ElideNone);
  const int textWidth = log->fontMetrics().horizontalAdvance(line);
  // The furthest scroll position plus the visible width is the width that can be reached. A text
  // of 700 pixels in a view of 300 needs a maximum of at least 400.
  EXPECT_GE(log->horizontalScrollBar()->maximum() + log->viewport()->width(), textWidth);
  EXPECT_GE(log->visualItemRect(log->item(1)).width(), textWidth);

  // A short line has no tooltip; a line wider than the list has itself whole as its tooltip.
  const auto tipAt = [&](int row) {
    // Item views handle tooltip events on their viewport, so the event goes there with the row's
    // centre in both local and screen coordinates. sendEvent returns after handling, so the caller
    // can check at once.
    const QPoint at = log->visualItemRect(log->item(row)).center();
    QHelpEvent help(QEvent::ToolTip, at, log->viewport()->mapToGlobal(at));
    QApplication::sendEvent(log->viewport(), &help);
  };
  // Narrows the list so that the long line no longer fits; the events processed next let the view
  // settle to the new size.
  log->resize(300, log->height());
  QApplication::processEvents();
  // The case without a tooltip comes first, while none is showing that could be mistaken for its
  // own.
  tipAt(0);
  EXPECT_FALSE(QToolTip::isVisible());
  tipAt(1);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), line);
  // The tooltip belongs to the whole application and could otherwise still be up in a later test.
  QToolTip::hideText();
}

TEST_F(MainScreenTest, TheLogKeeps51LinesSelectsTheNewestAndADoubleClickEmptiesIt) {
  WriteConfig(brixola::KonfigDefault);
  TestScreen w;
  w.show();
  // With the settings file's line this makes 61 lines. 51 stay, so the oldest 10 go: that line and
  // messages 1 to 9, which leaves message 10 at the top.
  for (int i = 1; i <= 60; ++i) w.Sim().AddMessage("Meldung " + std::to_string(i));
  auto* log = w.Find<QListWidget>("ErrList");
  const QStringList lines = w.Lines("ErrList");
  ASSERT_EQ(lines.size(), 51);
  EXPECT_TRUE(lines.first().endsWith(QStringLiteral(" Meldung 10")));
  EXPECT_TRUE(lines.last().endsWith(QStringLiteral(" Meldung 60")));
  EXPECT_EQ(log->currentRow(), 50);
  EXPECT_TRUE(log->item(50)->isSelected());
  // "hh:mm:ss " before the text; umlauts arrive intact.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d Meldung 60$"))
                  .match(lines.last())
                  .hasMatch());

  // Mouse events for the rows arrive at the viewport, not at the list itself.
  QTest::mouseDClick(log->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_TRUE(w.Lines("ErrList").isEmpty());
  EXPECT_TRUE(w.Sim().ErrList().empty());
  w.Sim().AddMessage("Ungültige Zeichen");
  ASSERT_EQ(w.Lines("ErrList").size(), 1);
  EXPECT_TRUE(log->item(0)->text().endsWith(QStringLiteral(" Ungültige Zeichen")));
}

// The views follow the core at the screen's pace: whatever the core did between two
// refreshes, the lists end up as the core holds them, with the newest line selected.
TEST_F(MainScreenTest, TheViewsEndUpAsTheCoreWhateverHappenedBetweenTwoRefreshes) {
  WriteConfig(brixola::KonfigDefault);
  TestScreen w;
  w.show();
  // The core behind the window's simulator: changes made here reach the views only through the
  // core's own notifications.
  auto& sa = SimulatorProbe::Core(w.Sim());
  // The article number is the part that varies, so the queued lines can be told apart.
  auto book = [&](int plu) {
    brixola::BookingEntry e;
    e.table = 1;
    e.plu = plu;
    sa.SendBtnClick(e);
  };
  auto coreLines = [](const auto& lines) {
    QStringList l;
    for (const std::string& s : lines) l << QString::fromStdString(s);
    return l;
  };
  struct Case {
    const char* what;
    std::function<void()> change;  // runs after a refresh that showed a few lines already
  };
  const Case cases[] = {
      {"lines that come and go before they are shown",
       [&] {
         // 120 messages are more than the log keeps, so many are dropped again before a refresh
         // could show them. In the queue, 3 lines shown before and 5 new ones make 8, and 7
         // removals leave the one for article 104; 100 to 103 come and go unseen.
         for (int i = 0; i < 120; ++i) sa.AddMessage("Meldung " + std::to_string(i));
         for (int i = 0; i < 5; ++i) book(100 + i);
         for (int i = 0; i < 7; ++i) brixola::CoreProbe::Queue(sa).RemoveFirst();
       }},
      {"emptied, then new lines",
       [&] {
         // New lines follow the emptying before any refresh, so a view that merely appended them
         // would keep the old ones on top.
         sa.ErrListDblClick();
         sa.AddMessage("danach");
         sa.ClearSendeBuffer();
         book(7);
       }},
      {"only the oldest lines leave",
       [&] {
         // The queue loses its front line and gains none, while the open tables gain an entry in
         // the same interval.
         brixola::CoreProbe::Queue(sa).RemoveFirst();
         sa.SetTable(12, 5, 1);
       }},
  };
  // All cases share one window, so each starts from whatever the case before left in the lists.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 3; ++i) {
      sa.AddMessage("vorher " + std::to_string(i));
      book(i + 1);
    }
    w.Settle();
    c.change();
    // Shows that the views have not caught up yet, so the comparisons below test a refresh; Lines
    // waits for it.
    EXPECT_TRUE(w.Views().Pending());
    EXPECT_EQ(w.Lines("ErrList"), coreLines(sa.ErrList()));
    EXPECT_EQ(w.Lines("SendeBuffer"), coreLines(sa.SendeBuffer()));
    EXPECT_EQ(w.OpenTableLines(), coreLines(sa.OpenTables()));
    EXPECT_EQ(w.Find<QListWidget>("ErrList")->currentRow(),
              static_cast<int>(sa.ErrList().size()) - 1);
  }
}

TEST_F(MainScreenTest, AnsweringNoToTheExitQuestionChangesNothing) {
  WriteConfig(brixola::KonfigDefault);
  TestScreen w;
  w.show();
  w.Sim().AddMessage("vorher");
  w.Sim().SetTable(12, 5, 1);
  w.answer = QMessageBox::No;
  // close() returns false when the window turns the close event down.
  EXPECT_FALSE(w.close());
  ASSERT_EQ(w.boxes.size(), 1u);
  EXPECT_EQ(w.boxes[0].text, QStringLiteral("Sind Sie Sicher ?"));
  EXPECT_EQ(w.boxes[0].title, QStringLiteral("Programm beenden"));
  EXPECT_EQ(w.boxes[0].icon, QMessageBox::Question);
  EXPECT_EQ(w.boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(SimulatorProbe::Port(w.Sim()).IsOpen());
  EXPECT_EQ(w.Lines("ErrList").size(), 2);  // the settings file's line and "vorher"
  EXPECT_EQ(w.OpenTableLines(), QStringList{QStringLiteral("T:0012 - S:5")});

  // The menu item asks the same question; Yes closes.
  w.answer = QMessageBox::Yes;
  w.MPEndClick();
  EXPECT_EQ(w.boxes.size(), 2u);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(MainScreenTest, TheInfoDialogShowsProductAndVersionModallyWithFocusOnOk) {
  WriteConfig(brixola::KonfigDefault);
  TestScreen w;
  w.show();
  // Stays false if the timer's function did not run or met another window, so the checks inside it
  // cannot be skipped unnoticed.
  bool sawDialog = false;
  // Set up before the dialog opens, because MEInfoClick returns only after the dialog is closed.
  // The timer fires inside the dialog's own event loop, and the click on OK ends that loop.
  QTimer::singleShot(0, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    sawDialog = modal == &w.InfoAnzeige();
    auto* ok = w.InfoAnzeige().findChild<QPushButton*>(QStringLiteral("OKButton"));
    EXPECT_EQ(w.InfoAnzeige().windowTitle(), QStringLiteral("Infos"));
    EXPECT_EQ(w.InfoAnzeige().focusWidget(), ok);
    EXPECT_EQ(w.InfoAnzeige().ProductName()->text(), QStringLiteral("BRIXOLA Simulation WIN98"));
    EXPECT_EQ(w.InfoAnzeige().Version()->text(), QStringLiteral("Version V1.30"));
    if (ok != nullptr) ok->click();
  });
  w.MEInfoClick();
  EXPECT_TRUE(sawDialog);
  EXPECT_FALSE(w.InfoAnzeige().isVisible());
}

TEST_F(MainScreenTest, TableButtonsFreeTheSelectedTableOrAll) {
  WriteConfig(brixola::KonfigDefault);
  TestScreen w;
  w.show();
  auto& sa = SimulatorProbe::Core(w.Sim());
  // Entered out of order on purpose: the list is expected sorted by table number.
  sa.SetTable(500, 5, 1);
  sa.SetTable(20, 3, 1);
  sa.SetTable(9999, 255, 1);
  const QStringList all{QStringLiteral("T:0020 - S:3"), QStringLiteral("T:0500 - S:5"),
                        QStringLiteral("T:9999 - S:255")};
  EXPECT_EQ(w.OpenTableLines(), all);

  w.Find<QPushButton>("Button1")->click();  // nothing selected: nothing happens
  EXPECT_EQ(w.OpenTableLines(), all);

  auto* view = w.Find<QListView>("ListBox1");
  // Row 1 is table 500 in the sorted list.
  view->setCurrentIndex(view->model()->index(1, 0));
  w.Find<QPushButton>("Button1")->click();
  EXPECT_EQ(w.OpenTableLines(),
            (QStringList{QStringLiteral("T:0020 - S:3"), QStringLiteral("T:9999 - S:255")}));
  // No selection is left on the table that moved up, so another click would not free it by
  // accident.
  EXPECT_TRUE(view->selectionModel()->selectedRows().isEmpty());

  w.Find<QPushButton>("Button2")->click();
  EXPECT_TRUE(w.OpenTableLines().isEmpty());
}

TEST_F(MainScreenTest, TheBookingEntryReadsTheFieldTextsAndQueuesTheLine) {
  WriteConfig(brixola::KonfigDefault);
  TestScreen w;
  w.show();
  // In the queued text below, 5 ends at the 3rd digit, 7 at the 8th, 42 at the 13th and the
  // quantity 1 at the 18th.
  w.Find<QSpinBox>("InpService")->setValue(5);
  w.Find<QSpinBox>("InpTisch")->setValue(7);
  w.Find<QSpinBox>("InpPLU")->setValue(42);
  w.Find<QPushButton>("SendBtn")->click();
  // A field whose text is no number reads as the field's minimum (PLU 1).
  w.Find<QSpinBox>("InpPLU")->findChild<QLineEdit*>()->setText(QString());
  w.Find<QPushButton>("SendBtn")->click();
  const QStringList queued = w.Lines("SendeBuffer");
  EXPECT_EQ(queued, (QStringList{QStringLiteral("005000070004200001+0000001"),
                                 QStringLiteral("005000070000100001+0000001")}));
  // The newest line is the current one, here row 1 of two.
  EXPECT_EQ(w.Find<QListWidget>("SendeBuffer")->currentRow(), 1);
}

TEST_F(MainScreenTest, AFieldLeftEmptyOrBelowItsMinimumReadsAsItsMinimum) {
  // Each field starts from a value above its minimum, is typed over and then either left
  // (Tab to the next control) or the button is clicked with the mouse while it has focus.
  struct Case {
    const char* field;
    const char* typed;  // "" empties the field
    const char* line;
  };
  // The field under test drops to its minimum while the other three keep 5, 7, 42 and 3. InpTisch
  // has no row with \"0\" because 0 is its minimum and so a valid entry.
  const Case cases[] = {
      {"InpService", "", "001000070004200003+0000001"},
      {"InpService", "0", "001000070004200003+0000001"},
      {"InpTisch", "", "005000000004200003+0000001"},
      {"InpPLU", "", "005000070000100003+0000001"},
      {"InpPLU", "0", "005000070000100003+0000001"},
      {"InpAnzahl", "", "005000070004200001+0000001"},
      {"InpAnzahl", "0", "005000070004200001+0000001"},
  };
  WriteConfig(brixola::KonfigDefault);
  TestScreen w;
  w.show();
  w.activateWindow();
  // Keyboard focus is given only within an active window, so without this wait the hasFocus checks
  // below could fail.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  auto* button = w.Find<QPushButton>("SendBtn");
  for (const Case& c : cases) {
    for (const bool leaveFirst : {true, false}) {
      SCOPED_TRACE(std::string(c.field) + " \"" + c.typed + "\"" +
                   (leaveFirst ? " left" : " clicked"));
      // All four fields are set again, since the run before left one of them at its minimum.
      w.Find<QSpinBox>("InpService")->setValue(5);
      w.Find<QSpinBox>("InpTisch")->setValue(7);
      w.Find<QSpinBox>("InpPLU")->setValue(42);
      w.Find<QSpinBox>("InpAnzahl")->setValue(3);
      auto* box = w.Find<QSpinBox>(c.field);
      box->setFocus(Qt::OtherFocusReason);
      ASSERT_TRUE(box->hasFocus());
      box->selectAll();
      // With the whole text selected one Backspace empties the field; typing \"\" afterwards adds
      // nothing.
      QTest::keyClick(box, Qt::Key_Backspace);
      QTest::keyClicks(box, QString::fromLatin1(c.typed));
      if (leaveFirst) {
        // Losing the focus makes the field correct its own text, so the value is already right
        // before the button is clicked.
        QTest::keyClick(box, Qt::Key_Tab);
        EXPECT_FALSE(box->hasFocus());
        EXPECT_EQ(box->value(), box->minimum());
      }
      // In the second pass the field still has the focus and its unfinished text when the click
      // arrives, so the entry has to be settled by then.
      QTest::mouseClick(button, Qt::LeftButton);
      const QStringList queued = w.Lines("SendeBuffer");
      ASSERT_FALSE(queued.isEmpty());
      // The queue grows by a line with every pass, so the last one belongs to this case.
      EXPECT_EQ(queued.last(), QString::fromLatin1(c.line));
    }
  }
}

TEST_F(MainScreenTest, AtStartTheFirstFieldHasTheFocusWithItsTextSelected) {
  WriteConfig(brixola::KonfigDefault);
  TestScreen w;
  w.show();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  auto* service = w.Find<QSpinBox>("InpService");
  EXPECT_TRUE(service->hasFocus());
  // With the old text selected the digit replaces it; with a bare cursor it would be joined to
  // what was there.
  QTest::keyClick(service, Qt::Key_5);
  EXPECT_EQ(service->text(), QStringLiteral("5"));
}

TEST_F(MainScreenTest, ConfirmedSettingsAreSavedAppliedAndEmptyTheQueue) {
  WriteConfig(brixola::KonfigDefault);
  TestScreen w;
  w.show();
  // Puts a line into the queue, so that the later check for an empty queue has something to prove.
  w.Find<QPushButton>("SendBtn")->click();
  ASSERT_EQ(w.Lines("SendeBuffer").size(), 1);

  bool tickOffDuringDialog = false;
  w.einstellDialog = [&](const brixola::TKonfig& current) {
    // Has to be read inside the dialog call, as the tick is on again once MOEinstClick returns.
    tickOffDuringDialog = !w.Sim().TickEnabled();
    brixola::TKonfig k = current;
    k.KassenTyp = 2;
    k.TischModus = 1;
    return std::optional(k);
  };
  w.MOEinstClick();
  EXPECT_TRUE(tickOffDuringDialog);
  EXPECT_TRUE(w.Sim().TickEnabled());
  // Compares the file with the settings the core now holds, so saving and applying are checked
  // against each other.
  EXPECT_EQ(ReadConfig(), Record(w.Sim().Konfig()));
  EXPECT_EQ(w.Find<QLabel>("KassenLabel")->text(), QStringLiteral("TARVENIK"));
  EXPECT_FALSE(w.Find<QSpinBox>("SPlatz")->isHidden());
  EXPECT_TRUE(w.Lines("SendeBuffer").isEmpty());
  EXPECT_TRUE(w.boxes.empty());

  // Cancel: nothing saved, the tick runs again.
  const QByteArray saved = ReadConfig();
  // Queued again after the confirmed settings emptied the queue; a cancelled dialog must leave
  // this line in place.
  w.Find<QPushButton>("SendBtn")->click();
  w.einstellDialog = [](const brixola::TKonfig&) { return TestScreen::Edited(); };
  w.MOEinstClick();
  EXPECT_TRUE(w.Sim().TickEnabled());
  EXPECT_EQ(ReadConfig(), saved);
  EXPECT_EQ(w.Lines("SendeBuffer").size(), 1);

  // A failed reopen after OK: the box, and the tick runs again all the same.
  qputenv("BRIXOLA_COM1", "/dev/brixola-no-such-tty");
  w.einstellDialog = [](const brixola::TKonfig& current) { return std::optional(current); };
  w.MOEinstClick();
  EXPECT_EQ(w.BoxesWith(kOpenFailed), 1);
  EXPECT_TRUE(w.Sim().TickEnabled());
}

// A fault the configured register type cannot meet is disabled in the menu "Störungen": the
// wrong LRC under the block protocol, the wrong check byte under the line protocol.
TEST_F(MainScreenTest, AFaultTheRegisterTypeCannotMeetIsDisabled) {
  WriteConfig(brixola::KonfigDefault);
  TestScreen w;
  w.show();
  auto* menu = w.findChild<FaultMenu*>(QStringLiteral("MStoer"));
  ASSERT_NE(menu, nullptr);
  // Fetched once before the loop, so the checks below expect the same actions to be switched in
  // place when the settings change.
  QList<QAction*> items = menu->actions();
  ASSERT_GE(items.size(), 6);
  struct Case {
    uint8_t kassenTyp;
    bool badLrc;
    bool badCheck;
  };
  // The defaults use type 1, so going to 2 and then to 0 flips both items each time, while going
  // from 0 to 1 has to leave them as they are.
  for (Case c : {Case{2, false, true}, Case{0, true, false}, Case{1, true, false}}) {
    SCOPED_TRACE(c.kassenTyp);
    brixola::TKonfig k = w.Sim().Konfig();
    k.KassenTyp = c.kassenTyp;
    // Applied straight to the simulator, without the dialog, so the menu has to follow the core's
    // settings themselves.
    w.Sim().ApplySettings(k);
    EXPECT_EQ(items[4]->isEnabled(), c.badLrc);    // Falscher LRC
    EXPECT_EQ(items[5]->isEnabled(), c.badCheck);  // Falsche Prüfsumme
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(items[i]->isEnabled()) << i;
  }
  EXPECT_TRUE(w.boxes.empty());
}

}  // namespace
}  // namespace brixola

// The Schnittstellenmonitor: rows as the store folds them, the time since the previous row and
// the bytes as text, the filters, pause, clear, copy, the search, following the newest rows,
// and both ways of saving.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "monitor.h"
#include "monitor/jsonlines.h"
#include "qtapp.h"

namespace brixola {
namespace {

using brixola::monitor::Dir;
using brixola::monitor::Frame;
using brixola::monitor::FrameKind;
using brixola::monitor::FrameStore;

// Drives a MonitorWindow over a FrameStore filled by hand, with no serial port involved. Frames
// made here are appended to the store, Refresh() brings them into the window, and the tests then
// read the model's cells, the clipboard, the scroll bar or the saved files. Frame times are whole
// microseconds, shown as milliseconds with three decimals, so 5000 reads "5.000". Most
// expectations rest on the one fixed sequence from Traffic(), so a change there shifts row
// numbers, times and line counts in many tests.
Frame Make(Dir dir, FrameKind kind, std::string bytes, std::string text, uint64_t t,
           bool error = false) {
  Frame f;
  f.dir = dir;
  f.kind = kind;
  f.bytes = std::move(bytes);
  f.text = std::move(text);
  f.t = t;
  f.error = error;
  return f;
}

// The members are built in the order declared: the window takes the store and a callback that
// counts in flushes, so both must stand before it. They are also destroyed after it.
class MonitorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { brixola::test::EnsureApp<QApplication>(); }

  // One poll is two frames 100 µs apart, the register's ENQ and the answering ACK. The store folds
  // consecutive polls into one row.
  void Poll(uint64_t t) {
    store.Append(Make(Dir::Rx, FrameKind::Enq, "\x05", "ENQ", t));
    store.Append(Make(Dir::Tx, FrameKind::Ack, "\x06", "ACK", t + 100));
  }
  // Three polls, a telegram with a bad LRC and its NAK, one more poll.
  void Traffic() {
    // The polls start at 0, 1000 and 2000, so the last ACK is at 2100. That is the "zuletzt 2.100"
    // of row 0 and the base for the next row's time difference.
    for (int i = 0; i < 3; ++i) Poll(1000 * i);
    // The check byte sent is 'I', 0x49, while 'K' xor ETX is 0x4B ^ 0x03 = 0x48, the value the
    // text names. The bytes and the text are set separately here, so they must be kept in step by
    // hand.
    store.Append(Make(Dir::Rx, FrameKind::Telegram, "\x02K\x03I", "\"K\" LRC falsch, erwartet 0x48",
                      5000, true));
    store.Append(Make(Dir::Tx, FrameKind::Nak, "\x15", "NAK", 5100, true));
    // The telegram and its NAK break the run, so this poll starts a new row. In all there are 10
    // frames in 4 rows: polls, telegram, NAK, poll.
    Poll(6000);
  }
  // Takes the row as currently shown, so with a filter on, the same number can mean another frame.
  QString Cell(int row, int col) {
    return monitor.Model().data(monitor.Model().index(row, col), Qt::DisplayRole).toString();
  }

  FrameStore store{1000};
  int flushes = 0;
  MonitorWindow monitor{store, [this] { ++flushes; }};
};

TEST_F(MonitorTest, ShowsFoldedPollsAndDecodedFramesInItsColumns) {
  monitor.show();
  Traffic();
  // Counted just before Refresh(), so that flushes from building or showing the window do not
  // matter; one refresh must flush exactly once.
  const int before = flushes;
  monitor.Refresh();
  EXPECT_EQ(flushes, before + 1);
  EXPECT_EQ(monitor.windowTitle(), "Schnittstellenmonitor");
  ASSERT_EQ(monitor.Model().rowCount(), 4);
  EXPECT_EQ(Cell(0, MonitorModel::ColTime), "0.000");
  EXPECT_EQ(Cell(0, MonitorModel::ColDir), "← Kasse");
  EXPECT_EQ(Cell(0, MonitorModel::ColHex), "05 06");
  // The folded row keeps the time and bytes of its first poll, "0.000" and "05 06", and adds the
  // count and the time of its last frame.
  EXPECT_EQ(Cell(0, MonitorModel::ColText), "ENQ → ACK ×3, zuletzt 2.100");
  EXPECT_EQ(Cell(1, MonitorModel::ColTime), "5.000");
  EXPECT_EQ(Cell(1, MonitorModel::ColHex), "02 4B 03 49");
  EXPECT_EQ(Cell(1, MonitorModel::ColText), "\"K\" LRC falsch, erwartet 0x48");
  EXPECT_EQ(Cell(2, MonitorModel::ColDir), "→ Kasse");
  EXPECT_EQ(Cell(3, MonitorModel::ColText), "ENQ → ACK");
  // Each direction in its own colour.
  const auto colour = [&](int row) {
    return monitor.Model().data(monitor.Model().index(row, MonitorModel::ColDir),
                                Qt::ForegroundRole);
  };
  EXPECT_NE(colour(1), colour(2));

  // The last row grows with the next poll instead of adding one.
  Poll(7000);
  // The poll at 7000 follows the one at 6000 directly, so row 3 becomes ×2 and ends at 7.100. The
  // model has to update a row it has already shown, not just append.
  monitor.Refresh();
  EXPECT_EQ(monitor.Model().rowCount(), 4);
  EXPECT_EQ(Cell(3, MonitorModel::ColText), "ENQ → ACK ×2, zuletzt 7.100");
}

TEST_F(MonitorTest, FiltersHidePollsOrShowOnlyErrors) {
  monitor.show();
  Traffic();
  monitor.Refresh();
  // The filter works on the rows already there, with no Refresh(): the two poll rows go, the
  // telegram and the NAK stay.
  monitor.HidePollsBox()->setChecked(true);
  EXPECT_EQ(monitor.Model().rowCount(), 2);
  // This poll stays hidden and only the stray byte is added, which makes 3 rows. The filter thus
  // holds for frames that arrive later too.
  Poll(8000);
  store.Append(Make(Dir::Rx, FrameKind::Stray, "x", "Ungültige Zeichen", 9000, true));
  monitor.Refresh();
  EXPECT_EQ(monitor.Model().rowCount(), 3);
  // The two filters are independent. With polls allowed again, the error filter alone still leaves
  // telegram, NAK and stray byte, as these three carry the error flag and no poll does.
  monitor.OnlyErrorsBox()->setChecked(true);
  monitor.HidePollsBox()->setChecked(false);
  EXPECT_EQ(monitor.Model().rowCount(), 3);
  EXPECT_EQ(Cell(2, MonitorModel::ColText), "Ungültige Zeichen");
}

TEST_F(MonitorTest, PauseHoldsTheRowsAndClearEmptiesTheWindow) {
  monitor.show();
  Traffic();
  monitor.Refresh();
  monitor.PauseButton()->setChecked(true);
  store.Append(Make(Dir::Rx, FrameKind::Stray, "x", "Ungültige Zeichen", 9000, true));
  // While paused, even an explicit Refresh() adds nothing to the window, though the store goes on
  // collecting.
  monitor.Refresh();
  EXPECT_EQ(monitor.Model().rowCount(), 4);
  monitor.PauseButton()->setChecked(false);  // catches up at once
  EXPECT_EQ(monitor.Model().rowCount(), 5);
  // After clearing, the next refresh must not bring the old frames back: only the new poll
  // appears, as row 0.
  monitor.Clear();
  EXPECT_EQ(monitor.Model().rowCount(), 0);
  Poll(10000);
  monitor.Refresh();
  EXPECT_EQ(monitor.Model().rowCount(), 1);
}

TEST_F(MonitorTest, TheRingDropsOldRowsFromTheWindowToo) {
  // A store of 10 frames makes the ring wrap quickly. Stray bytes are not folded, so each frame is
  // a row of its own.
  FrameStore small(10);
  MonitorWindow m(small, {});
  m.show();
  for (int i = 0; i < 8; ++i)
    small.Append(Make(Dir::Rx, FrameKind::Stray, "x", "Ungültige Zeichen", i, true));
  m.Refresh();
  // These 22 frames arrive between two refreshes. They push out the 8 rows already shown and also
  // frames 8 to 19, which the window never saw. Frames 20 to 29 remain, so the first row reads 20
  // × 1000 µs = "20.000".
  for (int i = 8; i < 30; ++i)
    small.Append(Make(Dir::Rx, FrameKind::Stray, "x", "Ungültige Zeichen", i * 1000, true));
  m.Refresh();
  ASSERT_EQ(m.Model().rowCount(), 10);
  EXPECT_EQ(m.Model().data(m.Model().index(0, 0), Qt::DisplayRole).toString(), "20.000");
}

TEST_F(MonitorTest, CopiesTheSelectedRowsAsText) {
  monitor.show();
  Traffic();
  monitor.Refresh();
  auto* sel = monitor.View()->selectionModel();
  sel->select(monitor.Model().index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  sel->select(monitor.Model().index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  monitor.CopySelection();
  const QStringList lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2);
  // Only the end of the line is compared; the column in front of the first tab is left open. The
  // fields after it are time, difference, direction, hex, bytes as text and meaning.
  EXPECT_TRUE(lines[0].endsWith(
      "\t5.000\t2.900\t← Kasse\t02 4B 03 49\t<STX>K<ETX>I\t\"K\" LRC falsch, erwartet 0x48"))
      << lines[0].toStdString();
  EXPECT_TRUE(lines[1].endsWith("\t5.100\t0.100\t→ Kasse\t15\t<NAK>\tNAK"))
      << lines[1].toStdString();

  // Ctrl+C in the table copies the same rows, not the current cell alone.
  QApplication::clipboard()->clear();
  // Setting the current index selects too, so row 1 is added afterwards to have both rows selected
  // again.
  monitor.View()->setCurrentIndex(monitor.Model().index(2, MonitorModel::ColHex));
  sel->select(monitor.Model().index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QTest::keySequence(monitor.View(), QKeySequence::Copy);
  EXPECT_EQ(QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts), lines);
}

TEST_F(MonitorTest, TheTimeSinceThePreviousRowAndTheBytesAsText) {
  monitor.show();
  Traffic();
  monitor.Refresh();
  EXPECT_EQ(monitor.Model().headerData(MonitorModel::ColDelta, Qt::Horizontal, Qt::DisplayRole),
            "Δt [ms]");
  EXPECT_EQ(monitor.Model().headerData(MonitorModel::ColBytes, Qt::Horizontal, Qt::DisplayRole),
            "Text");
  // Since the last frame of the row before: the poll run ended at 2.100 ms.
  EXPECT_EQ(Cell(0, MonitorModel::ColDelta), "");
  // 5.000 less the end of the poll run at 2.100 gives 2.900; counted from the run's start it would
  // be 5.000.
  EXPECT_EQ(Cell(1, MonitorModel::ColDelta), "2.900");
  EXPECT_EQ(Cell(2, MonitorModel::ColDelta), "0.100");
  EXPECT_EQ(Cell(3, MonitorModel::ColDelta), "0.900");
  EXPECT_EQ(Cell(0, MonitorModel::ColBytes), "<ENQ><ACK>");
  EXPECT_EQ(Cell(1, MonitorModel::ColBytes), "<STX>K<ETX>I");
  EXPECT_EQ(Cell(2, MonitorModel::ColBytes), "<NAK>");
  // The rows shown count, not those hidden.
  monitor.HidePollsBox()->setChecked(true);
  // With the polls hidden the telegram is the first row and has no predecessor, so its difference
  // goes blank. The NAK still follows it by 0.100.
  EXPECT_EQ(Cell(0, MonitorModel::ColDelta), "");
  EXPECT_EQ(Cell(1, MonitorModel::ColDelta), "0.100");
  monitor.HidePollsBox()->setChecked(false);
  // The port opened again counts its time from 0: no time since the row before.
  store.Append(Make(Dir::Event, FrameKind::Port, "", "geöffnet /dev/ttyS0 9600 7O1", 0));
  // The port event at 0 lies before the last poll's 6.100, so its own difference stays blank
  // instead of negative. This byte then counts from the event: 1.500 less 0.
  store.Append(Make(Dir::Rx, FrameKind::Stray, "?", "Ungültige Zeichen", 1500, true));
  monitor.Refresh();
  ASSERT_EQ(monitor.Model().rowCount(), 6);
  EXPECT_EQ(Cell(4, MonitorModel::ColDelta), "");
  EXPECT_EQ(Cell(5, MonitorModel::ColDelta), "1.500");
}

TEST_F(MonitorTest, ALongFrameIsWholeInTheTooltipAndItsColumnWidensOnADoubleClick) {
  // Two control bytes, 60 digits and two control bytes make 64 bytes, or 191 characters of hex
  // with blanks, too long for the column at this window width.
  std::string block = "\x10\x02";
  for (int i = 0; i < 60; ++i) block += static_cast<char>('0' + i % 10);
  block += "\x10\x03";
  store.Append(Make(Dir::Rx, FrameKind::Block, block, "Block Auftrag 1, Prüfbyte gut", 1000));
  monitor.resize(900, 400);
  monitor.show();
  monitor.Refresh();
  const QModelIndex hex = monitor.Model().index(0, MonitorModel::ColHex);
  const QString whole = QString::fromStdString(brixola::monitor::HexBytes(block));
  EXPECT_EQ(monitor.Model().data(hex, Qt::ToolTipRole).toString(), whole);
  EXPECT_EQ(monitor.Model()
                .data(monitor.Model().index(0, MonitorModel::ColBytes), Qt::ToolTipRole)
                .toString(),
            "<DLE><STX>" + QString::fromStdString(block.substr(2, 60)) + "<DLE><ETX>");
  QHeaderView* header = monitor.View()->horizontalHeader();
  const int before = header->sectionSize(MonitorModel::ColHex);
  const int needed = monitor.View()->fontMetrics().horizontalAdvance(whole);
  // If the column were already wide enough, the double click would prove nothing.
  ASSERT_LT(before, needed);
  // The click lands in the middle of the header section, not on its edge, where Qt's own resize
  // handle would take it. The position is in viewport coordinates.
  QTest::mouseDClick(header->viewport(), Qt::LeftButton, {},
                     QPoint(header->sectionViewportPosition(MonitorModel::ColHex) + before / 2,
                            header->height() / 2));
  EXPECT_GE(header->sectionSize(MonitorModel::ColHex), needed);
}

// Text is found in any column but the times, case aside; hex finds the bytes however spaced.
TEST_F(MonitorTest, TheSearchFindsTextOrHexInTheRowsAndGoesRound) {
  Traffic();
  monitor.show();
  monitor.Refresh();
  // The search begins at the row next to `from` in the given direction, so -1 going forward starts
  // at row 0. The result is the row found, or -1 for no match and for an empty query.
  struct Row {
    const char* query;
    int from;
    bool forward;
    int found;
  } rows[] = {
      {"lrc falsch", -1, true, 1},                       // the meaning
      {"<NAK>", -1, true, 2},                            // the bytes as text
      {"→ kasse", -1, true, 2},                          // the direction
      {"02 4b", -1, true, 1},                            // hex as shown
      {"024B03", -1, true, 1},                           // hex without blanks
      {"4B  03", -1, true, 1},                           // and with more
      {"15", -1, true, 2},         {"ENQ", 0, true, 3},  // the next one
      {"ENQ", 3, true, 0},                               // round past the end
      {"ENQ", 0, false, 3},                              // and back past the start
      {"ENQ", 4, false, 3},                              // from past the end
      {"nichts", -1, true, -1},    {"", -1, true, -1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(monitor.Model().Find(QString::fromUtf8(r.query), r.from, r.forward), r.found)
        << r.query << " from " << r.from;
  }

  // In the window: Return finds the next row, Shift+Return the one before, from the current
  // row on; none found says so and leaves the selection.
  monitor.View()->setCurrentIndex(QModelIndex());
  QTest::keyClicks(monitor.SearchField(), "enq");
  QTest::keyClick(monitor.SearchField(), Qt::Key_Return);
  EXPECT_EQ(monitor.View()->currentIndex().row(), 0);
  QTest::keyClick(monitor.SearchField(), Qt::Key_Return);
  EXPECT_EQ(monitor.View()->currentIndex().row(), 3);
  QTest::keyClick(monitor.SearchField(), Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(monitor.View()->currentIndex().row(), 0);
  EXPECT_EQ(monitor.View()->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(monitor.SearchStatus()->text(), "");
  monitor.SearchField()->clear();
  QTest::keyClicks(monitor.SearchField(), "Storno");
  QTest::keyClick(monitor.SearchField(), Qt::Key_Return);
  EXPECT_EQ(monitor.SearchStatus()->text(), "nicht gefunden");
  // A failed search must not move the current row, or the next search would start from the wrong
  // place.
  EXPECT_EQ(monitor.View()->currentIndex().row(), 0);
  QTest::keyClick(monitor.SearchField(), Qt::Key_Backspace);
  EXPECT_EQ(monitor.SearchStatus()->text(), "") << "typing again clears the verdict";
}

TEST_F(MonitorTest, TheViewFollowsTheNewestRowsUntilScrolledAway) {
  // 300 rows in a window 300 pixels high make sure there is something to scroll; the assertion on
  // the maximum below checks it.
  for (int i = 0; i < 300; ++i)
    store.Append(Make(Dir::Rx, FrameKind::Stray, "x", "Ungültige Zeichen", 1000 * i, true));
  monitor.resize(700, 300);
  monitor.show();
  // Lets the pending show and layout events run, so that the scroll bar has its real range before
  // the rows come in.
  QApplication::processEvents();
  monitor.Refresh();
  QScrollBar* bar = monitor.View()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum()) << "opens at the newest rows";
  store.Append(Make(Dir::Rx, FrameKind::Stray, "y", "Ungültige Zeichen", 400'000, true));
  monitor.Refresh();
  EXPECT_EQ(bar->value(), bar->maximum());
  // Leaving the bottom switches following off, and going back to the maximum, as done below,
  // switches it on again. There is no separate setting for it.
  bar->setValue(10);
  store.Append(Make(Dir::Rx, FrameKind::Stray, "z", "Ungültige Zeichen", 500'000, true));
  monitor.Refresh();
  EXPECT_EQ(bar->value(), 10) << "scrolled away, the rows stay where they are";
  bar->setValue(bar->maximum());
  store.Append(Make(Dir::Rx, FrameKind::Stray, "z", "Ungültige Zeichen", 600'000, true));
  monitor.Refresh();
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(MonitorTest, ThePauseButtonSaysWhatItDoesNext) {
  EXPECT_EQ(monitor.PauseButton()->text(), "&Anhalten");
  monitor.PauseButton()->click();
  EXPECT_EQ(monitor.PauseButton()->text(), "&Fortsetzen");
  monitor.PauseButton()->click();
  EXPECT_EQ(monitor.PauseButton()->text(), "&Anhalten");
}

TEST(MonitorSave, ANameWithoutExtensionGetsTheChosenFormats) {
  using F = MonitorWindow::SaveFormat;
  // A path that already has an extension keeps it, even where it disagrees with the chosen format.
  // A trailing dot counts as no extension and is not doubled, and an empty path stays empty, so
  // that a cancelled choice does not turn into a file named ".txt".
  struct Row {
    const char* path;
    F format;
    const char* saved;
  } rows[] = {
      {"/tmp/m", F::JsonLines, "/tmp/m.jsonl"},
      {"/tmp/m", F::Text, "/tmp/m.txt"},
      {"/tmp/m.", F::Text, "/tmp/m.txt"},
      {"/tmp/m.log", F::Text, "/tmp/m.log"},  // an extension of the user's own stays
      {"/tmp/m.jsonl", F::Text, "/tmp/m.jsonl"},
      {"/tmp/a.d/m", F::JsonLines, "/tmp/a.d/m.jsonl"},  // the folder's dot is no extension
      {"", F::Text, ""},
  };
  for (const Row& r : rows)
    EXPECT_EQ(MonitorWindow::WithExtension(r.path, r.format), r.saved) << r.path;
}

// Through the dialog: the text filter chosen, a bare name is saved as .txt.
TEST_F(MonitorTest, SavingThroughTheDialogAddsTheFiltersExtension) {
  Traffic();
  monitor.show();
  monitor.Refresh();
  QTemporaryDir dir;
  bool sawTxt = false;
  // SaveAs() does not return until its dialog is closed, so the dialog has to be operated from
  // inside its own event loop. The timer looks every 20 ms until the dialog is the active modal
  // widget.
  QTimer poke;
  poke.setInterval(20);
  QObject::connect(&poke, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    // Stopped before anything else, so that events handled during the steps below cannot start
    // this handler a second time.
    poke.stop();
    // The object names here and below are those of the widgets in Qt's own file dialog; a native
    // dialog has no such children.
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (types != nullptr) QTest::keyClick(types, Qt::Key_Down);  // as a user picks "Text"
    sawTxt = dialog->defaultSuffix() == "txt";
    dialog->setDirectory(dir.path());
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name != nullptr) name->setText(QStringLiteral("m"));
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");  // as Return in the name field
    if (dialog->isVisible()) dialog->reject();    // never hang on a dialog that stays
  });
  poke.start();
  monitor.SaveAs();
  EXPECT_TRUE(sawTxt);
  QFile saved(dir.filePath("m.txt"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << "saved as m.txt";
  // One line feed per shown row, so the text file has no heading line.
  EXPECT_EQ(QString::fromUtf8(saved.readAll()).count('\n'), 4);
  EXPECT_FALSE(QFile::exists(dir.filePath("m")));
}

TEST_F(MonitorTest, SavesTheRowsAsTextAndEveryFrameUnfoldedAsJsonLines) {
  monitor.show();
  Traffic();
  monitor.Refresh();
  QTemporaryDir dir;
  const QString text = dir.filePath("m.txt"), json = dir.filePath("m.jsonl");
  ASSERT_TRUE(monitor.SaveText(text));
  ASSERT_TRUE(monitor.SaveJsonLines(json));
  // The text file follows the rows shown, 4 lines, while the JSON file writes the frames behind
  // them one by one, 10 lines. The first line therefore holds the ENQ alone, without its ACK.
  QFile t(text), j(json);
  ASSERT_TRUE(t.open(QIODevice::ReadOnly));
  ASSERT_TRUE(j.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(t.readAll()).count('\n'), 4);
  const QList<QByteArray> lines = j.readAll().split('\n');
  ASSERT_EQ(lines.size(), 11);  // ten frames and the empty piece after the last line feed
  EXPECT_EQ(lines[0].toStdString(),
            R"({"t":0.000000,"t_end":0.000000,"dir":"rx","hex":"05","frame":"ENQ"})");
  for (int i = 0; i < 10; ++i)
    EXPECT_TRUE(brixola::monitor::ParseJsonLine(lines[i].toStdString()).has_value());
}

}  // namespace
}  // namespace brixola

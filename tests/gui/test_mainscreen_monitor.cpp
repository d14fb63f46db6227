// The main window's wire monitor: its item in the menu Optionen, below "Einstellungen", the
// non-modal Schnittstellenmonitor showing a poll and a telegram from a register on a
// pseudo-terminal, and the status bar with the device, its line settings, the port state and the
// counters.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "app/conformancesession.h"
#include "conformancewindow.h"
#include "einstdialog.h"
#include "faults/faults.h"
#include "mainscreen.h"
#include "monitor.h"
#include "placement.h"
#include "ports/comport.h"
#include "ptypair.h"
#include "qtapp.h"
#include "quantitieswindow.h"
#include "radiogroup.h"
#include "settings/globdef.h"
#include "statusline.h"

namespace brixola {
namespace {

using brixola::test::PtyPair;
using brixola::test::PumpUntil;

class QuietScreen : public TMainScreen {
 protected:
  QMessageBox::StandardButton ShowMessage(QMessageBox::Icon, const QString&, const QString&,
                                          QMessageBox::StandardButtons) override {
    return QMessageBox::Ok;
  }
};

class MainScreenMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    brixola::test::EnsureApp<QApplication>();
    ASSERT_TRUE(dir.isValid());
    oldDir = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ASSERT_TRUE(pty.ok());
    qputenv("BRIXOLA_COM1", QByteArray::fromStdString(pty.SlavePath()));
    brixola::TKonfig k = brixola::KonfigDefault;
    k.KassenTyp = 1;
    brixola::SaveConfig(k);
  }
  void TearDown() override {
    QDir::setCurrent(oldDir);
    qunsetenv("BRIXOLA_COM1");
  }

  QTemporaryDir dir;
  QString oldDir;
  PtyPair pty;
};

TEST_F(MainScreenMonitorTest,
       OptionenOffersTheMonitorTheQuantitiesAndTheConformanceRunAfterItsOwnItem) {
  QuietScreen w;
  auto* menu = w.findChild<QMenu*>(QStringLiteral("MOpt"));
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), 4);
  EXPECT_EQ(actions[0]->objectName(), QStringLiteral("MOEinst"));
  EXPECT_EQ(actions[1]->text(), QStringLiteral("Schnittstellen&monitor"));
  EXPECT_EQ(actions[2]->text(), QStringLiteral("&Bestellmengen"));
  EXPECT_EQ(actions[3]->text(), QStringLiteral("&Kassenprüfung"));
  // Every item of the menu has its own accelerator letter.
  QSet<QChar> letters;
  for (QAction* a : actions) {
    const QString text = a->text();
    const qsizetype amp = text.indexOf(QLatin1Char('&'));
    ASSERT_GE(amp, 0) << text.toStdString();
    const QChar letter = text.at(amp + 1).toLower();
    EXPECT_FALSE(letters.contains(letter)) << text.toStdString();
    letters.insert(letter);
  }
}

TEST_F(MainScreenMonitorTest, KassenpruefungRunsTheStepsAndShowsTheirEvidence) {
  QuietScreen w;
  w.show();
  w.findChild<QMenu*>(QStringLiteral("MOpt"))->actions()[3]->trigger();
  ConformanceWindow* c = w.ConformanceView();
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->isVisible());
  EXPECT_FALSE(c->isModal());
  // A register that only polls: the first step passes, the others are not reached in 3 s.
  c->TimeBox()->setValue(3);
  c->StartButton()->click();
  ASSERT_EQ(c->Steps()->topLevelItemCount(), 8);
  EXPECT_EQ(c->Steps()->topLevelItem(0)->text(ConformanceWindow::ColStep),
            QStringLiteral("polls_answered"));
  EXPECT_FALSE(c->StartButton()->isEnabled());
  pty.Write("\x05");
  ASSERT_TRUE(PumpUntil([&] {
    return c->Steps()->topLevelItem(0)->text(ConformanceWindow::ColResult) ==
           QStringLiteral("bestanden");
  }));
  ASSERT_TRUE(PumpUntil([&] { return !w.Conformance().Running(); }, 10000));
  EXPECT_EQ(c->Steps()->topLevelItem(1)->text(ConformanceWindow::ColResult),
            QStringLiteral("nicht erreicht"));
  EXPECT_TRUE(c->SaveButton()->isEnabled());
  c->Steps()->topLevelItem(0)->setSelected(true);
  EXPECT_TRUE(c->Evidence()->toPlainText().contains(QStringLiteral("ENQ mit ACK beantwortet")))
      << c->Evidence()->toPlainText().toStdString();
  const QString path = dir.path() + QStringLiteral("/bericht.xml");
  ASSERT_TRUE(c->SaveReport(path));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray xml = f.readAll();
  EXPECT_TRUE(xml.contains("<testcase name=\"polls_answered\""));
  EXPECT_TRUE(xml.contains("skipped=\"6\""));  // polls and the whole-run step passed
}

TEST_F(MainScreenMonitorTest, BestellmengenFollowsTheLedgerAndSortsByEachColumn) {
  QuietScreen w;
  w.show();
  w.findChild<QMenu*>(QStringLiteral("MOpt"))->actions()[2]->trigger();
  QuantitiesWindow* q = w.Quantities();
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(q->isVisible());
  EXPECT_FALSE(q->isModal());
  QAbstractItemModel* view = q->View()->model();
  auto row = [&](int r) {
    return QStringLiteral("%1 %2 %3")
        .arg(view->index(r, 0).data().toInt())
        .arg(view->index(r, 1).data().toInt())
        .arg(view->index(r, 2).data().toInt());
  };
  auto order = [&](const char* text) {
    std::string frame = std::string("\x02") + text + "\x03";
    uint8_t lrc = 0;
    for (char c : std::string(text) + "\x03") lrc ^= static_cast<uint8_t>(c);
    frame.push_back(static_cast<char>(lrc));
    ASSERT_TRUE(pty.Write(frame));
    ASSERT_TRUE(PumpUntil([&] { return pty.Read().find('\x06') != std::string::npos; }));
  };
  order("/00700042+00003");
  order("/01000005+00009");
  order("/00700100+00001");
  ASSERT_TRUE(PumpUntil([&] { return view->rowCount() == 3; }));
  EXPECT_EQ(row(0), QStringLiteral("7 42 3"));
  EXPECT_EQ(row(1), QStringLiteral("7 100 1"));
  EXPECT_EQ(row(2), QStringLiteral("10 5 9"));
  // A change of a quantity shows without a rebuild; the sorting by quantity stays.
  q->View()->sortByColumn(2, Qt::DescendingOrder);
  EXPECT_EQ(row(0), QStringLiteral("10 5 9"));
  order("/00700042+00007");
  ASSERT_TRUE(PumpUntil([&] { return row(0) == QStringLiteral("7 42 10"); }))
      << row(0).toStdString();
  q->View()->sortByColumn(1, Qt::AscendingOrder);
  EXPECT_EQ(row(0), QStringLiteral("10 5 9"));
  EXPECT_EQ(row(2), QStringLiteral("7 100 1"));
}

TEST_F(MainScreenMonitorTest, ShowsTheRegistersTrafficAndTheStatus) {
  QuietScreen w;
  w.show();
  const QString device = QString::fromStdString(pty.SlavePath());
  EXPECT_EQ(w.LinkStatus().PortLabel()->text(), device + QStringLiteral(" 9600 7O1"));
  EXPECT_EQ(w.LinkStatus().StateLabel()->text(), QStringLiteral("offen"));

  w.findChild<QMenu*>(QStringLiteral("MOpt"))->actions()[1]->trigger();
  MonitorWindow* monitor = w.Monitor();
  ASSERT_NE(monitor, nullptr);
  EXPECT_TRUE(monitor->isVisible());
  EXPECT_FALSE(monitor->isModal());

  ASSERT_TRUE(pty.Write(std::string("\x05\x05\x02K\x03H", 6)));
  ASSERT_TRUE(PumpUntil([&] { return pty.Read().find('\x06') != std::string::npos; }));
  ASSERT_TRUE(PumpUntil([&] {
    monitor->Refresh();
    return monitor->Model().rowCount() >= 3;
  }));
  MonitorModel& m = monitor->Model();
  auto cell = [&](int row, int col) {
    return m.data(m.index(row, col), Qt::DisplayRole).toString();
  };
  EXPECT_EQ(cell(0, MonitorModel::ColDir), QStringLiteral("Ereignis"));
  EXPECT_EQ(cell(0, MonitorModel::ColText), QStringLiteral("geöffnet ") + device + " 9600 7O1");
  EXPECT_EQ(cell(1, MonitorModel::ColText), QStringLiteral("ENQ → ACK ×2, zuletzt ") +
                                                cell(1, MonitorModel::ColText).section(' ', -1));
  EXPECT_EQ(cell(2, MonitorModel::ColText), QStringLiteral("\"K\" Datenanforderung"));

  w.ShowStatus();
  EXPECT_TRUE(w.LinkStatus().CountersLabel()->text().startsWith(QStringLiteral("Abfragen 2 ")))
      << w.LinkStatus().CountersLabel()->text().toStdString();
  // The time of the register's last poll, hh:mm:ss.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Abfrage \\d\\d:\\d\\d:\\d\\d$"))
                  .match(w.LinkStatus().PollLabel()->text())
                  .hasMatch())
      << w.LinkStatus().PollLabel()->text().toStdString();
  w.LinkStatus().ResetButton()->click();
  EXPECT_TRUE(w.LinkStatus().CountersLabel()->text().startsWith(QStringLiteral("Abfragen 0 ")));
}

// The settings dialog with the port chooser answered by the test.
class MapDialog : public TEinstellDialog {
 public:
  using TEinstellDialog::TEinstellDialog;
  std::optional<QString> answer;
  int askedFor = 0;
  int warnings = 0;
  QString shown;

 protected:
  std::optional<QString> AskMappedDevice(int n, const QString& current) override {
    askedFor = n;
    shown = current;
    return answer;
  }
  void WarnDemo() override { ++warnings; }
};

// The dialog returns the mapping with OK and writes no file: the facade saves it with the
// settings (Simulator::ApplySettings).
TEST_F(MainScreenMonitorTest, TheSettingsDialogMapsTheSelectedComToADeviceWhenConfirmed) {
  qunsetenv("BRIXOLA_COM1");
  brixola::TKonfig k = brixola::KonfigDefault;
  MapDialog d;
  d.SetKonfig(k);
  d.show();
  auto* com = d.findChild<RadioGroup*>(QStringLiteral("ComInp"));
  ASSERT_NE(com, nullptr);
  com->setItemIndex(2);  // COM3
  d.answer = QStringLiteral("/dev/ttyUSB0");
  d.MapPortButton()->click();
  EXPECT_EQ(d.askedFor, 3);
  EXPECT_EQ(d.shown, QStringLiteral("/dev/ttyS2"));
  EXPECT_EQ(d.MapPortButton()->toolTip(), QStringLiteral("COM3: /dev/ttyUSB0"));
  // Nothing is written before OK.
  EXPECT_EQ(ComPort::DeviceForComNr(3), QStringLiteral("/dev/ttyS2"));
  EXPECT_FALSE(QFile::exists(QStringLiteral("Brixola.ports")));

  d.answer.reset();  // the chooser cancelled: the choice made stays
  d.MapPortButton()->click();
  EXPECT_EQ(d.shown, QStringLiteral("/dev/ttyUSB0"));
  d.accept();
  const std::map<int, QString> mapped{{3, QStringLiteral("/dev/ttyUSB0")}};
  EXPECT_EQ(d.PortMappings(), mapped);
  EXPECT_FALSE(QFile::exists(QStringLiteral("Brixola.ports")));

  // A cancelled dialog returns nothing: the next opening starts without the choice.
  d.show();
  d.answer = QStringLiteral("/dev/ttyUSB7");
  d.MapPortButton()->click();
  d.reject();
  d.show();
  EXPECT_TRUE(d.PortMappings().empty());
  d.reject();
  EXPECT_FALSE(QFile::exists(QStringLiteral("Brixola.ports")));
}

// Each opening starts on the selected register-type row, wherever the focus was last time, so
// Return confirms with OK instead of pressing "Gerät zuordnen..." again.
TEST_F(MainScreenMonitorTest, EachOpeningOfTheSettingsStartsOnTheRegisterType) {
  brixola::TKonfig k = brixola::KonfigDefault;  // VENTRA
  MapDialog d;
  d.SetKonfig(k);
  d.show();
  d.MapPortButton()->setFocus(Qt::OtherFocusReason);
  d.MapPortButton()->click();  // the chooser is cancelled
  d.reject();
  d.show();
  QApplication::processEvents();
  auto* kasse = d.findChild<RadioGroup*>(QStringLiteral("Kasse"));
  ASSERT_NE(kasse, nullptr);
  EXPECT_EQ(d.focusWidget(), static_cast<QWidget*>(kasse->button(1)));
  QTest::keyClick(d.focusWidget(), Qt::Key_Return);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.askedFor, 3 - 2);  // asked once, for COM1, before
}

TEST_F(MainScreenMonitorTest, TheDemoWarnsAndMapsNothing) {
  qunsetenv("BRIXOLA_COM1");
  brixola::TKonfig k = brixola::KonfigDefault;
  MapDialog d;
  d.SetKonfig(k);
  d.SetDemoDevice(QStringLiteral("/dev/pts/9"));
  d.show();
  d.answer = QStringLiteral("/dev/pts/9");
  d.MapPortButton()->click();
  EXPECT_EQ(d.warnings, 1);
  EXPECT_EQ(d.askedFor, 0);  // no chooser
  d.accept();
  EXPECT_FALSE(QFile::exists(QStringLiteral("Brixola.ports")));
}

QRect Geometry(QWidget& w, const char* name) {
  auto* child = w.findChild<QWidget*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child != nullptr ? child->geometry() : QRect();
}

TEST_F(MainScreenMonitorTest, TheFormKeepsItsGeometryAtItsSizeAndTheListsGrowWithTheWindow) {
  QuietScreen w;
  w.show();
  QApplication::processEvents();
  // The offscreen screen (800 x 600) is smaller than the form: the window shrinks to it and
  // opens fully on it, every control whole (checked below at the minimum).
  const QRect screen = w.screen()->availableGeometry();
  if (screen.width() < 946 || screen.height() < 730) {
    EXPECT_TRUE(screen.contains(w.frameGeometry().topLeft()));
    EXPECT_LE(w.width(), screen.width());
  }
  w.resize(946, 730);
  QApplication::processEvents();
  EXPECT_EQ(w.size(), QSize(946, 730));
  for (auto [name, rect] : {std::pair{"GroupBox1", QRect(16, 24, 601, 201)},
                            std::pair{"GroupBox3", QRect(16, 240, 601, 425)},
                            std::pair{"GroupBox5", QRect(624, 24, 241, 641)},
                            std::pair{"ErrList", QRect(8, 28, 585, 385)},
                            std::pair{"SendeBuffer", QRect(8, 24, 289, 73)},
                            std::pair{"ListBox1", QRect(8, 24, 221, 529)},
                            std::pair{"Button2", QRect(8, 592, 225, 25)}}) {
    EXPECT_EQ(Geometry(w, name), rect) << name;
  }

  w.resize(1246, 930);
  QApplication::processEvents();
  EXPECT_EQ(Geometry(w, "ErrList").size(), QSize(585 + 225, 385 + 150));
  EXPECT_EQ(Geometry(w, "SendeBuffer").size(), QSize(289 + 225, 73 + 50));
  EXPECT_EQ(Geometry(w, "ListBox1").size(), QSize(221 + 75, 529 + 200));
  EXPECT_EQ(Geometry(w, "GroupBox5").topLeft(), QPoint(624 + 225, 24));

  // The smallest window keeps every control whole inside its group, and no groups overlap.
  w.resize(200, 200);
  QApplication::processEvents();
  // At 144 dpi Qt draws every point 1.5 times: a 1280 x 1024 screen then holds 853 x 682,
  // title bar included.
  EXPECT_LE(w.width(), 1280 * 2 / 3 - 8);
  EXPECT_LE(w.height(), 1024 * 2 / 3 - 40);
  EXPECT_GE(w.width(), 500);
  for (const char* group : {"GroupBox1", "GroupBox2", "GroupBox3", "GroupBox5"}) {
    auto* g = w.findChild<QWidget*>(QString::fromLatin1(group));
    for (QWidget* child : g->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (!child->isHidden()) {
        EXPECT_TRUE(g->rect().contains(child->geometry())) << group;
      }
    }
  }
  EXPECT_FALSE(Geometry(w, "GroupBox1").intersects(Geometry(w, "GroupBox5")));
  EXPECT_FALSE(Geometry(w, "GroupBox3").intersects(Geometry(w, "GroupBox5")));
  EXPECT_FALSE(Geometry(w, "GroupBox1").intersects(Geometry(w, "GroupBox3")));
}

// In the smallest window every field of the status bar shows whole, with two faults armed,
// and no control touches the frame of its group or another control.
TEST_F(MainScreenMonitorTest, TheSmallestWindowCutsNoStatusFieldAndKeepsControlsOffTheFrames) {
  QuietScreen w;
  w.show();
  w.Sim().ApplyFault({FaultCommand::Kind::Arm, Fault::Nak, 2});
  w.Sim().ApplyFault({FaultCommand::Kind::Arm, Fault::Offline, 27});
  LinkStatusBar& status = w.LinkStatus();
  ASSERT_TRUE(PumpUntil([&] { return status.FaultsLabel()->isVisible(); }));
  w.resize(200, 200);
  QApplication::processEvents();
  ASSERT_LE(w.width(), 800);
  const std::vector<QWidget*> fields = {status.PortLabel(),   status.StateLabel(),
                                        status.PollLabel(),   status.CountersLabel(),
                                        status.FaultsLabel(), status.ResetButton()};
  for (QWidget* f : fields) {
    const QString name = qobject_cast<QLabel*>(f) != nullptr ? qobject_cast<QLabel*>(f)->text()
                                                             : QStringLiteral("Zurücksetzen");
    EXPECT_GE(f->width(), f->sizeHint().width()) << name.toStdString();
    EXPECT_TRUE(status.rect().contains(f->geometry())) << name.toStdString();
    for (QWidget* other : fields) {
      if (other != f) {
        EXPECT_FALSE(f->geometry().intersects(other->geometry())) << name.toStdString();
      }
    }
  }
  EXPECT_TRUE(status.CountersLabel()->text().contains(QStringLiteral("Störungen 0")));
  EXPECT_TRUE(w.rect().contains(w.statusBar()->geometry()));

  // A little room stays between every control and the right and lower edges of its group
  // (the frame), and controls side by side do not overlap.
  for (const char* group : {"GroupBox1", "GroupBox2", "GroupBox3", "GroupBox5"}) {
    auto* g = w.findChild<QWidget*>(QString::fromLatin1(group));
    const QList<QWidget*> children =
        g->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
      if (child->isHidden()) continue;
      const std::string name = child->objectName().toStdString();
      EXPECT_LE(child->geometry().right(), g->width() - 5) << group << " " << name;
      EXPECT_LE(child->geometry().bottom(), g->height() - 5) << group << " " << name;
      for (QWidget* other : children) {
        if (other != child && !other->isHidden()) {
          EXPECT_FALSE(child->geometry().intersects(other->geometry()))
              << name << " / " << other->objectName().toStdString();
        }
      }
    }
  }
}

// The program's own windows open beside the main window where the screen has room, else over
// it, and whole on the screen in every case.
TEST_F(MainScreenMonitorTest, TheOwnWindowsOpenBesideOrOverTheMainWindowWholeOnTheScreen) {
  QWidget anchor;
  anchor.show();
  const QRect room = anchor.screen()->availableGeometry();
  anchor.setGeometry(room.left() + 10, room.top() + 10, room.width() / 3, room.height() / 2);
  QApplication::processEvents();
  const QRect main = anchor.frameGeometry();

  QWidget narrow(nullptr, Qt::Window);
  narrow.resize(room.width() / 4, room.height() / 3);
  PlaceBeside(&narrow, &anchor);
  EXPECT_EQ(narrow.pos(), QPoint(main.right() + 1, main.top())) << "to the right";

  anchor.move(room.right() - main.width() - 10, room.top() + 10);
  QApplication::processEvents();
  QWidget left(nullptr, Qt::Window);
  left.resize(room.width() / 4, room.height() / 3);
  PlaceBeside(&left, &anchor);
  const int borders = anchor.frameGeometry().width() - anchor.width();  // the frame's, as its
  EXPECT_EQ(left.pos().x() + left.width() + borders, anchor.frameGeometry().left())
      << "to the left";

  QWidget wide(nullptr, Qt::Window);
  wide.resize(room.width() - 20, room.height() / 2);
  PlaceBeside(&wide, &anchor);
  EXPECT_TRUE(room.contains(QRect(wide.pos(), wide.size()))) << "over it";
  EXPECT_GT(QRect(wide.pos(), wide.size()).intersected(anchor.frameGeometry()).width(), 0);

  QWidget huge(nullptr, Qt::Window);
  huge.resize(room.width() * 2, room.height() * 2);
  PlaceBeside(&huge, &anchor);
  EXPECT_TRUE(room.contains(QRect(huge.pos(), huge.size()))) << "shrunk to the screen";

  // Through the menu: the monitor, the quantities and the register check.
  QuietScreen w;
  w.show();
  QApplication::processEvents();
  auto* menu = w.findChild<QMenu*>(QStringLiteral("MOpt"));
  ASSERT_NE(menu, nullptr);
  for (const char* name : {"MOMonitor", "MOMengen", "MOKassenpruefung"}) {
    QAction* action = nullptr;
    for (QAction* a : menu->actions())
      if (a->objectName() == QLatin1String(name)) action = a;
    ASSERT_NE(action, nullptr) << name;
    action->trigger();
    QApplication::processEvents();
  }
  int opened = 0;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible() || top->parentWidget() != &w || !top->isWindow()) continue;
    ++opened;
    EXPECT_TRUE(room.contains(top->frameGeometry())) << top->windowTitle().toStdString();
  }
  EXPECT_EQ(opened, 3);
}

// Escape closes each tool window from any of its controls, as it closes a dialog.
TEST_F(MainScreenMonitorTest, EscapeClosesEachToolWindow) {
  QuietScreen w;
  w.show();
  auto* menu = w.findChild<QMenu*>(QStringLiteral("MOpt"));
  ASSERT_NE(menu, nullptr);
  for (const char* name : {"MOMonitor", "MOMengen", "MOKassenpruefung"}) {
    SCOPED_TRACE(name);
    QAction* action = nullptr;
    for (QAction* a : menu->actions())
      if (a->objectName() == QLatin1String(name)) action = a;
    ASSERT_NE(action, nullptr);
    action->trigger();
    QWidget* window = QApplication::activeWindow();
    ASSERT_TRUE(PumpUntil([&] {
      window = QApplication::activeWindow();
      return window != nullptr && window != &w;
    }));
    QWidget* control = window->focusWidget() != nullptr ? window->focusWidget() : window;
    QTest::keyClick(control, Qt::Key_Escape);
    EXPECT_TRUE(PumpUntil([&] { return !window->isVisible(); }))
        << control->metaObject()->className();
    EXPECT_TRUE(w.isVisible());
  }
}

// Before a run the window lists the steps planned for the configured register type, their
// German text first and the report's English key last, and follows a change of the type.
TEST_F(MainScreenMonitorTest, KassenpruefungListsThePlannedStepsBeforeARun) {
  QuietScreen w;
  w.show();
  w.MOConformanceClick();
  ConformanceWindow* c = w.ConformanceView();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Steps()->topLevelItemCount(), 8);
  QTreeWidgetItem* first = c->Steps()->topLevelItem(0);
  EXPECT_EQ(first->text(ConformanceWindow::ColStep), QStringLiteral("polls_answered"));
  EXPECT_FALSE(first->text(ConformanceWindow::ColDescription).isEmpty());
  EXPECT_NE(first->text(ConformanceWindow::ColDescription),
            first->text(ConformanceWindow::ColStep));
  EXPECT_EQ(ConformanceWindow::ColDescription, 0);  // the German text leads
  EXPECT_TRUE(first->text(ConformanceWindow::ColResult).isEmpty());
  EXPECT_TRUE(c->StatusLabel()->text().contains(QStringLiteral("Zeilenprotokoll")))
      << c->StatusLabel()->text().toStdString();

  TKonfig k = w.Sim().Konfig();
  k.KassenTyp = 2;
  w.Sim().ApplySettings(k);
  ASSERT_GT(c->Steps()->topLevelItemCount(), 0);
  EXPECT_EQ(c->Steps()->topLevelItem(0)->text(ConformanceWindow::ColStep),
            QStringLiteral("request_block_closed"));
  EXPECT_TRUE(c->StatusLabel()->text().contains(QStringLiteral("Blockprotokoll")));
}

}  // namespace
}  // namespace brixola

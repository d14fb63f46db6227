// The port-selection dialog: what it lists and what it returns.
#include <gtest/gtest.h>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <QApplication>

#include "portselect.h"
#include "qtapp.h"

namespace brixola {
namespace {

// Checks which device paths count as pseudo-terminals, what the port dialog lists and when it lets
// the user accept. The dialog tests need the QApplication made in the suite set-up; the path check
// works on strings alone and runs without the fixture.
class PortSelectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { brixola::test::EnsureApp<QApplication>(); }
};

TEST(PortSelect, PseudoTerminalsAreRecognised) {
  // Case decides: "/dev/ttys0" is a pseudo-terminal, "/dev/ttyS0" a serial port.
  for (const char* pty : {"/dev/pts/0", "/dev/pts/17", "/dev/ptmx", "/dev/ptyp0", "/dev/ttyp3",
                          "/dev/ttyqa", "/dev/ttys0"}) {
    EXPECT_TRUE(IsPseudoTerminal(pty)) << pty;
  }
  for (const char* port : {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyACM1", "/dev/ttyAMA0", "COM3",
                           "/dev/serial/by-id/usb-FTDI-if00"}) {
    EXPECT_FALSE(IsPseudoTerminal(port)) << port;
  }
}

TEST_F(PortSelectTest, ListsNoPseudoTerminalAndPickingAnEntryFillsThePath) {
  // Without a port list the result depends on the machine. It may be empty, in which case the loop
  // and the check below are skipped.
  PortChooser dialog(nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Schnittstelle wählen");
  QListWidget* list = dialog.PortList();
  for (int row = 0; row < list->count(); ++row) {
    const QString device = list->item(row)->data(Qt::UserRole).toString();
    EXPECT_FALSE(device.isEmpty());
    EXPECT_FALSE(IsPseudoTerminal(device)) << device.toStdString();
    EXPECT_TRUE(list->item(row)->text().startsWith(device));
  }
  if (list->count() > 0) {
    list->setCurrentRow(list->count() - 1);
    EXPECT_EQ(dialog.DevicePath(), list->item(list->count() - 1)->data(Qt::UserRole).toString());
  }
}

TEST_F(PortSelectTest, OkNeedsAPathAndTheTypedPathIsReturnedWithoutBlanks) {
  // The explicit empty list keeps the machine's own ports out, so nothing fills the path
  // beforehand.
  PortChooser dialog(nullptr, {});
  EXPECT_EQ(dialog.PortList()->count(), 0);
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  dialog.PathEdit()->setText("   ");
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  dialog.PathEdit()->setText("  /dev/ttyUSB3 ");
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  EXPECT_EQ(dialog.DevicePath(), "/dev/ttyUSB3");
  // open() returns at once, unlike exec(), so the test can press OK itself and then read the
  // result.
  dialog.open();
  dialog.OkButton()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace brixola

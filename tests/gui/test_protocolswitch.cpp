// A register type picked in the settings dialog switches the running simulator's protocol,
// seen on a real pseudo-terminal: VENTRA answers the poll ENQ with ACK, TARVENIK answers the
// register's EOT '1' ENQ with DLE '0'.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <optional>

#include "einstdialog.h"
#include "mainscreen.h"
#include "ptypair.h"
#include "qtapp.h"
#include "radiogroup.h"
#include "settings/globdef.h"
#include "simprobe.h"

namespace brixola::test {
namespace {

// The window with the real settings dialog, operated the way a user does: pick a row of
// "Kassen Typ", press OK. No box may appear.
class SwitchScreen : public TMainScreen {
 public:
  int picked = -1;
  int boxes = 0;

 protected:
  QMessageBox::StandardButton ShowMessage(QMessageBox::Icon, const QString&, const QString&,
                                          QMessageBox::StandardButtons) override {
    ++boxes;
    return QMessageBox::Ok;
  }
  std::optional<QString> AskPort() override { return std::nullopt; }
  std::optional<brixola::TKonfig> EditSettings(const brixola::TKonfig& current) override {
    TEinstellDialog dialog(this);
    dialog.SetKonfig(current);
    dialog.show();  // FormShow copies the settings into the controls
    dialog.findChild<RadioGroup*>(QStringLiteral("Kasse"))->setItemIndex(picked);
    dialog.findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
    if (dialog.result() != QDialog::Accepted) return std::nullopt;
    return dialog.Konfig();
  }
};

// Sends `bytes` as the register and waits until the simulator has answered `expected`.
std::string Exchange(PtyPair& pty, const std::string& bytes, std::size_t expected) {
  std::string got;
  pty.Write(bytes);
  PumpUntil([&] {
    got += pty.Read();
    return got.size() >= expected;
  });
  return got;
}

TEST(ProtocolSwitch, RegisterTypeTwoPickedInTheDialogSwitchesToTheBlockProtocol) {
  EnsureApp<QApplication>();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString oldDir = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  qputenv("BRIXOLA_COM1", QByteArray::fromStdString(pty.SlavePath()));
  {
    QFile f(QStringLiteral("Brixola.CFG"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(&KonfigDefault), sizeof KonfigDefault);
  }

  {
    SwitchScreen w;
    w.show();
    EXPECT_EQ(Exchange(pty, "\x05", 1), "\x06");  // VENTRA: the poll is acknowledged

    w.picked = 2;  // "TARVENIK"
    w.MOEinstClick();
    EXPECT_EQ(w.Sim().Konfig().KassenTyp, 2);
    EXPECT_EQ(w.boxes, 0);
    // The dialog's preset for TARVENIK is 8 data bits, no parity, 2 stop bits; the register
    // side of a pseudo-terminal needs no change for that.
    EXPECT_EQ(Exchange(pty,
                       "\x04"
                       "1"
                       "\x05",
                       2),
              "\x10"
              "0");  // block protocol: DLE '0'
  }
  QDir::setCurrent(oldDir);
  qunsetenv("BRIXOLA_COM1");
}

}  // namespace
}  // namespace brixola::test

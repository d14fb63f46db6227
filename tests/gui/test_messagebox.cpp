// The window's message boxes in German and whole, and the info dialog at a large font.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include "infoanzeige.h"
#include "messagebox.h"
#include "qtapp.h"

namespace brixola {
namespace {

// Checks message boxes built by MakeMessageBox and the info dialog by reading back the texts and
// sizes of the real widgets. The suite set-up makes sure a QApplication exists, since no widget
// can be built without one. Each test builds its own box or dialog, so the tests share only that
// application and whatever is installed in it.
class MessageBoxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { brixola::test::EnsureApp<QApplication>(); }
};

TEST_F(MessageBoxTest, StandardButtonsReadGermanWithTheTranslationsLoaded) {
  // The translator goes in before the box is built, so that the standard buttons already find it
  // when they get their texts.
  QTranslator* german = brixola::InstallGermanTranslations(*qApp);
  ASSERT_NE(german, nullptr) << "Qt's German translations (qtbase_de.qm) are not installed";
  const auto box = brixola::MakeMessageBox(
      QMessageBox::Question, QStringLiteral("Programm beenden"),
      QStringLiteral("Sind Sie Sicher ?"), QString(), QMessageBox::Yes | QMessageBox::No, nullptr);
  // Button texts can carry a mnemonic mark, so "&Ja" is compared as "Ja".
  EXPECT_EQ(box->button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Ja"));
  EXPECT_EQ(box->button(QMessageBox::No)->text().remove(QLatin1Char('&')), QStringLiteral("Nein"));
  // The application outlives this test, so the translator is taken out again and deleted here;
  // otherwise later tests in the same process would run in German.
  QCoreApplication::removeTranslator(german);
  delete german;
}

TEST_F(MessageBoxTest, TheBoxIsWiderThanItsTitleAndShowsTheDetailsBelowTheText) {
  const QString title = QStringLiteral("Programm beenden");
  const auto box = brixola::MakeMessageBox(
      QMessageBox::Critical, title, QStringLiteral("Fehler beim öffnen !"),
      QStringLiteral("/dev/ttyS0: Device or resource busy"), QMessageBox::Ok, nullptr);
  // The title is measured in bold, the wider case for a title bar, and 60 pixels are demanded on
  // top of it.
  QFont bold = box->font();
  bold.setBold(true);
  box->show();
  EXPECT_GT(box->width(), QFontMetrics(bold).horizontalAdvance(title) + 60);
  EXPECT_EQ(box->text(), QStringLiteral("Fehler beim öffnen !"));
  EXPECT_EQ(box->informativeText(), QStringLiteral("/dev/ttyS0: Device or resource busy"));
  box->hide();
}

// At half again the usual font size every text of the info dialog still shows whole, inside
// the panel and the dialog, one under the other.
TEST_F(MessageBoxTest, TheInfoDialogShowsItsTextsWholeAtALargeFont) {
  // Each pass builds a new dialog, so the factor applies to the dialog's own font and the scales
  // do not multiply up.
  for (const double scale : {1.0, 1.5, 2.0}) {
    SCOPED_TRACE(scale);
    TInfoAnzeige info;
    QFont font = info.font();
    font.setPointSizeF(font.pointSizeF() * scale);
    info.setFont(font);
    info.ProductName()->setText(QStringLiteral("BRIXOLA Simulation WIN98"));
    info.Version()->setText(QStringLiteral("Version V1.30"));
    info.show();
    const QRect dialog = info.rect();
    auto* panel = info.findChild<QWidget*>(QStringLiteral("Panel1"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(dialog.contains(panel->geometry()));
    // A null rectangle intersects nothing, so the first label passes the overlap check and each
    // later one is compared with the label before it.
    QRect previous;
    for (const char* name : {"ProductName", "Version", "Notice"}) {
      auto* label = info.findChild<QLabel*>(QString::fromLatin1(name));
      ASSERT_NE(label, nullptr) << name;
      EXPECT_GE(label->width(), label->sizeHint().width()) << name;
      EXPECT_GE(label->height(), label->sizeHint().height()) << name;
      // A label's geometry is in its parent's coordinates, so it is held against the panel's
      // rect(), which starts at 0,0, and not against the panel's geometry().
      EXPECT_TRUE(panel->rect().contains(label->geometry())) << name;
      EXPECT_FALSE(previous.intersects(label->geometry())) << name;
      previous = label->geometry();
    }
    auto* ok = info.findChild<QPushButton*>(QStringLiteral("OKButton"));
    EXPECT_TRUE(dialog.contains(ok->geometry()));
    EXPECT_FALSE(ok->geometry().intersects(panel->geometry()));
    info.hide();
  }
}

}  // namespace
}  // namespace brixola

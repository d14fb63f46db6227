// The settings dialog: form, show handler, register-type presets, OK and Cancel.
#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>

#include "einstdialog.h"
#include "qtapp.h"
#include "radiogroup.h"

namespace brixola {
namespace {

using brixola::TKonfig;

// What the operator sees of the line parameters and timeouts.
struct Shown {
  // These are the texts of the selected rows, not the stored numbers: a stored StoppBits of 1
  // appears here as "1,5".
  QString baud, bits, parity, stopp;
  int to1, to2;
  bool operator==(const Shown&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Shown.
// A failed comparison then prints, for example, 9600/7/odd/1/1000/3000 instead of raw bytes.
void PrintTo(const Shown& s, std::ostream* os) {
  *os << s.baud.toStdString() << "/" << s.bits.toStdString() << "/" << s.parity.toStdString() << "/"
      << s.stopp.toStdString() << "/" << s.to1 << "/" << s.to2;
}

// The expected presets are written out here, independent of the dialog's code. The line preset
// belongs to BRIXOLA and VENTRA, the block preset to TARVENIK; both have the same baud rate and
// timeouts.
const Shown kPresetLine{"9600", "7", "odd", "1", 1000, 3000};
const Shown kPresetBlock{"9600", "8", "none", "2", 1000, 3000};

// Compares whole records, so the reserved bytes, which no control shows, count as well.
bool SameBytes(const TKonfig& a, const TKonfig& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// One dialog lives for the whole test and may be shown several times, so its controls carry over
// from one showing to the next. `konfig` goes in with Show() and is replaced only when the dialog
// emits accepted; after Cancel it still holds what the test put there.
class EinstDialogTest : public ::testing::Test {
 protected:
  // The dialog is a member and is built with the fixture, before SetUp() would run. A widget needs
  // the application object first, so that is created once for the suite.
  static void SetUpTestSuite() { brixola::test::EnsureApp<QApplication>(); }

  // Looks the control up by type and object name, so renaming one in the form breaks these tests.
  // ADD_FAILURE is used because the ASSERT macros need a function that returns void.
  RadioGroup& Group(const char* name) {
    auto* g = dialog.findChild<RadioGroup*>(name);
    if (g == nullptr) ADD_FAILURE() << "no radio group " << name;
    return *g;
  }
  QSpinBox& Spin(const char* name) {
    auto* s = dialog.findChild<QSpinBox*>(name);
    if (s == nullptr) ADD_FAILURE() << "no spin edit " << name;
    return *s;
  }
  QPushButton& Button(const char* name) {
    auto* b = dialog.findChild<QPushButton*>(name);
    if (b == nullptr) ADD_FAILURE() << "no button " << name;
    return *b;
  }
  // The values are listed in the order of Shown's members; changing one order means changing the
  // other.
  Shown Fields() {
    return {Group("ComBaud").selectedText(),
            Group("ComBits").selectedText(),
            Group("ComParity").selectedText(),
            Group("ComStopp").selectedText(),
            Spin("to1").value(),
            Spin("to2").value()};
  }
  // The operator clicks a row of a group.
  void Pick(const char* group, int row) { Group(group).button(row)->click(); }

  // The settings are handed over before the dialog opens, since showing is what puts them into the
  // controls. open() returns at once, unlike exec(), so the test itself can play the operator.
  void Show() {
    dialog.SetKonfig(konfig);
    dialog.open();
    ASSERT_TRUE(dialog.isVisible());
  }
  // The click is handled before this returns, so `konfig` already holds the result on the next
  // line of a test.
  void Ok() { Button("OKBtn").click(); }
  void Cancel() { Button("CancelBtn").click(); }

  // The settings the dialog is shown with; after OK, the dialog's edited copy.
  TKonfig konfig = brixola::KonfigDefault;
  // Declared after `konfig` because the connection below writes to it: members are destroyed in
  // reverse order, so the record outlives the dialog.
  TEinstellDialog dialog;
  QMetaObject::Connection copyBack =
      QObject::connect(&dialog, &QDialog::accepted, [this] { konfig = dialog.Konfig(); });
};

// --- the form --------------------------------------------------------------------------------

TEST_F(EinstDialogTest, FormHasItsCaptionFixedSizeAndControlsWhereTheyBelong) {
  EXPECT_EQ(dialog.windowTitle(), "Einstellungen");
  EXPECT_EQ(dialog.size(), QSize(683, 494));
  // Equal minimum and maximum sizes are what keep the operator from resizing the window.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());

  // `row` is the selected row before the first showing, with -1 for none; `rows` also fixes the
  // order, which matters because the settings are stored by row.
  struct Box {
    const char* name;
    const char* caption;
    QRect geometry;
    int columns;
    QStringList rows;
    int row;
  };
  // Positions are relative to the parent widget, so the Com groups are measured inside
  // "Schnittstelle". There ComInp covers x from 8 to 232 and ComBaud starts at 236, which leaves
  // three pixels between them.
  const Box boxes[] = {
      {"Kasse",
       "Kassen Typ",
       {4, 4, 569, 97},
       4,
       {"BRIXOLA", "VENTRA", "TARVENIK", "MIRADO", "Reserve 1", "Reserve 2", "Reserve 3",
        "Reserve 4"},
       -1},
      {"ComInp",
       "Com",
       {8, 20, 225, 96},
       3,
       {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9", "COM10", "COM11",
        "COM12"},
       0},
      {"ComBaud", "Baudrate", {236, 20, 137, 96}, 2, {"2400", "4800", "9600", "19200", "38400"}, 2},
      {"ComBits", "Datenbits", {376, 20, 97, 43}, 2, {"7", "8"}, 1},
      {"ComStopp", "StoppBits", {376, 74, 157, 42}, 3, {"1", "1,5", "2"}, 0},
      {"ComParity", "Parität", {540, 20, 91, 96}, 1, {"none", "odd", "even"}, 1},
      {"Tisch", "Tisch", {4, 272, 185, 105}, 1, {"nur Tisch", "Tisch + Platz"}, -1},
  };
  for (const Box& b : boxes) {
    SCOPED_TRACE(b.name);
    RadioGroup& g = Group(b.name);
    EXPECT_EQ(g.title(), b.caption);
    EXPECT_EQ(g.geometry(), b.geometry);
    EXPECT_EQ(g.columns(), b.columns);
    EXPECT_EQ(g.items(), b.rows);
    EXPECT_EQ(g.itemIndex(), b.row);  // as the form has it, before the first showing
  }
  auto* port = dialog.findChild<QGroupBox*>("GroupBox1");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->title(), "Schnittstelle");
  EXPECT_EQ(port->geometry(), QRect(4, 104, 657, 157));
  for (const char* inside :
       {"ComInp", "ComBaud", "ComBits", "ComStopp", "ComParity", "to1", "to2"}) {
    EXPECT_EQ(dialog.findChild<QWidget*>(inside)->parentWidget(), port) << inside;
  }

  const struct {
    const char* name;
    const char* text;
    QPoint at;
  } labels[] = {{"Label1", "Timeout 1", {12, 129}},
                {"Label3", "msec", {156, 129}},
                {"Label2", "Timeout 2", {276, 129}},
                {"Label4", "msec", {416, 129}}};
  for (const auto& l : labels) {
    auto* label = dialog.findChild<QLabel*>(l.name);
    ASSERT_NE(label, nullptr) << l.name;
    EXPECT_EQ(label->text(), l.text);
    EXPECT_EQ(label->pos(), l.at);
    // The fixed geometry must still have room for the text in the font actually used.
    EXPECT_GE(label->width(), label->sizeHint().width()) << l.name << " cut off";
  }
  // A value of 100 before the first showing is simply the lower end of the range.
  for (const auto& [name, geometry] :
       {std::pair{"to1", QRect(80, 123, 65, 26)}, std::pair{"to2", QRect(344, 123, 65, 26)}}) {
    QSpinBox& s = Spin(name);
    EXPECT_EQ(s.geometry(), geometry);
    EXPECT_EQ(s.minimum(), 100);
    EXPECT_EQ(s.maximum(), 10000);
    EXPECT_EQ(s.singleStep(), 1);
    EXPECT_EQ(s.value(), 100);
  }
  EXPECT_EQ(Button("OKBtn").text(), "OK");
  EXPECT_EQ(Button("OKBtn").geometry(), QRect(580, 462, 92, 27));
  EXPECT_TRUE(Button("OKBtn").isDefault());
  EXPECT_EQ(Button("CancelBtn").text(), "Abbrechen");
  EXPECT_EQ(Button("CancelBtn").geometry(), QRect(8, 462, 92, 27));
}

// The controls the Tab key visits, from the register type round to it again.
TEST_F(EinstDialogTest, TabOrderRunsFromRegisterTypeOverButtonsAndPortToTable) {
  const QStringList controls = {"Kasse",      "CancelBtn", "OKBtn",   "ComInp",
                                "MapPortBtn", "ComBaud",   "ComBits", "ComParity",
                                "ComStopp",   "to1",       "to2",     "Tisch"};
  // The focus sits on a radio button inside a group, not on the group, so this walks up the
  // parents to the first listed name. The button for COM1 gives "ComInp"; a widget outside the
  // list gives an empty string, which would show up in the order as a mismatch.
  auto controlOf = [&](QWidget* w) -> QString {
    for (; w != nullptr && w != &dialog; w = w->parentWidget()) {
      if (controls.contains(w->objectName())) return w->objectName();
    }
    return {};
  };
  Show();
  // Without an active window there is no focus widget, and the key presses below would have no
  // target.
  QApplication::setActiveWindow(&dialog);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  Group("Kasse").setFocus();
  QStringList order{controlOf(QApplication::focusWidget())};
  // Twelve controls need far fewer presses; the limit only ends the loop if Tab never returns to
  // the start.
  for (int presses = 0; presses < 40; ++presses) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focus = QApplication::focusWidget();
    const QString control = controlOf(focus);
    if (auto* group = qobject_cast<RadioGroup*>(focus->parentWidget())) {
      EXPECT_EQ(focus, group->button(group->itemIndex())) << "Tab lands on the selected row";
    }
    if (control == order.first()) break;
    // A control that takes several presses to leave is recorded once. The check for the first
    // control comes before this, so the start is not added a second time at the end of the round.
    if (control != order.last()) order.append(control);
  }
  EXPECT_EQ(order, controls);
  EXPECT_EQ(QApplication::focusWidget(), Group("Kasse").button(1));
}

// The keyboard as in the classic toolkit: the dialog opens on the selected register type, the
// arrow keys step through a group's rows in item order (wrapping), select the row and raise
// its click, and the focus stays on the selected row.
TEST_F(EinstDialogTest, ArrowKeysStepThroughTheRowsInItemOrderAndRaiseTheClick) {
  // Each case opens with the given register type, sends the keys to one group and names the row
  // that must end up selected.
  struct Case {
    uint8_t kassenTyp;
    const char* group;
    std::vector<Qt::Key> keys;
    const char* selected;
    std::optional<Shown> preset;  // the register type's preset, where the click fills one in
  };
  // Parity starts on "odd", row 1: Right and Down lead over row 2 to row 0, "none", while Up twice
  // leads over row 0 to row 2, "even". Left from COM1 wraps to COM12. Three steps in the two-row
  // table group go 0, 1, 0, 1.
  const Case cases[] = {
      {1, "Kasse", {Qt::Key_Right}, "TARVENIK", kPresetBlock},
      {1, "Kasse", {Qt::Key_Down}, "TARVENIK", kPresetBlock},
      {1, "Kasse", {Qt::Key_Left}, "BRIXOLA", kPresetLine},
      {1, "Kasse", {Qt::Key_Up}, "BRIXOLA", kPresetLine},
      {2, "Kasse", {Qt::Key_Left}, "VENTRA", kPresetLine},
      {2, "Kasse", {Qt::Key_Right}, "BRIXOLA", kPresetLine},  // MIRADO jumps back
      {0, "Kasse", {Qt::Key_Right, Qt::Key_Right}, "TARVENIK", kPresetBlock},
      {1, "ComParity", {Qt::Key_Right}, "even", std::nullopt},
      {1, "ComParity", {Qt::Key_Right, Qt::Key_Down}, "none", std::nullopt},  // wraps
      {1, "ComParity", {Qt::Key_Up, Qt::Key_Up}, "even", std::nullopt},       // wraps
      {1, "ComInp", {Qt::Key_Left}, "COM12", std::nullopt},
      {1, "Tisch", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, "Tisch + Platz", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.group) + " from type " + std::to_string(c.kassenTyp) +
                 ", keys: " + std::to_string(c.keys.size()));
    // Only the type varies. Cancel at the end of each case leaves the record alone, so the other
    // fields keep their defaults throughout.
    konfig.KassenTyp = c.kassenTyp;
    Show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    RadioGroup& kasse = Group("Kasse");
    EXPECT_EQ(QApplication::focusWidget(), kasse.button(kasse.itemIndex())) << "on open";

    RadioGroup& group = Group(c.group);
    group.setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), group.button(group.itemIndex()));
    // The focus widget is looked up again for each key, because an arrow key moves the focus to
    // the newly selected row.
    for (Qt::Key key : c.keys) QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_EQ(group.selectedText(), c.selected);
    EXPECT_EQ(QApplication::focusWidget(), group.button(group.itemIndex()));
    EXPECT_TRUE(group.button(group.itemIndex())->isChecked());
    if (c.preset) {
      EXPECT_EQ(Fields(), *c.preset);
    }
    Cancel();
  }
}

// Return is OK and Escape is Abbrechen wherever the focus is, save on the buttons themselves.
TEST_F(EinstDialogTest, ReturnConfirmsAndEscapeCancelsFromEveryControl) {
  const char* controls[] = {"Kasse",    "ComInp", "ComBaud", "ComBits", "ComParity",
                            "ComStopp", "to1",    "to2",     "Tisch"};
  for (const char* control : controls) {
    // Each pair of control and key starts again from the default record, so an earlier Return
    // cannot leave COM6 behind for the following Escape.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
      SCOPED_TRACE(std::string(control) + (key == Qt::Key_Return ? " Return" : " Escape"));
      konfig = brixola::KonfigDefault;
      Show();
      QApplication::setActiveWindow(&dialog);
      ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
      // Row 5 is COM6. A stored number of 6 then proves that the change was taken over, and the
      // default of 1 that it was dropped.
      Pick("ComInp", 5);
      dialog.findChild<QWidget*>(control)->setFocus(Qt::TabFocusReason);
      QTest::keyClick(QApplication::focusWidget(), key);
      EXPECT_FALSE(dialog.isVisible());
      EXPECT_EQ(dialog.result(), key == Qt::Key_Return ? QDialog::Accepted : QDialog::Rejected);
      EXPECT_EQ(konfig.ComNr, key == Qt::Key_Return ? 6 : 1);
    }
  }
}

// --- showing ---------------------------------------------------------------------------------

TEST_F(EinstDialogTest, ShowingPutsTheStoredValuesOverThePreset) {
  // The default record has type VENTRA, whose preset fills the controls first; the stored values
  // are then laid over it.
  Show();
  EXPECT_EQ(Group("Kasse").selectedText(), "VENTRA");
  EXPECT_EQ(Group("ComInp").selectedText(), "COM1");
  // The defaults store 1000 for Timeout 2 where the preset has 3000.
  EXPECT_EQ(Fields(), (Shown{"9600", "7", "odd", "1", 1000, 1000}));
  EXPECT_EQ(Group("Tisch").selectedText(), "nur Tisch");
}

// `edit` changes one field before the showing and `expectStored` checks it after OK. Both are
// plain function pointers, so the lambdas given for them cannot capture anything.
struct StoredCase {
  const char* what;
  void (*edit)(TKonfig&);
  const char* group;  // the control that shows the field
  int shownRow;
  void (*expectStored)(const TKonfig&);
};

class EinstStoredTest : public EinstDialogTest, public ::testing::WithParamInterface<StoredCase> {};

// The port row is the stored number less one: 0 selects no row and comes back as 0, while 12
// selects row 11. Numbers past the end take the last row, and OK then stores that row: 15 opens on
// row 11 and returns as 12, parity 3 opens on row 2 and returns as 2.
TEST_P(EinstStoredTest, StoredValueIsShownAsTheControlCanAndOkStoresWhatIsShown) {
  const StoredCase& c = GetParam();
  c.edit(konfig);
  Show();
  EXPECT_EQ(Group(c.group).itemIndex(), c.shownRow);
  Ok();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  c.expectStored(konfig);
}

// The last argument makes `what` part of the test's name, so each text must be unique and consist
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, EinstStoredTest,
    ::testing::Values(StoredCase{"ComNr0_NoPort", [](TKonfig& k) { k.ComNr = 0; }, "ComInp", -1,
                                 [](const TKonfig& k) { EXPECT_EQ(k.ComNr, 0); }},
                      StoredCase{"ComNr12", [](TKonfig& k) { k.ComNr = 12; }, "ComInp", 11,
                                 [](const TKonfig& k) { EXPECT_EQ(k.ComNr, 12); }},
                      StoredCase{"ComNr15_IsCom12", [](TKonfig& k) { k.ComNr = 15; }, "ComInp", 11,
                                 [](const TKonfig& k) { EXPECT_EQ(k.ComNr, 12); }},
                      StoredCase{"ComNr255_IsCom12", [](TKonfig& k) { k.ComNr = 255; }, "ComInp",
                                 11, [](const TKonfig& k) { EXPECT_EQ(k.ComNr, 12); }},
                      StoredCase{"Baud38400", [](TKonfig& k) { k.Baudrate = 38400; }, "ComBaud", 4,
                                 [](const TKonfig& k) { EXPECT_EQ(k.Baudrate, 38400); }},
                      StoredCase{"StoppBits_OneAndAHalf", [](TKonfig& k) { k.StoppBits = 1; },
                                 "ComStopp", 1,
                                 [](const TKonfig& k) { EXPECT_EQ(k.StoppBits, 1); }},
                      StoredCase{"Parity3_IsEven", [](TKonfig& k) { k.Paritaet = 3; }, "ComParity",
                                 2, [](const TKonfig& k) { EXPECT_EQ(k.Paritaet, 2); }},
                      StoredCase{"TischModus1", [](TKonfig& k) { k.TischModus = 1; }, "Tisch", 1,
                                 [](const TKonfig& k) { EXPECT_EQ(k.TischModus, 1); }},
                      StoredCase{"TischModus2_IsTableAndSeat", [](TKonfig& k) { k.TischModus = 2; },
                                 "Tisch", 1, [](const TKonfig& k) { EXPECT_EQ(k.TischModus, 1); }}),
    [](const auto& info) { return std::string(info.param.what); });

// Types without a protocol, and numbers beyond the list from an edited file, open on
// "BRIXOLA" with the stored line parameters; OK stores type 0.
class EinstNoProtocolTypeTest : public EinstDialogTest,
                                public ::testing::WithParamInterface<int> {};

TEST_P(EinstNoProtocolTypeTest, OpensOnBrixolaWithStoredLineParametersAndOkStoresZero) {
  // All six line values set below differ from the line preset that belongs to row 0. If falling
  // back to BRIXOLA left the preset in place, at least one field would give it away.
  konfig.KassenTyp = static_cast<uint8_t>(GetParam());
  konfig.Baudrate = 19200;
  konfig.DatenBits = 8;
  konfig.Paritaet = 2;
  konfig.StoppBits = 2;
  konfig.Timeout1 = 2500;
  konfig.Timeout2 = 4000;
  Show();
  EXPECT_EQ(Group("Kasse").itemIndex(), 0);
  EXPECT_EQ(Fields(), (Shown{"19200", "8", "even", "2", 2500, 4000}));
  Ok();
  EXPECT_EQ(konfig.KassenTyp, 0);
  EXPECT_EQ(konfig.Baudrate, 19200);
  EXPECT_EQ(konfig.DatenBits, 8);
  EXPECT_EQ(konfig.Paritaet, 2);
  EXPECT_EQ(konfig.StoppBits, 2);
  // The braces hand EXPECT_EQ a plain int32_t copy instead of a reference to the record's own
  // member.
  EXPECT_EQ(int32_t{konfig.Timeout1}, 2500);
  EXPECT_EQ(int32_t{konfig.Timeout2}, 4000);
}

// 3, 4 and 7 are rows of the list that have no protocol; 8, 9 and 255 lie beyond its last row, 7.
INSTANTIATE_TEST_SUITE_P(Types, EinstNoProtocolTypeTest, ::testing::Values(3, 4, 7, 8, 9, 255));

TEST_F(EinstDialogTest, BaudOrDataBitsWithoutARowKeepThePresetAndOkStoresIt) {
  // The first showing of type 2 runs its preset, 9600 and 8 data bits. Neither 1200 nor 6 has a
  // row to replace it with, so the preset stays visible and OK writes it over the stored values.
  konfig.KassenTyp = 2;
  konfig.Baudrate = 1200;
  konfig.DatenBits = 6;
  Show();
  EXPECT_EQ(Group("ComBaud").selectedText(), "9600");
  EXPECT_EQ(Group("ComBits").selectedText(), "8");  // TARVENIK's preset
  Ok();
  EXPECT_EQ(konfig.Baudrate, 9600);
  EXPECT_EQ(konfig.DatenBits, 8);
}

// With the register type unchanged no preset runs, so a stored rate without a row leaves the
// group as the last showing left it, even after Cancel.
TEST_F(EinstDialogTest, BaudWithoutARowKeepsWhatTheLastShowingLeft) {
  // The first showing leaves the preset's 9600, the click changes it to 38400, and Cancel keeps
  // the record at 1200. The second showing finds VENTRA still selected and no row for 1200, so
  // 38400 remains and OK stores it.
  konfig.Baudrate = 1200;
  Show();
  Pick("ComBaud", 4);
  Cancel();
  Show();
  EXPECT_EQ(Group("ComBaud").selectedText(), "38400");
  Ok();
  EXPECT_EQ(konfig.Baudrate, 38400);
}

TEST_F(EinstDialogTest, TimeoutsOutsideTheRangeAreShownClampedAndStoredSo) {
  konfig.Timeout1 = 50;
  konfig.Timeout2 = 20000;
  Show();
  EXPECT_EQ(Spin("to1").value(), 100);
  EXPECT_EQ(Spin("to2").value(), 10000);
  EXPECT_EQ(Spin("to1").text(), "100");
  EXPECT_EQ(Spin("to2").text(), "10000");
  Ok();
  EXPECT_EQ(int32_t{konfig.Timeout1}, 100);
  EXPECT_EQ(int32_t{konfig.Timeout2}, 10000);

  // The same limits hold at the extremes: a negative time becomes 100 and the largest 32-bit
  // number becomes 10000.
  konfig.Timeout1 = -5;
  konfig.Timeout2 = INT32_MAX;
  Show();
  Ok();
  EXPECT_EQ(int32_t{konfig.Timeout1}, 100);
  EXPECT_EQ(int32_t{konfig.Timeout2}, 10000);
}

TEST_F(EinstDialogTest, TimeoutTextThatIsNoNumberCountsAsTheMinimum) {
  for (const char* text : {"", "abc", "50", " "}) {
    Show();
    // Setting the text of the inner line edit gets past the validator that typed input meets. "50"
    // is a number, but below the range, and must end up as the minimum too.
    Spin("to1").findChild<QLineEdit*>()->setText(text);
    Ok();
    EXPECT_EQ(int32_t{konfig.Timeout1}, 100) << '"' << text << '"';
    EXPECT_EQ(Spin("to1").value(), 100);
  }
  Show();
  // The text is neither confirmed with Enter nor left by moving the focus, yet OK has to take the
  // number as it stands.
  Spin("to2").findChild<QLineEdit*>()->setText("7777");
  Ok();
  EXPECT_EQ(int32_t{konfig.Timeout2}, 7777);
}

// --- register-type presets -------------------------------------------------------------------

TEST_F(EinstDialogTest, TarvenikAfterVentraFillsTheBlockPresetAndLeavesPortAndTable) {
  // Port and table mode are not part of a preset, so they get values other than the defaults to
  // show that a change of type leaves them alone.
  konfig.ComNr = 5;
  konfig.TischModus = 1;
  Show();
  Pick("Kasse", 1);
  Pick("Kasse", 2);
  EXPECT_EQ(Fields(), kPresetBlock);
  EXPECT_EQ(Group("ComInp").selectedText(), "COM5");
  EXPECT_EQ(Group("Tisch").selectedText(), "Tisch + Platz");
  // OK was not pressed, so the record must still equal the defaults with just the two edits from
  // the start of the test.
  EXPECT_TRUE(SameBytes(konfig,
                        [] {
                          TKonfig k = brixola::KonfigDefault;
                          k.ComNr = 5;
                          k.TischModus = 1;
                          return k;
                        }()))
      << "the presets fill only the controls";
}

TEST_F(EinstDialogTest, BrixolaAndVentraFillTheLinePreset) {
  // Cancel at the end of each round keeps this type, so both rows are chosen coming from TARVENIK
  // and each click is a real change.
  konfig.KassenTyp = 2;
  for (int row : {0, 1}) {
    Show();
    // 2400 baud is in neither preset, so 9600 afterwards can only come from the click on the
    // register type.
    Pick("ComBaud", 0);
    Pick("Kasse", row);
    EXPECT_EQ(Fields(), kPresetLine) << row;
    Cancel();
  }
}

class EinstJumpBackTest : public EinstDialogTest, public ::testing::WithParamInterface<int> {};

TEST_P(EinstJumpBackTest, RowWithoutProtocolJumpsBackToBrixolaWithItsPreset) {
  konfig.KassenTyp = 2;  // TARVENIK: every field differs from row 0's preset
  konfig.ComNr = 3;
  konfig.TischModus = 1;
  Show();
  // The stored values have replaced TARVENIK's preset by now. Against the line preset only Timeout
  // 2 differs, 1000 to 3000, so that field is the one that shows the preset has run after the
  // click.
  ASSERT_EQ(Fields(), (Shown{"9600", "7", "odd", "1", 1000, 1000}));  // the stored values
  Pick("Kasse", GetParam());
  EXPECT_EQ(Group("Kasse").itemIndex(), 0);
  EXPECT_TRUE(Group("Kasse").button(0)->isChecked());
  // The index and the buttons are checked separately, since a jump back made during a click could
  // leave the clicked button marked.
  EXPECT_FALSE(Group("Kasse").button(GetParam())->isChecked());
  EXPECT_EQ(Fields(), kPresetLine);
  EXPECT_EQ(Group("ComInp").selectedText(), "COM3");
  EXPECT_EQ(Group("Tisch").itemIndex(), 1);
  Ok();
  EXPECT_EQ(konfig.KassenTyp, 0);
}

// Range excludes its upper end, so this runs rows 3 to 7.
INSTANTIATE_TEST_SUITE_P(Rows3To7, EinstJumpBackTest, ::testing::Range(3, 8));

// --- OK and Cancel ---------------------------------------------------------------------------

TEST_F(EinstDialogTest, OkStoresEveryFieldAndLeavesReservedBytes) {
  // The reserved bytes get the pattern 1, 8, 15 and so on. Neighbours differ, so bytes that were
  // cleared, shifted or swapped would be noticed.
  konfig.Reserved15 = 0xA5;
  for (size_t i = 0; i < sizeof konfig.Reserved17; ++i) konfig.Reserved17[i] = uint8_t(i * 7 + 1);
  const TKonfig before = konfig;
  Show();
  // The register type has to be picked first: its click fills in the block preset and would
  // overwrite line values chosen earlier. Each line value set afterwards differs from that preset,
  // so none can pass by being left as it was.
  Pick("Kasse", 2);
  Pick("ComInp", 9);
  Pick("ComBaud", 0);
  Pick("ComBits", 0);
  Pick("ComParity", 2);
  Pick("ComStopp", 1);
  Spin("to1").setValue(250);
  Spin("to2").setValue(9999);
  Pick("Tisch", 1);
  Ok();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(konfig.KassenTyp, 2);
  // Ports are stored as row plus one, so row 9 is COM10. Parity and stop bits are stored as the
  // row itself, which makes "1,5" a 1.
  EXPECT_EQ(konfig.ComNr, 10);
  EXPECT_EQ(konfig.Baudrate, 2400);
  EXPECT_EQ(konfig.DatenBits, 7);
  EXPECT_EQ(konfig.Paritaet, 2);
  EXPECT_EQ(konfig.StoppBits, 1);
  EXPECT_EQ(int32_t{konfig.Timeout1}, 250);
  EXPECT_EQ(int32_t{konfig.Timeout2}, 9999);
  EXPECT_EQ(konfig.TischModus, 1);
  EXPECT_EQ(konfig.Reserved15, before.Reserved15);
  EXPECT_EQ(0, std::memcmp(konfig.Reserved17, before.Reserved17, sizeof konfig.Reserved17));
}

TEST_F(EinstDialogTest, OkWithoutChangeLeavesTheRecordByteForByte) {
  // Each value here has a row or lies within the timeout range. Others could not survive
  // unchanged, because OK stores what the controls show.
  konfig.KassenTyp = 0;
  konfig.ComNr = 7;
  konfig.Baudrate = 19200;
  konfig.DatenBits = 8;
  konfig.Paritaet = 0;
  konfig.StoppBits = 2;
  konfig.Timeout1 = 123;
  konfig.Timeout2 = 4567;
  konfig.TischModus = 1;
  konfig.Reserved15 = 0xFF;
  std::memset(konfig.Reserved17, 0x5A, sizeof konfig.Reserved17);
  const TKonfig before = konfig;
  // The second round uses the same dialog with its controls already filled, and must not alter the
  // record either.
  for (int round = 0; round < 2; ++round) {
    Show();
    Ok();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(SameBytes(konfig, before)) << "round " << round;
  }
}

TEST_F(EinstDialogTest, EnterConfirmsThroughTheDefaultButton) {
  Show();
  Pick("ComInp", 3);
  // The key goes to the radio button, which has no use for Return; it passes up to the dialog, and
  // that clicks its default button.
  QTest::keyClick(Group("ComInp").button(3), Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(konfig.ComNr, 4);
}

TEST_F(EinstDialogTest, AcceptedAlwaysMeansTheControlsWereStored) {
  Show();
  Pick("ComInp", 6);
  // Closes the dialog without the OK button. The controls must be stored on this way too, because
  // a caller sees only the accepted result and then reads the settings.
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(konfig.ComNr, 7);
}

TEST_F(EinstDialogTest, CancelOrEscapeAfterChangesLeaveTheRecordAndTheNextShowingShowsIt) {
  konfig.Reserved15 = 3;
  const TKonfig before = konfig;
  // Both ways out are tried on the same dialog, each after changes in several groups and a
  // timeout.
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Abbrechen");
    Show();
    Pick("Kasse", 2);
    Pick("ComInp", 11);
    Pick("ComParity", 2);
    Spin("to1").setValue(5000);
    Pick("Tisch", 1);
    if (escape) {
      QTest::keyClick(&dialog, Qt::Key_Escape);
    } else {
      Cancel();
    }
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    // The comparison includes the reserved byte set above.
    EXPECT_TRUE(SameBytes(konfig, before));

    // The controls still hold the abandoned choices, such as TARVENIK, COM12 and 5000. The new
    // showing must replace them all from the record, including Timeout 2, which the preset for
    // VENTRA sets to 3000 before the stored 1000 goes over it.
    Show();
    EXPECT_EQ(Group("Kasse").selectedText(), "VENTRA");
    EXPECT_EQ(Group("ComInp").selectedText(), "COM1");
    EXPECT_EQ(Fields(), (Shown{"9600", "7", "odd", "1", 1000, 1000}));
    EXPECT_EQ(Group("Tisch").selectedText(), "nur Tisch");
    Cancel();
  }
}

}  // namespace
}  // namespace brixola

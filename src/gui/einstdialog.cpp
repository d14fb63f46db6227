#include "einstdialog.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "radiogroup.h"
#include "support/utils.h"
#include "ui_einstdialog.h"

namespace brixola {

namespace {

// The number in a row's text, read as the rest of the program reads numbers; 0 without a row.
int32_t RowNumber(const RadioGroup& group) {
  return brixola::ValInt(group.selectedText().toStdString());
}

// The selected row as a record byte. Every group that feeds a byte has a row selected after
// FormShow; should none be, 0 is stored rather than a wrapped -1.
uint8_t RowByte(const RadioGroup& group) {
  return static_cast<uint8_t>(std::max(0, group.itemIndex()));
}

// Selects the first row, first to last, whose number equals `value`; without a match the
// group keeps what it shows.
void SelectByNumber(RadioGroup& group, int32_t value) {
  const QStringList rows = group.items();
  for (int row = 0; row < rows.size(); ++row) {
    if (brixola::ValInt(rows.at(row).toStdString()) == value) group.setItemIndex(row);
  }
}

}  // namespace

TEinstellDialog::TEinstellDialog(brixola::TKonfig& konfig, QWidget* parent)
    : QDialog(parent), konfig_(konfig), ui_(std::make_unique<Ui::TEinstellDialog>()) {
  ui_->setupUi(this);
  setFixedSize(683, 494);
  connect(ui_->Kasse, &RadioGroup::itemIndexChanged, this, &TEinstellDialog::KasseClick);
  connect(ui_->OKBtn, &QPushButton::clicked, this, &TEinstellDialog::OKBtnClick);
  connect(ui_->CancelBtn, &QPushButton::clicked, this, &TEinstellDialog::reject);
}

TEinstellDialog::~TEinstellDialog() = default;

void TEinstellDialog::setVisible(bool visible) {
  if (visible && !isVisible()) {
    FormShow();
    const QScreen* screen =
        parentWidget() != nullptr ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
      move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
  }
  QDialog::setVisible(visible);
  // The dialog opens on the selected row of the register type, the first control.
  if (visible) ui_->Kasse->setFocus(Qt::OtherFocusReason);
}

void TEinstellDialog::accept() {
  OKBtnClick();
}

void TEinstellDialog::FormShow() {
  // A type without a protocol of its own, and any number beyond the list, ends on row 0:
  // KasseClick moves the selection there.
  ui_->Kasse->setItemIndex(konfig_.KassenTyp);
  ui_->ComInp->setItemIndex(konfig_.ComNr - 1);  // 0: no port, beyond 12: "COM12"
  SelectByNumber(*ui_->ComBaud, konfig_.Baudrate);
  SelectByNumber(*ui_->ComBits, konfig_.DatenBits);
  ui_->ComParity->setItemIndex(konfig_.Paritaet);
  ui_->ComStopp->setItemIndex(konfig_.StoppBits);
  ui_->to1->setValue(konfig_.Timeout1);  // shown clamped to 100..10000
  ui_->to2->setValue(konfig_.Timeout2);
  ui_->Tisch->setItemIndex(konfig_.TischModus);
}

void TEinstellDialog::KasseClick() {
  if (ui_->Kasse->itemIndex() < 0) return;  // no row, no preset
  switch (ui_->Kasse->itemIndex()) {
    case 0:                             // BRIXOLA
    case 1:                             // VENTRA
      ui_->ComBaud->setItemIndex(2);    // "9600"
      ui_->ComBits->setItemIndex(0);    // "7"
      ui_->ComParity->setItemIndex(1);  // "odd"
      ui_->ComStopp->setItemIndex(0);   // "1"
      ui_->to1->setValue(1000);
      ui_->to2->setValue(3000);
      break;
    case 2:                             // TARVENIK
      ui_->ComBaud->setItemIndex(2);    // "9600"
      ui_->ComBits->setItemIndex(1);    // "8"
      ui_->ComParity->setItemIndex(0);  // "none"
      ui_->ComStopp->setItemIndex(2);   // "2"
      ui_->to1->setValue(1000);
      ui_->to2->setValue(3000);
      break;
    default:  // no protocol: back to row 0, whose click fills in its preset
      ui_->Kasse->setItemIndex(0);
      break;
  }
}

void TEinstellDialog::OKBtnClick() {
  // A timeout field still being edited counts as left: its text is read now (a text that is
  // no number gives the minimum).
  ui_->to1->interpretText();
  ui_->to2->interpretText();

  konfig_.KassenTyp = RowByte(*ui_->Kasse);
  konfig_.ComNr = static_cast<uint8_t>(ui_->ComInp->itemIndex() + 1);  // no row: 0
  konfig_.Baudrate = static_cast<uint16_t>(RowNumber(*ui_->ComBaud));
  konfig_.DatenBits = static_cast<uint8_t>(RowNumber(*ui_->ComBits));
  konfig_.Paritaet = RowByte(*ui_->ComParity);
  konfig_.StoppBits = RowByte(*ui_->ComStopp);  // "1,5" is selector 1
  konfig_.Timeout1 = ui_->to1->value();
  konfig_.Timeout2 = ui_->to2->value();
  konfig_.TischModus = RowByte(*ui_->Tisch);
  QDialog::accept();
}

}  // namespace brixola

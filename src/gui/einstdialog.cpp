#include "einstdialog.h"

#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <algorithm>

#include "app/simulator.h"
#include "ports/portmap.h"
#include "portselect.h"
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

TEinstellDialog::TEinstellDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TEinstellDialog>()) {
  ui_->setupUi(this);
  setFixedSize(683, 494);
  connect(ui_->Kasse, &RadioGroup::itemIndexChanged, this, &TEinstellDialog::KasseClick);
  connect(ui_->OKBtn, &QPushButton::clicked, this, &TEinstellDialog::OKBtnClick);
  connect(ui_->CancelBtn, &QPushButton::clicked, this, &TEinstellDialog::reject);

  // Beside the Com group, in the free corner of "Schnittstelle".
  mapPort_ = new QPushButton(QStringLiteral("Gerät zuordnen..."), ui_->GroupBox1);
  mapPort_->setObjectName(QStringLiteral("MapPortBtn"));
  mapPort_->setGeometry(500, 123, 150, 27);
  connect(mapPort_, &QPushButton::clicked, this, &TEinstellDialog::MapPortClick);
  QWidget::setTabOrder(ui_->ComInp, mapPort_);  // Tab reaches it right after the Com group
  QWidget::setTabOrder(mapPort_, ui_->ComBaud);
  connect(ui_->ComInp, &RadioGroup::itemIndexChanged, this, &TEinstellDialog::ShowMapping);
}

int TEinstellDialog::SelectedComNr() const {
  const int row = ui_->ComInp->itemIndex();
  return row >= 0 ? row + 1 : std::max<int>(konfig_.ComNr, 1);
}

void TEinstellDialog::ShowMapping() {
  const int n = SelectedComNr();
  const auto pending = pendingMappings_.find(n);
  const QString device =
      pending != pendingMappings_.end() ? pending->second : Simulator::DeviceForComNr(n);
  mapPort_->setToolTip(QStringLiteral("COM%1: %2").arg(n).arg(device));
}

std::optional<QString> TEinstellDialog::AskMappedDevice(int n, const QString& current) {
  PortChooser dialog(this);
  dialog.setWindowTitle(QStringLiteral("Gerät für COM%1").arg(n));
  // A port may also be mapped to a pseudo-terminal (one end of a pair that a register
  // emulator opened), which the chooser does not list on its own.
  const QStringList ptys = QDir(QStringLiteral("/dev/pts")).entryList(QDir::System);
  for (const QString& name : ptys) {
    bool number = false;
    name.toInt(&number);
    if (!number) continue;
    auto* item = new QListWidgetItem(QStringLiteral("/dev/pts/%1  (Pseudo-Terminal)").arg(name),
                                     dialog.PortList());
    item->setData(Qt::UserRole, QStringLiteral("/dev/pts/") + name);
  }
  // The device COMn names now: its row when the list has one, else just the path.
  QListWidget* list = dialog.PortList();
  list->setCurrentRow(-1);
  for (int row = 0; row < list->count(); ++row) {
    if (list->item(row)->data(Qt::UserRole).toString() == current) list->setCurrentRow(row);
  }
  dialog.PathEdit()->setText(current);
  if (dialog.exec() != QDialog::Accepted || dialog.DevicePath().isEmpty()) return std::nullopt;
  return dialog.DevicePath();
}

void TEinstellDialog::MapPortClick() {
  if (!demoDevice_.isEmpty()) {
    WarnDemo();
    return;
  }
  const int n = SelectedComNr();
  const auto pending = pendingMappings_.find(n);
  const std::optional<QString> device = AskMappedDevice(
      n, pending != pendingMappings_.end() ? pending->second : Simulator::DeviceForComNr(n));
  if (!device) return;
  pendingMappings_[n] = *device;  // written when the dialog is confirmed
  ShowMapping();
}

void TEinstellDialog::WarnDemo() {
  QMessageBox::information(
      this, QStringLiteral("Gerät zuordnen"),
      QStringLiteral("Im Demo-Betrieb spielt die Demo-Kasse an %1, einem Gerät, das mit dem "
                     "Programm endet. Es wird keine Zuordnung gespeichert; für eine echte Kasse "
                     "das Programm ohne --demo starten.")
          .arg(demoDevice_));
}

TEinstellDialog::~TEinstellDialog() = default;

void TEinstellDialog::setVisible(bool visible) {
  if (visible && !isVisible()) {
    pendingMappings_.clear();  // a cancelled opening mapped nothing
    FormShow();
    ShowMapping();
    const QScreen* screen =
        parentWidget() != nullptr ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
      move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
  }
  QDialog::setVisible(visible);
  // Each opening starts on the selected row of the register type, the first control, wherever
  // the focus was when the dialog last closed (Return then confirms with OK).
  if (visible) {
    ui_->OKBtn->setDefault(true);  // "Gerät zuordnen..." took the default with the focus
    QWidget* row = ui_->Kasse->button(ui_->Kasse->itemIndex());
    (row != nullptr ? row : static_cast<QWidget*>(ui_->Kasse))->setFocus(Qt::OtherFocusReason);
  }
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

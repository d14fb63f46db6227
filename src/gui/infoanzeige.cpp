// The info dialog.
#include "infoanzeige.h"

#include <QStyle>

#include "ui_infoanzeige.h"

TInfoAnzeige::TInfoAnzeige(QWidget* parent) : QDialog(parent), ui_(new Ui::TInfoAnzeige) {
  ui_->setupUi(this);
  setFixedSize(size());  // a dialog border: not resizable
  ui_->ProgramIcon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(64, 64));
}

TInfoAnzeige::~TInfoAnzeige() = default;

QLabel* TInfoAnzeige::ProductName() const {
  return ui_->ProductName;
}
QLabel* TInfoAnzeige::Version() const {
  return ui_->Version;
}

void TInfoAnzeige::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ui_->OKButton->setFocus();  // OK has the focus whenever the dialog opens
}

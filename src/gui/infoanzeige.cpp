// The info dialog.
#include "infoanzeige.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

#include "ui_infoanzeige.h"

namespace brixola {

TInfoAnzeige::TInfoAnzeige(QWidget* parent) : QDialog(parent), ui_(new Ui::TInfoAnzeige) {
  ui_->setupUi(this);
  setFixedSize(size());  // a dialog border: not resizable
  ui_->ProgramIcon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(64, 64));
  settingsFile_ = new QLabel(ui_->Panel1);
  settingsFile_->setObjectName(QStringLiteral("SettingsFile"));
  settingsFile_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  settingsFile_->setGeometry(ui_->Notice->geometry().translated(0, ui_->Notice->height()));
}

TInfoAnzeige::~TInfoAnzeige() = default;

QLabel* TInfoAnzeige::ProductName() const {
  return ui_->ProductName;
}
QLabel* TInfoAnzeige::Version() const {
  return ui_->Version;
}

void TInfoAnzeige::FitToTexts() {
  constexpr int kGap = 4;     // between the product name and the version
  constexpr int kMargin = 8;  // inside the panel, and around the panel and OK
  QFrame* panel = ui_->Panel1;
  int right = panel->width() - kMargin;
  int below = 0;  // the lowest bottom edge so far in the label column
  for (QLabel* label : {ui_->ProductName, ui_->Version}) {
    const QSize hint = label->sizeHint();
    QRect g = label->geometry();
    g.moveTop(std::max(g.top(), below + kGap));
    g.setSize(g.size().expandedTo(hint));
    label->setGeometry(g);
    right = std::max(right, g.right() + 1);
    below = g.bottom() + 1;
  }
  QRect notice = ui_->Notice->geometry();
  notice.moveTop(
      std::max({notice.top(), below + kMargin, ui_->ProgramIcon->geometry().bottom() + 1}));
  notice.setSize(notice.size().expandedTo(ui_->Notice->sizeHint()));
  ui_->Notice->setGeometry(notice);
  right = std::max(right, notice.right() + 1);
  QRect file = settingsFile_->geometry();
  file.moveTop(notice.bottom() + 1 + kGap);
  file.setSize(file.size().expandedTo(settingsFile_->sizeHint()));
  settingsFile_->setGeometry(file);
  right = std::max(right, file.right() + 1);
  notice = notice.united(file);

  panel->resize(std::max(panel->width(), right + kMargin),
                std::max(panel->height(), notice.bottom() + 1 + kMargin));
  QPushButton* ok = ui_->OKButton;
  ok->resize(ok->size().expandedTo(ok->sizeHint()));
  const int width = panel->geometry().right() + 1 + kMargin;
  ok->move((width - ok->width()) / 2, panel->geometry().bottom() + 1 + kMargin);
  setFixedSize(width, ok->geometry().bottom() + 1 + kMargin);
}

void TInfoAnzeige::showEvent(QShowEvent* event) {
  FitToTexts();
  QDialog::showEvent(event);
  ui_->OKButton->setFocus();  // OK has the focus whenever the dialog opens
}

}  // namespace brixola

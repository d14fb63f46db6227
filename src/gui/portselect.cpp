#include "portselect.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace brixola {

namespace {
constexpr int kDeviceRole = Qt::UserRole;
}

bool IsPseudoTerminal(const QString& device) {
  static const QRegularExpression bsdPty(QStringLiteral("^/dev/(pty|tty)[p-za-e][0-9a-f]$"));
  return device.startsWith(QLatin1String("/dev/pts/")) || device == QLatin1String("/dev/ptmx") ||
         bsdPty.match(device).hasMatch();
}

PortChooser::PortChooser(QWidget* parent, const QList<SerialDeviceInfo>& ports)
    : QDialog(parent), list_(new QListWidget(this)), path_(new QLineEdit(this)), ok_(nullptr) {
  setWindowTitle(QStringLiteral("Schnittstelle wählen"));

  for (const SerialDeviceInfo& port : ports) {
    const QString& device = port.device;
    if (device.isEmpty() || IsPseudoTerminal(device)) continue;
    QString text = device;
    const QString& detail = port.detail;
    if (!detail.isEmpty()) text += QStringLiteral("  (") + detail + QStringLiteral(")");
    auto* item = new QListWidgetItem(text, list_);
    item->setData(kDeviceRole, device);
  }

  auto* listLabel = new QLabel(list_->count() > 0 ? QStringLiteral("Gefundene Schnittstellen:")
                                                  : QStringLiteral("Keine Schnittstelle gefunden."),
                               this);
  listLabel->setBuddy(list_);
  auto* pathLabel = new QLabel(QStringLiteral("&Gerät:"), this);
  pathLabel->setBuddy(path_);
  path_->setPlaceholderText(QStringLiteral("z. B. /dev/ttyUSB0 oder tcp-listen:4001"));
  path_->setToolTip(
      QStringLiteral("Gerät, oder Netzwerk: tcp-listen:[HOST:]PORT (Kasse verbindet sich, "
                     "127.0.0.1 ohne HOST), tcp:HOST:PORT, rfc2217:HOST:PORT (Device-Server)"));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setText(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(listLabel);
  layout->addWidget(list_);
  layout->addWidget(pathLabel);
  layout->addWidget(path_);
  layout->addWidget(buttons);

  connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (item != nullptr) path_->setText(item->data(kDeviceRole).toString());
  });
  connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    path_->setText(item->data(kDeviceRole).toString());
    accept();
  });
  connect(path_, &QLineEdit::textChanged, this,
          [this] { ok_->setEnabled(!DevicePath().isEmpty()); });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  ok_->setEnabled(false);
  if (list_->count() > 0) list_->setCurrentRow(0);
  if (list_->count() == 0) path_->setFocus();
  resize(420, 300);
}

QString PortChooser::DevicePath() const {
  return path_->text().trimmed();
}

std::optional<QString> AskForPort(QWidget* parent) {
  PortChooser dialog(parent);
  if (dialog.exec() != QDialog::Accepted || dialog.DevicePath().isEmpty()) return std::nullopt;
  return dialog.DevicePath();
}

}  // namespace brixola

// The port-selection dialog used when the settings name no port (port number 0): the ports
// Qt finds plus an editable device path. Pseudo-terminals are never listed.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <optional>

#include "ports/serialdevices.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace brixola {

// Asks for a device; nothing when the operator cancels.
std::optional<QString> AskForPort(QWidget* parent);

// True for the devices of pseudo-terminals (/dev/pts/N, /dev/ptmx, BSD-style /dev/ptyXY),
// which the selection never offers.
bool IsPseudoTerminal(const QString& device);

// The dialog behind AskForPort: a list of the given ports (pseudo-terminals left out) and the
// device path, which the operator may edit freely. Picking a list entry fills in its path;
// a double click picks and confirms. "OK" needs a path that is not blank.
class PortChooser : public QDialog {
  Q_OBJECT

 public:
  explicit PortChooser(QWidget* parent = nullptr,
                       const QList<SerialDeviceInfo>& ports = AvailableSerialDevices());

  // The device path as entered, without surrounding blanks.
  QString DevicePath() const;

  QListWidget* PortList() const { return list_; }
  QLineEdit* PathEdit() const { return path_; }
  QPushButton* OkButton() const { return ok_; }

 private:
  QListWidget* list_;
  QLineEdit* path_;
  QPushButton* ok_;
};

}  // namespace brixola

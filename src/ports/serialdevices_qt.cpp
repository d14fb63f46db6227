// The serial devices as Qt finds them.
#include <QSerialPortInfo>

#include "ports/serialdevices.h"

namespace brixola {

QList<SerialDeviceInfo> AvailableSerialDevices() {
  QList<SerialDeviceInfo> devices;
  for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
    QString detail = port.description();
    // The maker is added only if the description lacks it; without a description it stands alone,
    // with no leading comma.
    if (!port.manufacturer().isEmpty() && !detail.contains(port.manufacturer())) {
      detail += (detail.isEmpty() ? QString() : QStringLiteral(", ")) + port.manufacturer();
    }
    // systemLocation keeps the full path, "/dev/ttyUSB0", not just "ttyUSB0".
    devices.append({port.systemLocation(), detail});
  }
  return devices;
}

}  // namespace brixola

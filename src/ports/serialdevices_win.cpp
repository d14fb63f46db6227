// The COM ports Windows registers (HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM: one value
// per port, its driver's device name holding the port name), in the order of their numbers.
#include <QSettings>
#include <algorithm>

#include "ports/serialdevices.h"

namespace brixola {

QList<SerialDeviceInfo> AvailableSerialDevices() {
  QSettings map(QStringLiteral("HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM"),
                QSettings::NativeFormat);
  QList<SerialDeviceInfo> devices;
  for (const QString& key : map.allKeys()) {
    const QString port = map.value(key).toString();
    if (!port.isEmpty()) devices.append({port, key.section(QLatin1Char('/'), -1)});
  }
  std::sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
    return a.device.mid(3).toInt() < b.device.mid(3).toInt();
  });
  return devices;
}

}  // namespace brixola

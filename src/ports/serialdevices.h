// The serial devices this machine has, for the port chooser. One implementation per platform:
// serialdevices_qt.cpp (Qt's list of ports), serialdevices_win.cpp (the COM ports Windows
// registers).
#pragma once

#include <QList>
#include <QString>

namespace brixola {

struct SerialDeviceInfo {
  QString device;  // the name the port is opened by: "/dev/ttyUSB0", "COM3"
  QString detail;  // description and maker, where known
};

QList<SerialDeviceInfo> AvailableSerialDevices();

}  // namespace brixola

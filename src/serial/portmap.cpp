#include "portmap.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

namespace brixola {

PortMap LoadPortMap(const QString& path) {
  PortMap map;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return map;
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0 || !line.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) continue;
    bool ok = false;
    const int n = line.mid(3, eq - 3).trimmed().toInt(&ok);
    const QString device = line.mid(eq + 1).trimmed();
    if (ok && n >= 1 && n <= 255 && !device.isEmpty()) map[n] = device;
  }
  return map;
}

bool SavePortMap(const PortMap& map, const QString& path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  QTextStream out(&file);
  for (const auto& [n, device] : map) out << "COM" << n << '=' << device << '\n';
  out.flush();
  return file.commit();
}

bool SetPortMapping(int n, const QString& device, const QString& path) {
  PortMap map = LoadPortMap(path);
  if (device.trimmed().isEmpty())
    map.erase(n);
  else
    map[n] = device.trimmed();
  return SavePortMap(map, path);
}

QString MappedDevice(int n, const QString& path) {
  const PortMap map = LoadPortMap(path);
  const auto it = map.find(n);
  return it == map.end() ? QString() : it->second;
}

}  // namespace brixola

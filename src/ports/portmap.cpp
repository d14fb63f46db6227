/*
 * Translates between the text file of port assignments and an ordered map, which is parsed afresh
 * for every lookup, with nothing cached between calls. A change loads the map, edits one entry and
 * writes the file anew from the map alone.
 */
#include "ports/portmap.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <optional>

#include "ports/boundedread.h"

namespace brixola {

PortMap LoadPortMap(const QString& path, QString* problem) {
  PortMap map;
  const std::optional<QByteArray> bytes = ReadRegularFile(path, kMaxPortMapBytes, problem);
  if (!bytes) return map;
  for (const QByteArray& raw : bytes->split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0 || !line.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) continue;
    bool ok = false;
    // In "COM12=/dev/ttyS0" eq is 5, so two characters from index 3 give "12"; "COM=x" leaves an
    // empty text, which toInt rejects.
    const int n = line.mid(3, eq - 3).trimmed().toInt(&ok);
    const QString device = line.mid(eq + 1).trimmed();
    // A number listed twice keeps its last device.
    if (ok && n >= 1 && n <= 255 && !device.isEmpty()) map[n] = device;
  }
  return map;
}

bool SavePortMap(const PortMap& map, const QString& path) {
  QSaveFile file(path);
  // Lines end in LF on every system, as the map is read.
  if (!file.open(QIODevice::WriteOnly)) return false;
  QTextStream out(&file);
  for (const auto& [n, device] : map) out << "COM" << n << '=' << device << '\n';
  out.flush();
  // QSaveFile replaces the old file only here, so a failed write leaves the previous map in place.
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

QString MappedDevice(int n, const QString& path, QString* problem) {
  const PortMap map = LoadPortMap(path, problem);
  const auto it = map.find(n);
  return it == map.end() ? QString() : it->second;
}

}  // namespace brixola

// Reading a small regular file on Windows, where a named pipe is no file of the file system
// and a path names a file, a folder or a device (NUL, COM1).
#include <QFile>
#include <QFileInfo>

#include "ports/boundedread.h"

namespace brixola {

std::optional<QByteArray> ReadRegularFile(const QString& path, qint64 max, QString* problem) {
  auto fail = [&](const QString& why) -> std::optional<QByteArray> {
    if (problem != nullptr) *problem = path + QStringLiteral(" nicht gelesen: ") + why;
    return std::nullopt;
  };
  const QFileInfo info(path);
  if (!info.exists()) return QByteArray();  // no file: nothing to say
  if (!info.isFile()) return fail(QStringLiteral("keine reguläre Datei"));
  if (info.size() > max) return fail(QStringLiteral("größer als %1 KiB").arg(max / 1024));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
  QByteArray bytes = file.read(max + 1);
  if (file.error() != QFileDevice::NoError) return fail(file.errorString());
  if (bytes.size() > max) return fail(QStringLiteral("größer als %1 KiB").arg(max / 1024));
  return bytes;
}

}  // namespace brixola

#include "ports/portmap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <cerrno>
#include <cstring>
#include <optional>

namespace brixola {

namespace {

// The file's bytes, at most kMaxPortMapBytes; nullopt with the reason in `problem` when it
// exists but is not read. Opened without waiting: a FIFO is refused before anyone writes.
std::optional<QByteArray> ReadBounded(const QString& path, QString* problem) {
  auto fail = [&](const QString& why) -> std::optional<QByteArray> {
    if (problem != nullptr) *problem = path + QStringLiteral(" nicht gelesen: ") + why;
    return std::nullopt;
  };
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return QByteArray();  // no map: nothing to say
    return fail(QString::fromLocal8Bit(std::strerror(errno)));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(QString::fromLocal8Bit(std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return fail(QStringLiteral("keine reguläre Datei"));
  if (st.st_size > kMaxPortMapBytes) {
    return fail(QStringLiteral("größer als %1 KiB").arg(kMaxPortMapBytes / 1024));
  }
  QByteArray bytes(static_cast<qsizetype>(kMaxPortMapBytes) + 1, Qt::Uninitialized);
  qsizetype got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, static_cast<std::size_t>(bytes.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (n == 0) break;
    got += n;
  }
  if (got > kMaxPortMapBytes) {
    return fail(QStringLiteral("größer als %1 KiB").arg(kMaxPortMapBytes / 1024));
  }
  bytes.truncate(got);
  return bytes;
}

}  // namespace

PortMap LoadPortMap(const QString& path, QString* problem) {
  PortMap map;
  const std::optional<QByteArray> bytes = ReadBounded(path, problem);
  if (!bytes) return map;
  for (const QByteArray& raw : bytes->split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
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

QString MappedDevice(int n, const QString& path, QString* problem) {
  const PortMap map = LoadPortMap(path, problem);
  const auto it = map.find(n);
  return it == map.end() ? QString() : it->second;
}

}  // namespace brixola

// Reading a small regular file on POSIX systems: opened without waiting, so that a FIFO is
// refused before anyone writes into it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

#include "ports/boundedread.h"

namespace brixola {

// Runs its type and size checks on the opened descriptor instead of the path, so they and the read
// concern the same file even if the path is replaced meanwhile.
std::optional<QByteArray> ReadRegularFile(const QString& path, qint64 max, QString* problem) {
  auto fail = [&](const QString& why) -> std::optional<QByteArray> {
    if (problem != nullptr) *problem = path + QStringLiteral(" nicht gelesen: ") + why;
    return std::nullopt;
  };
  const QByteArray name = QFile::encodeName(path);
  // O_NOCTTY keeps a terminal found at this path from becoming the controlling terminal before the
  // type check refuses it.
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return QByteArray();  // no file: nothing to say
    return fail(QString::fromLocal8Bit(std::strerror(errno)));
  }
  // Closes the descriptor on every return below, after the failure text has been built from errno.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(QString::fromLocal8Bit(std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return fail(QStringLiteral("keine reguläre Datei"));
  if (st.st_size > max) return fail(QStringLiteral("größer als %1 KiB").arg(max / 1024));
  // The extra byte exposes a file that grew after fstat: with max 1024, reading 1025 bytes is
  // refused while 1024 pass.
  QByteArray bytes(static_cast<qsizetype>(max) + 1, Qt::Uninitialized);
  qsizetype got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, static_cast<std::size_t>(bytes.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (n == 0) break;
    got += n;
  }
  if (got > max) return fail(QStringLiteral("größer als %1 KiB").arg(max / 1024));
  bytes.truncate(got);
  return bytes;
}

}  // namespace brixola

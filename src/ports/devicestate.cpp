// Resetting a device's line settings and naming the holder of a device in use.
#include "ports/devicestate.h"

#include <QFile>
#include <QList>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace brixola {

// Overwrites the device's terminal flags through a short-lived descriptor of its own; the other
// functions test access rights and word the in-use message from a lock file. They share no state,
// and each takes the device path afresh.
bool ResetLineSettings(const QString& device) {
#ifdef Q_OS_UNIX
  const int fd =
      ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  termios tio{};
  bool ok = ::tcgetattr(fd, &tio) == 0;
  if (ok) {
    tio.c_iflag = ICRNL | IXON;
    tio.c_oflag = OPOST | ONLCR;
    // Only the speed bits survive; parity and second stop bit are cleared, so 9600 7O1 becomes
    // 9600 8N1.
    tio.c_cflag = (tio.c_cflag & CBAUD) | CS8 | CREAD | CLOCAL;
    tio.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
    ok = ::tcsetattr(fd, TCSANOW, &tio) == 0;
  }
  ::close(fd);
  return ok;
#else
  Q_UNUSED(device);
  return false;
#endif
}

bool MayOpen(const QString& device) {
#ifdef Q_OS_UNIX
  // Tests permissions without opening the device; a missing path also gives false.
  return ::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0;
#else
  Q_UNUSED(device);
  return true;
#endif
}

QString InUseReason(const QString& device) {
  // "/dev/pts/3" becomes "pts_3", so the lock file looked for is LCK..pts_3.
  QString name = device.startsWith(QStringLiteral("/dev/")) ? device.mid(5) : device;
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  QFile lock(QStringLiteral("/var/lock/LCK..") + name);
  if (lock.open(QIODevice::ReadOnly)) {
    const QList<QByteArray> lines = lock.read(256).split('\n');
    // value() yields an empty array for a missing line, so a short lock file falls through to the
    // plainer messages.
    const QString pid = QString::fromLatin1(lines.value(0).trimmed());
    const QString holder = QString::fromLocal8Bit(lines.value(1).trimmed());
    if (!pid.isEmpty() && !holder.isEmpty()) {
      return QStringLiteral("wird bereits benutzt von %1 (Prozess %2)").arg(holder, pid);
    }
    if (!pid.isEmpty()) return QStringLiteral("wird bereits benutzt von Prozess %1").arg(pid);
  }
  return QStringLiteral("wird bereits von einem anderen Programm benutzt");
}

}  // namespace brixola

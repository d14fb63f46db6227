// A serial device through QSerialPort.
#include "ports/serialtransport.h"

#include <QSocketNotifier>
#include <QThread>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "ports/devicestate.h"

namespace brixola {

namespace {

QSerialPort::Parity QtParity(LineSettings::Parity p) {
  switch (p) {
    case LineSettings::Parity::Odd:
      return QSerialPort::OddParity;
    case LineSettings::Parity::Even:
      return QSerialPort::EvenParity;
    case LineSettings::Parity::None:
      break;
  }
  return QSerialPort::NoParity;
}

}  // namespace

SerialTransport::SerialTransport(const QString& device, QObject* parent)
    : Transport(parent), device_(device) {
  serial_.setReadBufferSize(kReadBufferCap);
  connect(&serial_, &QSerialPort::errorOccurred, this, &SerialTransport::OnError);
  connect(&serial_, &QSerialPort::readyRead, this, &Transport::inputArrived);
}

SerialTransport::~SerialTransport() {
  Close();
}

// Qt reports a device locked by another program (another simulator, a terminal program) as
// a permission error; when the device itself may be read and written, it is in use.
bool SerialTransport::Open(const LineSettings& line) {
  errorText_.clear();
  auto fail = [this](const QString& why) {
    errorText_ = why;
    Close();
    return false;
  };
  // On a closed port the setters only store the values (open applies them); on an open port
  // they take effect at once. A device that refuses a change in place (a pseudo-terminal
  // refuses 7 data bits on an open port, yet accepts them at open) is closed and opened
  // again with the new parameters.
  auto apply = [&] {
    return serial_.setBaudRate(line.baud) &&
           serial_.setDataBits(static_cast<QSerialPort::DataBits>(line.dataBits)) &&
           serial_.setParity(QtParity(line.parity)) &&
           serial_.setStopBits(line.stopBits == LineSettings::StopBits::Two
                                   ? QSerialPort::TwoStop
                                   : QSerialPort::OneStop) &&
           serial_.setFlowControl(QSerialPort::NoFlowControl);
  };
  bool applied = apply();
  if (!applied && serial_.isOpen()) {
    Close();
    serial_.clearError();
    applied = apply();
  }
  if (!applied) return fail(serial_.errorString());

  if (!serial_.isOpen()) {
    serial_.setPortName(device_);
    bool opened = serial_.open(QIODevice::ReadWrite);
    // Only a device that opened and then refused the settings is reset; a missing device or
    // one in use by another program is left alone.
    if (!opened && serial_.error() != QSerialPort::DeviceNotFoundError &&
        serial_.error() != QSerialPort::PermissionError && ResetLineSettings(device_)) {
      serial_.clearError();
      opened = serial_.open(QIODevice::ReadWrite);
    }
    // A device this program may open but that is refused all the same is in use.
    if (!opened && serial_.error() == QSerialPort::PermissionError && MayOpen(device_)) {
      return fail(InUseReason(device_));
    }
    if (!opened) return fail(serial_.errorString());
  }
  // A pseudo-terminal refuses DTR (UnsupportedOperationError); the port is open all the same.
  serial_.setDataTerminalReady(true);
  serial_.clearError();
  return true;
}

bool SerialTransport::Reopen(const LineSettings& line) {
  if (!Open(line)) return false;
  DiscardIn();
  return true;
}

void SerialTransport::Close() {
  writeNotifier_.reset();
  if (serial_.isOpen()) serial_.close();
}

QString SerialTransport::Describe(const QString& lineSettings) const {
  return device_ + QLatin1Char(' ') + lineSettings;
}

void SerialTransport::OnError(QSerialPort::SerialPortError error) {
  switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
      break;
    case QSerialPort::NoError:
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::PermissionError:
    case QSerialPort::OpenError:
    case QSerialPort::NotOpenError:
    case QSerialPort::UnsupportedOperationError:
    case QSerialPort::TimeoutError:
    case QSerialPort::UnknownError:
      return;  // reported by the call that caused it, or harmless (DTR on a pty, a wait)
  }
  if (serial_.isOpen()) emit lost();
}

void SerialTransport::RearmRead() {
  // Qt stops watching the device once its read buffer is full and only starts again when a
  // read finds the buffer empty. Such a read of an empty buffer returns nothing.
  if (serial_.isOpen() && serial_.bytesAvailable() == 0) {
    char dummy = 0;
    serial_.read(&dummy, 1);
  }
}

qint64 SerialTransport::Available() {
  return serial_.isOpen() ? serial_.bytesAvailable() : 0;
}

qint64 SerialTransport::Read(char* data, qint64 max) {
  if (!serial_.isOpen() || max <= 0 || serial_.bytesAvailable() == 0) return 0;
  const qint64 n = serial_.read(data, max);
  RearmRead();
  return std::max<qint64>(n, 0);
}

qint64 SerialTransport::Write(const char* data, qint64 n) {
  if (!serial_.isOpen()) return -1;
#ifdef Q_OS_UNIX
  const int fd = static_cast<int>(serial_.handle());
  qint64 done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd, data + done, static_cast<size_t>(n - done));
    if (w > 0) {
      done += w;
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      OnError(QSerialPort::WriteError);  // the device went away
      return -1;
    }
  }
  if (done == n) {
    if (writeNotifier_) writeNotifier_->setEnabled(false);
    return done;
  }
  if (!writeNotifier_ || writeNotifier_->socket() != fd) {
    writeNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, [this] {
      writeNotifier_->setEnabled(false);
      emit writable();
    });
  }
  writeNotifier_->setEnabled(true);
  return done;
#else
  serial_.write(data, n);
  serial_.flush();
  return n;
#endif
}

void SerialTransport::DiscardIn() {
  if (!serial_.isOpen()) return;
  serial_.clear(QSerialPort::Input);
  const qint64 left = serial_.bytesAvailable();
  if (left > 0) serial_.skip(left);
  RearmRead();
}

void SerialTransport::DiscardOut() {
  if (writeNotifier_) writeNotifier_->setEnabled(false);
#ifndef Q_OS_UNIX
  // Flushing the driver's output queue on a system where it holds bytes already written would
  // drop the end of a finished answer; where Qt queues the bytes itself, its queue goes.
  if (serial_.isOpen()) serial_.clear(QSerialPort::Output);
#endif
}

void SerialTransport::WaitForInput(int ms) {
  if (!serial_.isOpen() || serial_.bytesAvailable() >= kReadBufferCap) {
    QThread::msleep(static_cast<unsigned long>(std::max(ms, 0)));
    return;
  }
#ifdef Q_OS_UNIX
  // QSerialPort::waitForReadyRead reports each time-out as an error: a translated error text
  // and two errorOccurred signals (the time-out and the clearing), about a thousand times a
  // second while the telegram sender waits. That was most of the waiting simulator's
  // processor time. So the device itself is watched here, and Qt reads only once bytes (or a
  // hang-up, which Qt then reports as a read error) are there.
  pollfd p{static_cast<int>(serial_.handle()), POLLIN, 0};
  if (::poll(&p, 1, std::max(ms, 0)) <= 0) return;
  serial_.waitForReadyRead(0);
#else
  serial_.waitForReadyRead(ms);
#endif
  if (serial_.error() == QSerialPort::TimeoutError) serial_.clearError();
}

std::unique_ptr<Transport> MakeSerialTransport(const QString& device) {
  return std::make_unique<SerialTransport>(device);
}

}  // namespace brixola

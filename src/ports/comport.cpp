// The QSerialPort adapter: port naming, line parameters, the five port operations and the
// recovery from a lost device.
#include "ports/comport.h"

#include "ports/portmap.h"

#include <QSocketNotifier>
#include <QThread>
#include <QtGlobal>
#include <algorithm>
#include <utility>

#include <QFile>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>
#endif

#include "ports/devicestate.h"
#include "ports/netlink.h"

namespace brixola {

ComPort::ComPort(QObject* parent) : QObject(parent) {
  serial_.setReadBufferSize(kReadBufferCap);
  retryTimer_.setInterval(kRetryIntervalMs);
  connect(&serial_, &QSerialPort::errorOccurred, this, &ComPort::OnError);
  connect(&serial_, &QSerialPort::readyRead, this, &ComPort::inputArrived);
  connect(&retryTimer_, &QTimer::timeout, this, &ComPort::Retry);
}

ComPort::~ComPort() = default;

QString ComPort::DeviceForComNr(int n, QString* mapProblem) {
  const QByteArray name = "BRIXOLA_COM" + QByteArray::number(n);
  QString fromEnv = qEnvironmentVariable(name.constData());
  if (!fromEnv.isEmpty()) return fromEnv;
  QString mapped = MappedDevice(n, QString::fromLatin1(kPortMapFile), mapProblem);
  if (!mapped.isEmpty()) return mapped;
#ifdef Q_OS_WIN
  return QStringLiteral("COM%1").arg(n);
#else
  return QStringLiteral("/dev/ttyS%1").arg(n - 1);
#endif
}

bool ComPort::Open(const brixola::TKonfig& konfig, const QString& device) {
  // A deliberate open (start-up, confirmed settings) ends the reconnect attempts of a lost
  // device; it either opens now or reports its failure to the operator.
  retryTimer_.stop();
  lost_ = false;
  lossPending_ = false;
  return ApplyAndOpen(konfig, device);
}

void ComPort::Close() {
  retryTimer_.stop();
  lost_ = false;
  lossPending_ = false;
  CloseSerial();
  net_.reset();
}

void ComPort::CloseSerial() {
  DropPendingOutput();
  writeNotifier_.reset();
  // A network link has ended a lost connection itself; a register that connected since stays.
  if (serial_.isOpen()) serial_.close();
}

bool ComPort::IsOpen() const {
  return (net_ ? net_->IsOpen() : serial_.isOpen()) && !lost_;
}

QString ComPort::Describe(const QString& lineSettings) const {
  if (net_) return net_->Describe(lineSettings);
  return device_ + QLatin1Char(' ') + lineSettings;
}

// A network port: a listening one stays open while no register is connected; the attempt of a
// lost one succeeds once a register (or the device server) is connected again.
bool ComPort::OpenNet(const brixola::TKonfig& konfig, const QString& device) {
  if (serial_.isOpen()) CloseSerial();
  if (net_ && device != device_) {
    CloseSerial();
    net_.reset();
  }
  if (!net_) {
    QString why;
    const std::optional<NetAddress> address = ParseNetAddress(device, &why);
    if (!address) {
      errorText_ = why;
      return false;
    }
    net_ = std::make_unique<NetLink>(*address);
    connect(net_.get(), &NetLink::inputArrived, this, &ComPort::inputArrived);
    connect(
        net_.get(), &NetLink::writable, this,
        [this] {
          if (!pendingOut_.isEmpty()) WritePending();
        },
        Qt::QueuedConnection);
    connect(net_.get(), &NetLink::lost, this, &ComPort::OnNetLost);
    connect(net_.get(), &NetLink::peerArrived, this, &ComPort::OnNetPeer);
    connect(net_.get(), &NetLink::notice, this, &ComPort::Notice);
  }
  const bool opened = lost_ ? net_->Reopen() : net_->Open(konfig);
  if (!opened) {
    errorText_ = net_->ErrorText();
    if (!lost_) net_.reset();
    return false;
  }
  device_ = device;
  konfig_ = konfig;
  return true;
}

void ComPort::OnNetLost() {
  if (!net_ || lost_ || lossPending_) return;
  lossPending_ = true;
  QMetaObject::invokeMethod(this, &ComPort::HandleLoss, Qt::QueuedConnection);
}

void ComPort::OnNetPeer() {
  if (lost_) {
    // Back at once rather than at the next attempt: the register's first poll is not lost.
    QMetaObject::invokeMethod(this, &ComPort::Retry, Qt::QueuedConnection);
  } else if (net_ && net_->Address().kind == NetAddress::Kind::Listen) {
    emit peerChanged();
  }
}

// Qt reports a device locked by another program (another simulator, a terminal program) as
// a permission error; when the device itself may be read and written, it is in use.
bool ComPort::ApplyAndOpen(const brixola::TKonfig& konfig, const QString& device) {
  errorText_.clear();
  auto fail = [this](const QString& why) {
    errorText_ = why;
    CloseSerial();
    net_.reset();
    return false;
  };

  if (device.isEmpty()) return fail(QStringLiteral("Keine Schnittstelle gewählt"));
  if (konfig.Baudrate == 0) return fail(QStringLiteral("Baudrate 0 ist nicht möglich"));
  if (konfig.DatenBits < 5 || konfig.DatenBits > 8) {
    return fail(QStringLiteral("%1 Datenbits sind nicht möglich").arg(konfig.DatenBits));
  }
  if (IsNetworkName(device)) return OpenNet(konfig, device);
  if (net_) {  // from a network port to a device
    CloseSerial();
    net_.reset();
  }

  // Another device: the open port is closed and the new one opened.
  if (serial_.isOpen() && device != device_) CloseSerial();

  switch (konfig.Paritaet) {
    case 0:
      parity_ = QSerialPort::NoParity;
      break;
    case 1:
      parity_ = QSerialPort::OddParity;
      break;
    case 2:
      parity_ = QSerialPort::EvenParity;
      break;
    default:
      break;  // other values keep the previous parity
  }
  switch (konfig.StoppBits) {
    case 0:  // "1"
    case 1:  // "1,5" also gives one stop bit
      stopBits_ = QSerialPort::OneStop;
      break;
    case 2:
      stopBits_ = QSerialPort::TwoStop;
      break;
    default:
      break;  // other values keep the previous setting
  }

  // On a closed port the setters only store the values (open applies them); on an open port
  // they take effect at once. A device that refuses a change in place (a pseudo-terminal
  // refuses 7 data bits on an open port, yet accepts them at open) is closed and opened
  // again with the new parameters.
  auto apply = [&] {
    return serial_.setBaudRate(konfig.Baudrate) &&
           serial_.setDataBits(static_cast<QSerialPort::DataBits>(konfig.DatenBits)) &&
           serial_.setParity(parity_) && serial_.setStopBits(stopBits_) &&
           serial_.setFlowControl(QSerialPort::NoFlowControl);
  };
  bool applied = apply();
  if (!applied && serial_.isOpen()) {
    CloseSerial();
    serial_.clearError();
    applied = apply();
  }
  if (!applied) return fail(serial_.errorString());

  if (!serial_.isOpen()) {
    serial_.setPortName(device);
    bool opened = serial_.open(QIODevice::ReadWrite);
    // Only a device that opened and then refused the settings is reset; a missing device or
    // one in use by another program is left alone.
    if (!opened && serial_.error() != QSerialPort::DeviceNotFoundError &&
        serial_.error() != QSerialPort::PermissionError && ResetLineSettings(device)) {
      serial_.clearError();
      opened = serial_.open(QIODevice::ReadWrite);
    }
    // A device this program may open but that is refused all the same is in use.
    if (!opened && serial_.error() == QSerialPort::PermissionError && MayOpen(device)) {
      return fail(InUseReason(device));
    }
    if (!opened) return fail(serial_.errorString());
  }
  // A pseudo-terminal refuses DTR (UnsupportedOperationError); the port is open all the same.
  serial_.setDataTerminalReady(true);
  serial_.clearError();

  device_ = device;
  konfig_ = konfig;
  return true;
}

void ComPort::OnError(QSerialPort::SerialPortError error) {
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
  // A device that went away makes Qt report this error over and over at full speed: the
  // first one closes the port (queued, outside Qt's own notifier handling) and the rest are
  // ignored until then.
  if (!serial_.isOpen() || lost_ || lossPending_) return;
  lossPending_ = true;
  QMetaObject::invokeMethod(this, &ComPort::HandleLoss, Qt::QueuedConnection);
}

void ComPort::HandleLoss() {
  if (!lossPending_) return;  // a deliberate Open or Close came first
  lossPending_ = false;
  lost_ = true;
  retrying_ = false;
  CloseSerial();
  Notice(QStringLiteral("Schnittstelle %1 getrennt - neuer Versuch jede Sekunde").arg(device_));
  emit stateChanged(PortState::Lost);
  retryTimer_.start();
}

void ComPort::Retry() {
  if (!lost_) {
    retryTimer_.stop();
    return;
  }
  if (!ApplyAndOpen(konfig_, device_)) {  // no log line: try again in a second
    if (!retrying_) {
      retrying_ = true;
      emit stateChanged(PortState::Retrying);
    }
    return;
  }
  retryTimer_.stop();
  lost_ = false;
  PortDiscardIn();
  Notice(QStringLiteral("Schnittstelle %1 wieder geöffnet").arg(device_));
  emit stateChanged(PortState::Open);
}

void ComPort::Notice(const QString& text) {
  if (notice_) notice_(text);
}

void ComPort::WaitForInput(int ms) {
  if (net_) {
    if (!IsOpen() || lossPending_) {
      QThread::msleep(static_cast<unsigned long>(std::max(ms, 0)));
    } else {
      net_->WaitForInput(ms);
    }
    return;
  }
  if (!IsOpen() || lossPending_ || serial_.bytesAvailable() >= kReadBufferCap) {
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

void ComPort::RearmReadNotifier() {
  // Qt stops watching the device once its read buffer is full and only starts again when a
  // read finds the buffer empty. Such a read of an empty buffer returns nothing.
  if (serial_.isOpen() && serial_.bytesAvailable() == 0) {
    char dummy = 0;
    serial_.read(&dummy, 1);
  }
}

uint16_t ComPort::PortInCount() {
  if (!IsOpen()) return 0;
  if (net_) return static_cast<uint16_t>(std::min<qint64>(net_->Available(), 65535));
  return static_cast<uint16_t>(std::min<qint64>(serial_.bytesAvailable(), 65535));
}

uint8_t ComPort::PortReadByte() {
  if (net_ && IsOpen() && net_->Available() > 0) {
    ++bytesTaken_;
    return net_->Take();
  }
  if (!IsOpen() || serial_.bytesAvailable() == 0) return 0;
  char c = 0;
  if (!serial_.getChar(&c)) return 0;
  ++bytesTaken_;
  RearmReadNotifier();
  return static_cast<uint8_t>(c);
}

void ComPort::PortWriteByte(uint8_t b) {
  if (!IsOpen()) return;
  if (pendingOut_.size() >= kWriteBufferCap) {
    // The device takes nothing (a peer that never reads): the byte is dropped, once reported.
    ++bytesDroppedOut_;
    if (!outputStalled_) {
      outputStalled_ = true;
      Notice(QStringLiteral("Schnittstelle %1 nimmt keine Daten an - Ausgabe wird verworfen")
                 .arg(device_));
    }
    return;
  }
  pendingOut_.append(static_cast<char>(b));
  // The bytes of one answer go to the device together: at the end of the tick that wrote
  // them (SendPending), before any discard, or at the event loop's next pass at the latest.
  if (pendingOut_.size() >= kWriteChunk) {
    WritePending();
  } else if (holds_ == 0 && !sendScheduled_) {
    sendScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          sendScheduled_ = false;
          WritePending();
        },
        Qt::QueuedConnection);
  }
}

void ComPort::SendPending() {
  if (IsOpen() && !pendingOut_.isEmpty()) WritePending();
}

void ComPort::ReleaseOutput() {
  if (holds_ > 0) --holds_;
  if (holds_ == 0) SendPending();
}

void ComPort::WritePending() {
  if (net_) {
    // The socket takes what it can queue now; the rest follows when it has sent some. The
    // batch leaves the queue before it is handed on, so that nothing goes out twice.
    while (!pendingOut_.isEmpty()) {
      const QByteArray batch = std::exchange(pendingOut_, QByteArray());
      if (net_->Send(batch.constData(), batch.size()) == 0) {
        pendingOut_.prepend(batch);
        return;
      }
    }
    outputStalled_ = false;
    return;
  }
#ifdef Q_OS_UNIX
  // The device is written directly (QSerialPort opens it non-blocking): a written byte is in
  // the driver before the call returns, so a later discard cannot drop it. What the driver
  // cannot take yet waits in pendingOut_ and is written as soon as the device is writable.
  const int fd = static_cast<int>(serial_.handle());
  while (!pendingOut_.isEmpty()) {
    const ssize_t n = ::write(fd, pendingOut_.constData(), static_cast<size_t>(pendingOut_.size()));
    if (n > 0) {
      pendingOut_.remove(0, static_cast<qsizetype>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      DropPendingOutput();
      OnError(QSerialPort::WriteError);  // the device went away
      return;
    }
  }
  if (pendingOut_.isEmpty()) {
    outputStalled_ = false;
    if (writeNotifier_) writeNotifier_->setEnabled(false);
    return;
  }
  if (!writeNotifier_ || writeNotifier_->socket() != fd) {
    writeNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &ComPort::WritePending);
  }
  writeNotifier_->setEnabled(true);
#else
  serial_.write(pendingOut_);
  pendingOut_.clear();
  serial_.flush();
#endif
}

void ComPort::DropPendingOutput() {
  pendingOut_.clear();
  outputStalled_ = false;
  if (writeNotifier_) writeNotifier_->setEnabled(false);
}

void ComPort::PortDiscardIn() {
  if (!IsOpen()) return;
  if (net_) {
    net_->DiscardIn();
    return;
  }
  serial_.clear(QSerialPort::Input);
  const qint64 left = serial_.bytesAvailable();
  if (left > 0) serial_.skip(left);
  RearmReadNotifier();
}

void ComPort::PortDiscardOut() {
  if (!IsOpen()) return;
  WritePending();  // what was written goes to the device first
  // Then only what the device has not taken is dropped. Flushing the driver's output queue would
  // also drop bytes already written (on a pseudo-terminal: those the peer has not read yet).
  DropPendingOutput();
#ifndef Q_OS_UNIX
  if (!net_) serial_.clear(QSerialPort::Output);
#endif
}

}  // namespace brixola

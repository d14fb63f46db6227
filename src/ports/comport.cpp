// The port above its transport: port naming, line parameters, the five port operations, the
// output queue and the recovery from a lost device.
#include "ports/comport.h"

#include <QThread>
#include <QtGlobal>
#include <algorithm>

#include "ports/portmap.h"

namespace brixola {

ComPort::ComPort(QObject* parent) : QObject(parent) {
  retryTimer_.setInterval(kRetryIntervalMs);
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
  return QStringLiteral("\\\\.\\COM%1").arg(n);  // COM10 and above only so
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
  EndTransport();
}

void ComPort::EndTransport() {
  DropPendingOutput();
  if (transport_) {
    transport_->Close();
    transport_.reset();
  }
}

bool ComPort::IsOpen() const {
  return transport_ && transport_->IsOpen() && !lost_;
}

QString ComPort::Describe(const QString& lineSettings) const {
  if (transport_) return transport_->Describe(lineSettings);
  return device_ + QLatin1Char(' ') + lineSettings;
}

bool ComPort::ApplyAndOpen(const brixola::TKonfig& konfig, const QString& device) {
  errorText_.clear();
  auto fail = [this](const QString& why) {
    errorText_ = why;
    EndTransport();
    return false;
  };

  if (device.isEmpty()) return fail(QStringLiteral("Keine Schnittstelle gewählt"));
  if (konfig.Baudrate == 0) return fail(QStringLiteral("Baudrate 0 ist nicht möglich"));
  if (konfig.DatenBits < 5 || konfig.DatenBits > 8) {
    return fail(QStringLiteral("%1 Datenbits sind nicht möglich").arg(konfig.DatenBits));
  }

  LineSettings line = line_;
  line.baud = konfig.Baudrate;
  line.dataBits = konfig.DatenBits;
  switch (konfig.Paritaet) {
    case 0:
      line.parity = LineSettings::Parity::None;
      break;
    case 1:
      line.parity = LineSettings::Parity::Odd;
      break;
    case 2:
      line.parity = LineSettings::Parity::Even;
      break;
    default:
      break;  // other values keep the previous parity
  }
  switch (konfig.StoppBits) {
    case 0:  // "1"
    case 1:  // "1,5" also gives one stop bit
      line.stopBits = LineSettings::StopBits::One;
      break;
    case 2:
      line.stopBits = LineSettings::StopBits::Two;
      break;
    default:
      break;  // other values keep the previous setting
  }
  line_ = line;

  // Another device: the open port is closed and the new one's transport made.
  if (transport_ && device != device_) EndTransport();
  if (!transport_) {
    QString why;
    transport_ = MakeTransport(device, &why);
    if (!transport_) return fail(why);
    Transport* t = transport_.get();
    connect(t, &Transport::inputArrived, this, &ComPort::inputArrived);
    connect(t, &Transport::writable, this, [this] {
      if (!pendingOut_.isEmpty()) WritePending();
    });
    connect(t, &Transport::lost, this, &ComPort::OnTransportLost);
    connect(t, &Transport::connected, this, &ComPort::OnConnected);
    connect(t, &Transport::notice, this, &ComPort::Notice);
  }
  // A lost port's attempt keeps its transport when it fails: a listening port goes on
  // listening, a connection attempt under way goes on.
  const bool opened = lost_ ? transport_->Reopen(line) : transport_->Open(line);
  if (!opened) {
    errorText_ = transport_->ErrorText();
    DropPendingOutput();
    if (!lost_) {
      transport_->Close();
      transport_.reset();
    }
    return false;
  }
  device_ = device;
  name_ = transport_->Name();
  konfig_ = konfig;
  return true;
}

// A device that went away may be reported over and over at full speed: the first report closes
// the port (queued, outside the transport's own notifier handling) and the rest are ignored
// until then.
void ComPort::OnTransportLost() {
  if (!transport_ || lost_ || lossPending_) return;
  lossPending_ = true;
  QMetaObject::invokeMethod(this, &ComPort::HandleLoss, Qt::QueuedConnection);
}

void ComPort::OnConnected(bool newPeer) {
  if (lost_ || lossPending_) {
    // Back at once rather than at the next attempt: the register's first poll is not lost.
    QMetaObject::invokeMethod(this, &ComPort::Retry, Qt::QueuedConnection);
  } else if (newPeer) {
    emit peerChanged();
  }
}

void ComPort::HandleLoss() {
  if (!lossPending_) return;  // a deliberate Open or Close came first
  lossPending_ = false;
  lost_ = true;
  retrying_ = false;
  DropPendingOutput();
  if (transport_) transport_->DropLost();
  Notice(QStringLiteral("Schnittstelle %1 getrennt - neuer Versuch jede Sekunde").arg(name_));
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
  Notice(QStringLiteral("Schnittstelle %1 wieder geöffnet").arg(name_));
  emit stateChanged(PortState::Open);
}

void ComPort::Notice(const QString& text) {
  if (notice_) notice_(text);
}

void ComPort::WaitForInput(int ms) {
  if (!IsOpen() || lossPending_) {
    QThread::msleep(static_cast<unsigned long>(std::max(ms, 0)));
    return;
  }
  transport_->WaitForInput(ms);
}

uint16_t ComPort::PortInCount() {
  if (!IsOpen()) return 0;
  return static_cast<uint16_t>(std::min<qint64>(transport_->Available(), 65535));
}

uint8_t ComPort::PortReadByte() {
  if (!IsOpen()) return 0;
  char c = 0;
  if (transport_->Read(&c, 1) != 1) return 0;
  ++bytesTaken_;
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
                 .arg(name_));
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

// The transport takes what it can now; the rest waits for its writable(). A byte leaves the
// queue once the transport took it, so that nothing goes out twice.
void ComPort::WritePending() {
  if (!transport_) return;
  if (pendingOut_.isEmpty()) {
    outputStalled_ = false;
    return;
  }
  const qint64 taken = transport_->Write(pendingOut_.constData(), pendingOut_.size());
  if (taken < 0) {  // the device went away (lost() follows)
    DropPendingOutput();
    return;
  }
  pendingOut_.remove(0, static_cast<qsizetype>(taken));
  if (pendingOut_.isEmpty()) outputStalled_ = false;
}

void ComPort::DropPendingOutput() {
  pendingOut_.clear();
  outputStalled_ = false;
}

void ComPort::PortDiscardIn() {
  if (!IsOpen()) return;
  transport_->DiscardIn();
}

void ComPort::PortDiscardOut() {
  if (!IsOpen()) return;
  WritePending();  // what was written goes to the device first
  // Then only what the device has not taken is dropped. Flushing the driver's output queue would
  // also drop bytes already written (on a pseudo-terminal: those the peer has not read yet).
  DropPendingOutput();
  transport_->DiscardOut();
}

}  // namespace brixola

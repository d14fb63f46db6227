// A serial device through QSerialPort: a real RS-232 port, a USB adapter, a pseudo-terminal.
//
// How it keeps the transport contract (transport.h):
// - Received bytes wait in Qt's read buffer, capped at kReadBufferCap; Qt stops reading the
//   device while it is full, and starts again at a read that finds it empty (RearmRead).
// - Write goes to the device driver directly (QSerialPort opens it non-blocking): a byte is in
//   the driver before the call returns, so a later discard cannot drop it. When the driver
//   takes fewer, a write notifier reports writable() once it has room. Where the device cannot
//   be written directly, Qt's own queue takes everything at once.
// - Read, write and resource errors are a lost device (an unplugged USB adapter, a closed
//   pseudo-terminal peer). Qt reports them over and over at full speed: each is passed on as
//   lost() while the device is open, and ComPort acts on the first.
// - DiscardOut drops nothing the driver has taken on a system where the driver's queue holds
//   bytes already written (on a pseudo-terminal: those the peer has not read yet).
#pragma once

#include <QSerialPort>
#include <memory>

#include "ports/transport.h"

class QSocketNotifier;

namespace brixola {

class SerialTransport : public Transport {
  Q_OBJECT

 public:
  explicit SerialTransport(const QString& device, QObject* parent = nullptr);
  ~SerialTransport() override;

  bool Open(const LineSettings& line) override;
  // Opens the device again; what it held from before is dropped.
  bool Reopen(const LineSettings& line) override;
  void Close() override;
  void DropLost() override { Close(); }
  bool IsOpen() const override { return serial_.isOpen(); }
  QString ErrorText() const override { return errorText_; }
  QString Name() const override { return device_; }
  QString Describe(const QString& lineSettings) const override;

  qint64 Available() override;
  qint64 Read(char* data, qint64 max) override;
  qint64 Write(const char* data, qint64 n) override;
  void DiscardIn() override;
  void DiscardOut() override;
  void WaitForInput(int ms) override;

  // The serial parameters as the device holds them (for checks).
  const QSerialPort& Serial() const { return serial_; }

 private:
  void OnError(QSerialPort::SerialPortError error);
  void RearmRead();

  QString device_;
  QString errorText_;
  QSerialPort serial_;
  std::unique_ptr<QSocketNotifier> writeNotifier_;
};

}  // namespace brixola

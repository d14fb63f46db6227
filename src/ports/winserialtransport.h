// A serial device on Windows through the Win32 API: a COM port (\\.\COMn), a USB adapter, one
// end of a virtual pair (com0com), or under Wine a pseudo-terminal mapped to a COM name.
//
// How it keeps the transport contract (transport.h):
// - The device is opened for overlapped input and output. One read is always outstanding; it
//   returns as soon as any byte has come (the device's read time-outs say so), and its event is
//   watched by the event loop (QWinEventNotifier). Received bytes wait in our own buffer,
//   capped at kReadBufferCap: while it is full no read is outstanding, so the driver's buffer
//   and the line's flow control hold the rest; a Read that makes room starts the next read.
// - Write hands the bytes to the driver in one overlapped write; while it is outstanding a
//   further Write takes nothing (returns 0) and writable() follows its completion. A byte handed
//   over is never taken back: DiscardOut drops nothing (the driver sends what it holds).
// - A failed read or write (an unplugged adapter, a closed peer) is a lost device, reported
//   once with lost().
// - The line settings go into the device control block (DCB): rate, data bits, parity, stop
//   bits, no flow control, DTR and RTS on. A device that refuses a setting fails the open.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <memory>

#include "ports/transport.h"

class QWinEventNotifier;

namespace brixola {

class WinSerialTransport : public Transport {
  Q_OBJECT

 public:
  explicit WinSerialTransport(const QString& device, QObject* parent = nullptr);
  ~WinSerialTransport() override;

  // The name CreateFile opens: "COM12" and "com3" become "\\.\COM12" and "\\.\com3" (only
  // COM1 to COM9 are known without the prefix); any other name is used as it is.
  static QString Win32DeviceName(const QString& device);

  bool Open(const LineSettings& line) override;
  bool Reopen(const LineSettings& line) override { return Open(line); }
  void Close() override;
  void DropLost() override { Close(); }
  bool IsOpen() const override;
  QString ErrorText() const override { return errorText_; }
  QString Name() const override { return device_; }
  QString Describe(const QString& lineSettings) const override;

  qint64 Available() override;
  qint64 Read(char* data, qint64 max) override;
  qint64 Write(const char* data, qint64 n) override;
  void DiscardIn() override;
  void DiscardOut() override {}
  void WaitForInput(int ms) override;

 private:
  struct Device;  // the Win32 handle and its overlapped operations

  bool ApplySettings(const LineSettings& line);
  bool Pull();
  void FinishWrite();
  void Fail();

  QString device_;
  QString errorText_;
  std::unique_ptr<Device> d_;
  QByteArray in_;
  qsizetype inPos_ = 0;
  bool lostReported_ = false;
  QTimer readPoll_;  // asks the driver for received bytes while the port is open
  std::unique_ptr<QWinEventNotifier> writeNotifier_;
};

}  // namespace brixola

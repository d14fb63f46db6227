// The transport under ComPort: what carries the register's bytes (a serial device, a TCP
// connection, a device server speaking RFC 2217). ComPort makes one from the port name when the
// port is made (MakeTransport) and keeps everything above the bytes itself: the output queue and
// its cap, the batches of a tick, the reconnect attempts of a lost port and its notices.
//
// Contract (each transport's header says how it keeps it):
// - Open(line): a deliberate open, with the line settings; a transport already open takes the
//   new settings in place (or closes and opens again when the device refuses them there).
//   False with ErrorText() set (in German, for the operator) when it cannot open.
// - Reopen(line): an attempt of a lost transport to come back (ComPort calls it once a second
//   after lost()). True when bytes can flow again; false quietly otherwise. Bytes held from
//   before the loss are dropped; a new peer's first bytes are kept. A transport may start an
//   attempt in the background and report its success with connected().
// - Close(): ends everything (a listening port stops listening). Safe to call twice.
// - DropLost(): after lost(), ends what is left of the broken connection; a transport that
//   waits for its peer (a listening port) goes on waiting.
// - IsOpen(): bytes can be written (a listening port counts as open while it waits).
// - Available(): received bytes waiting in the transport, at most kReadBufferCap: a transport
//   never holds more, and stops reading its device while full, so that a flooding peer meets
//   the device's own flow control instead of growing memory. Read(data, max) removes and
//   returns up to max of them, oldest first.
// - Write(data, n): hands bytes to the device; returns how many it took now (0 to n; 0 without
//   room), or -1 when the device failed (lost() follows). When it took fewer than n it emits
//   writable() once it can take more. Whatever it holds itself is bounded by kWriteQueueCap.
// - DiscardIn(): drops every received byte, including those the device still holds.
// - DiscardOut(): drops what the device has not sent where the device can tell them apart; a
//   byte Write took is never taken back where that would lose bytes of a finished answer.
// - WaitForInput(ms): waits up to ms for received bytes; sleeps when there is nothing to wait
//   on (no peer, a full buffer). Never busy-loops.
// Signals: inputArrived() new bytes wait; writable() room after a short Write; lost() the
// device or peer went away (reported once per loss, never after Close); connected(newPeer) a
// connection stands (a background reopen succeeded, or, with newPeer, a register connected to
// a listening port); notice(text) a one-line report for the log.
//
// The interface is Qt's and platform-neutral: a transport watches its device with whatever its
// platform offers (QSocketNotifier, QWinEventNotifier) behind it.
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>
#include <memory>

namespace brixola {

// The line settings as a transport applies them (ComPort resolves the settings record's
// selectors into these).
struct LineSettings {
  enum class Parity { None, Odd, Even };
  enum class StopBits { One, Two };
  qint32 baud = 9600;
  int dataBits = 8;  // 5 to 8
  Parity parity = Parity::None;
  StopBits stopBits = StopBits::One;
  bool operator==(const LineSettings&) const = default;
};

class Transport : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kReadBufferCap = 64 * 1024;
  static constexpr qint64 kWriteQueueCap = 64 * 1024;

  using QObject::QObject;
  ~Transport() override = default;

  virtual bool Open(const LineSettings& line) = 0;
  virtual bool Reopen(const LineSettings& line) = 0;
  virtual void Close() = 0;
  virtual void DropLost() = 0;
  virtual bool IsOpen() const = 0;
  virtual QString ErrorText() const = 0;
  // The port's one name in the log: the device, or a network port's full address
  // ("tcp-listen:127.0.0.1:4001" for "tcp-listen:4001").
  virtual QString Name() const = 0;
  // The port as the log and the status line name it: "/dev/ttyUSB0 9600 7O1",
  // "tcp-listen:127.0.0.1:4001 verbunden mit 127.0.0.1:53122".
  virtual QString Describe(const QString& lineSettings) const = 0;

  virtual qint64 Available() = 0;
  virtual qint64 Read(char* data, qint64 max) = 0;
  virtual qint64 Write(const char* data, qint64 n) = 0;
  virtual void DiscardIn() = 0;
  virtual void DiscardOut() = 0;
  virtual void WaitForInput(int ms) = 0;

 signals:
  void inputArrived();
  void writable();
  void lost();
  void connected(bool newPeer);
  void notice(const QString& text);
};

// The transport a port name asks for: a network name (tcp-listen:, tcp:, rfc2217:, see
// nettransport.h) gives a NetTransport, any other name a serial device. Nothing, with `why`
// set, when a network name does not parse.
std::unique_ptr<Transport> MakeTransport(const QString& name, QString* why);

// The serial device transport of this platform: QSerialPort (serialtransport.cpp) or the
// Win32 API on Windows (winserialtransport.cpp).
std::unique_ptr<Transport> MakeSerialTransport(const QString& device);

}  // namespace brixola

// The one serial port of the simulator: the five port operations of brixola::Port over a
// transport (transport.h) made from the port name when the port is opened: a serial device
// (serialtransport.h), or for a network port name (tcp-listen:, tcp:, rfc2217:, see
// nettransport.h) a TCP connection. Above the transport: the COMn naming, resolving the line
// parameters of the settings record, the output queue, and the recovery from a lost device
// (an unplugged USB adapter, a closed pseudo-terminal peer, a register that disconnects).
//
// Contract of the port operations (what the poll tick and SendRaw rely on):
// - PortInCount: bytes waiting in the transport, capped at 65535; 0 when the port is not
//   open or was lost. The transport is filled by the event loop (or by WaitForInput), and it
//   holds at most kReadBufferCap bytes so a flooding peer cannot grow memory.
// - PortReadByte: removes and returns the oldest waiting byte; 0 and no change when nothing
//   is waiting.
// - PortWriteByte: queues the byte; the queue goes to the device driver in the order written
//   at SendPending (the end of each tick), before any discard, once kWriteChunk bytes wait,
//   or at the event loop's next pass at the latest (while a batch is held, see HoldOutput, at
//   its release instead). What the driver cannot take yet (a peer that does not read) waits in
//   a queue of at most kWriteBufferCap bytes and leaves as soon as the device is writable.
//   Beyond the cap bytes are dropped (reported once). Dropped when the port is not open.
// - PortDiscardIn: drops Qt's read buffer and the bytes the driver still holds.
// - PortDiscardOut: drops the bytes the driver has not taken; a byte already written is
//   never taken back.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

#include "events/event.h"
#include "ports/transport.h"
#include "seriallink/port.h"
#include "settings/globdef.h"

namespace brixola {

class ComPort : public QObject, public brixola::Port {
  Q_OBJECT

 public:
  static constexpr qint64 kReadBufferCap = Transport::kReadBufferCap;
  static constexpr qsizetype kWriteBufferCap = 64 * 1024;
  static constexpr qsizetype kWriteChunk = 256;  // written at once when this much is pending
  static constexpr int kRetryIntervalMs = 1000;

  explicit ComPort(QObject* parent = nullptr);
  ~ComPort() override;

  // The device of port number n (n >= 1): the environment variable BRIXOLA_COM<n> when it
  // names one, else the port map of the working directory (portmap.h) when it names one, else
  // \\.\COM<n> on Windows (the name every port number opens by) and /dev/ttyS<n-1> elsewhere.
  // A port map that exists but cannot be read sets `mapProblem` (why), when given.
  static QString DeviceForComNr(int n, QString* mapProblem = nullptr);

  // Opens `device` with the line parameters of `konfig`: Baudrate, DatenBits, Paritaet
  // (0 none, 1 odd, 2 even, other values keep the parity of the previous open, none at
  // first), StoppBits (0 and 1 give one stop bit, 2 two, other values keep the previous
  // setting), no flow control, DTR asserted (a device that cannot set DTR, such as a
  // pseudo-terminal, still counts as open). An open port of the same device takes the new
  // parameters at once; another device closes it first (its transport goes, the new name's
  // comes). On failure the port is closed and ErrorText() says why. Stops any reconnect
  // attempts of a lost port.
  bool Open(const brixola::TKonfig& konfig, const QString& device);
  void Close();

  bool IsOpen() const;
  QString Device() const { return device_; }
  // The port as the log names it, the same in every line: the device, or a network port's full
  // address ("tcp-listen:127.0.0.1:4001" for "tcp-listen:4001"). That of the last open.
  QString Name() const { return name_; }
  // The device and `lineSettings` ("/dev/ttyUSB0 9600 7O1"); a network port names its address
  // and its peer instead ("tcp-listen:127.0.0.1:4001 verbunden mit 127.0.0.1:53122").
  QString Describe(const QString& lineSettings) const;
  // The transport while the port is open or lost (nullptr otherwise).
  const Transport* TransportInUse() const { return transport_.get(); }
  QString ErrorText() const { return errorText_; }
  // Every byte PortReadByte has handed out since construction.
  quint64 BytesTaken() const { return bytesTaken_; }
  // Bytes written but not yet taken by the driver, and bytes dropped beyond the cap.
  qsizetype BytesPendingOut() const { return pendingOut_.size(); }
  quint64 BytesDroppedOut() const { return bytesDroppedOut_; }

  // Waits up to `ms` milliseconds for received bytes and moves them into Qt's read buffer;
  // sleeps instead when the port is closed or its read buffer is full. Never busy-loops.
  void WaitForInput(int ms);

  // Receives the one-line reports of a lost and a recovered device ("Schnittstelle ...
  // getrennt - neuer Versuch jede Sekunde", "Schnittstelle ... wieder geöffnet").
  void SetNoticeHandler(std::function<void(const QString&)> handler) {
    notice_ = std::move(handler);
  }
  // Tests shorten the reconnect interval.
  void SetRetryInterval(int ms) { retryTimer_.setInterval(ms); }
  bool IsLost() const { return lost_; }

  // Hands every byte written so far to the device driver now.
  void SendPending();

  // While a batch is held (the simulator holds one for each tick), written bytes wait for the
  // holder's SendPending instead of a pass of the event loop: an answer then costs one write
  // and no wake-up of the loop. Batches nest; the last release hands the bytes on.
  void HoldOutput() { ++holds_; }
  void ReleaseOutput();

  // brixola::Port
  uint16_t PortInCount() override;
  uint8_t PortReadByte() override;
  void PortWriteByte(uint8_t b) override;
  void PortDiscardIn() override;
  void PortDiscardOut() override;

 signals:
  // New received bytes are waiting in Qt's read buffer (the port's readyRead).
  void inputArrived();
  // A register connected to a listening network port (not after a loss: that is a reopen).
  void peerChanged();
  // The device went away (Lost), its first reopen attempt failed (Retrying: one more each
  // second), or it is back (Open). A deliberate open reports itself through its result.
  void stateChanged(brixola::PortState state);

 private:
  bool ApplyAndOpen(const brixola::TKonfig& konfig, const QString& device);
  void OnTransportLost();
  void OnConnected(bool newPeer);
  void HandleLoss();
  void Retry();
  void Notice(const QString& text);
  void WritePending();
  void DropPendingOutput();
  void EndTransport();  // drops pending output, then closes and drops the transport

  std::unique_ptr<Transport> transport_;  // made from device_'s name
  QTimer retryTimer_;
  bool retrying_ = false;  // a reopen attempt of this loss has failed
  QString device_;
  QString name_;
  QString errorText_;
  brixola::TKonfig konfig_{};  // the parameters of the last successful open
  LineSettings line_{};        // the parity and stop bits of the last open (kept by odd selectors)
  bool lost_ = false;          // a read, write or resource error closed the port
  bool lossPending_ = false;   // the close after the first such error is queued
  quint64 bytesTaken_ = 0;
  QByteArray pendingOut_;       // written, not yet taken by the driver
  bool outputStalled_ = false;  // the cap was reached; reported once until the queue drains
  bool sendScheduled_ = false;  // a pass of the event loop will write the queue
  int holds_ = 0;               // batches held (HoldOutput)
  quint64 bytesDroppedOut_ = 0;
  std::function<void(const QString&)> notice_;
};

}  // namespace brixola

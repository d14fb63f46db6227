// The network ports: the register's bytes over TCP instead of a serial device. The port names
//   tcp-listen:PORT, tcp-listen:HOST:PORT  the simulator listens (on 127.0.0.1 unless a host is
//                                          named) and serves one register connection at a time
//   tcp:HOST:PORT                          the simulator connects to a device server (raw TCP)
//   rfc2217:HOST:PORT                      as tcp:, speaking Telnet with the COM port option,
//                                          which sets the server's line from the settings
// IPv6 hosts are written in brackets ("tcp:[::1]:4001").
//
// ComPort uses a NetLink in place of its QSerialPort when it is given such a name; the core
// never knows the difference. The link keeps the received data bytes (Telnet commands taken
// out) in a buffer of at most kReadBufferCap bytes: when it is full the link stops reading the
// socket, so that a flooding peer meets TCP's own flow control instead of growing memory.
// Written bytes go to the socket at once; what the socket has not sent yet is bounded by
// kSocketQueueCap, beyond which Send takes nothing until the socket has drained.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "ports/telnet.h"
#include "settings/globdef.h"

class QTcpServer;
class QTcpSocket;

namespace brixola {

struct NetAddress {
  enum class Kind { Listen, Connect, Rfc2217 };
  Kind kind = Kind::Connect;
  QString host;  // without brackets
  quint16 port = 0;

  // "tcp-listen:127.0.0.1:4001": the name with the host filled in.
  QString Name() const;
};

// True for a name of the three network kinds (by its prefix), whether or not it parses.
bool IsNetworkName(const QString& name);

// The address of a network port name; nothing with `why` set when it does not parse.
std::optional<NetAddress> ParseNetAddress(const QString& name, QString* why = nullptr);

class NetLink : public QObject {
  Q_OBJECT

 public:
  static constexpr qsizetype kReadBufferCap = 64 * 1024;
  static constexpr qint64 kSocketQueueCap = 64 * 1024;
  static constexpr int kConnectTimeoutMs = 3000;

  explicit NetLink(const NetAddress& address, QObject* parent = nullptr);
  ~NetLink() override;

  const NetAddress& Address() const { return address_; }
  QString ErrorText() const { return errorText_; }

  // A deliberate open: listens (a peer may come later), or connects and waits up to
  // kConnectTimeoutMs for the connection. An open link takes `konfig`'s line settings at once
  // (rfc2217). False with ErrorText set when it cannot listen or connect.
  bool Open(const brixola::TKonfig& konfig);
  // The attempt of a lost port to come back: true when a peer is connected. A connecting link
  // starts a new connection in the background when none is under way (peerArrived tells when
  // it stands); a listening link just waits for the next register.
  bool Reopen();
  // Ends the connection of the present peer (a listening link goes on listening).
  void DropPeer();

  // Listening, or connected.
  bool IsOpen() const;
  bool HasPeer() const;
  // "tcp-listen:127.0.0.1:4001 verbunden mit 127.0.0.1:53122" (plus the line settings for
  // rfc2217), "tcp-listen:127.0.0.1:4001 wartet auf Verbindung".
  QString Describe(const QString& lineSettings) const;

  // The received data bytes.
  qsizetype Available();
  uint8_t Take();  // the oldest; 0 when none
  void DiscardIn();
  // Hands up to `n` bytes to the socket; returns how many it took (all or none, 0 without a
  // peer or while the socket's queue is full).
  qsizetype Send(const char* bytes, qsizetype n);
  // Waits up to `ms` for received bytes (sleeps when there is no peer or the buffer is full).
  void WaitForInput(int ms);

 signals:
  void inputArrived();
  void writable();     // the socket has sent some of its queue
  void peerArrived();  // a register connected, or the connection to the server stands
  void lost();         // the peer went away
  void notice(const QString& text);

 private:
  void OnNewConnection();
  void Adopt(QTcpSocket* socket);
  void OnConnected();
  void OnDisconnected();
  void Pull();
  void SendTelnet(const std::string& bytes);
  void ReportTelnet();
  bool StartConnect();

  NetAddress address_;
  QString errorText_;
  brixola::TKonfig konfig_{};
  std::unique_ptr<QTcpServer> server_;
  QTcpSocket* socket_ = nullptr;  // the peer's connection, owned by this object
  bool connected_ = false;        // socket_ is connected
  QByteArray in_;                 // received data bytes, from inPos_ on
  qsizetype inPos_ = 0;
  std::unique_ptr<net::TelnetSession> telnet_;
};

}  // namespace brixola

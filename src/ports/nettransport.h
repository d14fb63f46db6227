// The network ports: the register's bytes over TCP instead of a serial device. The port names
//   tcp-listen:PORT, tcp-listen:HOST:PORT  the simulator listens (on 127.0.0.1 unless a host is
//                                          named) and serves one register connection at a time:
//                                          a new connection is refused while the present one
//                                          has sent something within kSilentLimitMs, and takes
//                                          its place when it has not (both logged)
//   tcp:HOST:PORT                          the simulator connects to a device server (raw TCP)
//   rfc2217:HOST:PORT                      as tcp:, speaking Telnet with the COM port option,
//                                          which sets the server's line from the settings
// IPv6 hosts are written in brackets ("tcp:[::1]:4001").
//
// ComPort makes a NetTransport for such a name (transport.h); the core never knows the
// difference. How it keeps the transport contract:
// - The received data bytes (Telnet commands taken out) wait in a buffer of at most
//   kReadBufferCap bytes: when it is full the transport stops reading the socket, so that a
//   flooding peer meets TCP's own flow control instead of growing memory.
// - Written bytes go to the socket at once; what the socket has not sent yet is bounded by
//   kSocketQueueCap, beyond which Write takes nothing until the socket has drained. Without a
//   peer (a listening port that waits) written bytes are dropped: no register takes them.
// - Telnet answers (rfc2217) are bounded too: a server that floods negotiations (telnet.h) or
//   asks while it reads nothing is logged and disconnected, a lost connection like any other.
// - A register that disconnects, or a device server whose connection breaks, is lost(); a
//   listening port goes on listening, a connecting one connects again at Reopen.
// - DiscardOut drops nothing: what the socket took is on its way.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "ports/telnet.h"
#include "ports/transport.h"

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

class NetTransport : public Transport {
  Q_OBJECT

 public:
  static constexpr qint64 kSocketQueueCap = kWriteQueueCap;
  // Room for Telnet answers beyond a full queue of data (the few a session draws).
  static constexpr qint64 kTelnetReserve = 4 * 1024;
  static constexpr int kConnectTimeoutMs = 3000;
  // A register polls all the time; one silent this long has gone (see OnNewConnection).
  static constexpr int kSilentLimitMs = 10000;
  // TCP keepalive on every connection: first probe after this many silent seconds, then one
  // every kKeepAliveIntervalS; the connection breaks after kKeepAliveProbes unanswered ones.
  static constexpr int kKeepAliveIdleS = 10;
  static constexpr int kKeepAliveIntervalS = 5;
  static constexpr int kKeepAliveProbes = 3;

  explicit NetTransport(const NetAddress& address, QObject* parent = nullptr);
  ~NetTransport() override;

  const NetAddress& Address() const { return address_; }
  QString ErrorText() const override { return errorText_; }
  QString Name() const override { return address_.Name(); }

  // A deliberate open: listens (a peer may come later), or connects and waits up to
  // kConnectTimeoutMs for the connection. An open transport takes `line` at once (rfc2217).
  // False with ErrorText set when it cannot listen or connect.
  bool Open(const LineSettings& line) override;
  // The attempt of a lost port to come back: true when a peer is connected. A connecting
  // transport starts a new connection in the background when none is under way (connected()
  // tells when it stands); a listening one just waits for the next register.
  bool Reopen(const LineSettings& line) override;
  // Ends the connection and stops listening.
  void Close() override;
  // The broken connection has ended already (a listening port goes on listening).
  void DropLost() override {}
  // Ends the connection of the present peer (a listening port goes on listening).
  void DropPeer();
  // Tests shorten the silent limit.
  void SetSilentLimit(int ms) { silentLimitMs_ = ms; }

  // Listening, or connected.
  bool IsOpen() const override;
  bool HasPeer() const;
  // "tcp-listen:127.0.0.1:4001 verbunden mit 127.0.0.1:53122" (plus the line settings for
  // rfc2217), "tcp-listen:127.0.0.1:4001 wartet auf Verbindung".
  QString Describe(const QString& lineSettings) const override;

  qint64 Available() override;
  qint64 Read(char* data, qint64 max) override;
  // All or none: 0 while the socket's queue is full; n (dropped) without a peer.
  qint64 Write(const char* data, qint64 n) override;
  void DiscardIn() override;
  void DiscardOut() override {}
  void WaitForInput(int ms) override;

 private:
  void OnNewConnection();
  bool PeerHasEnded();
  void Adopt(QTcpSocket* socket);
  void OnConnected();
  void OnDisconnected();
  void Pull();
  void SendTelnet(const std::string& bytes);
  void DropFlooding(const QString& why);
  void ReportTelnet();
  bool StartConnect();

  NetAddress address_;
  QString errorText_;
  LineSettings line_{};
  std::unique_ptr<QTcpServer> server_;
  QTcpSocket* socket_ = nullptr;  // the peer's connection, owned by this object
  bool connected_ = false;        // socket_ is connected
  QByteArray in_;                 // received data bytes, from inPos_ on
  qsizetype inPos_ = 0;
  std::unique_ptr<net::TelnetSession> telnet_;
  QElapsedTimer lastHeard_;  // since the peer's last byte (or its connecting)
  int silentLimitMs_ = kSilentLimitMs;
};

}  // namespace brixola

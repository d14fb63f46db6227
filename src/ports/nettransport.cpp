// The network transports: listening for the register, connecting to a device server, Telnet
// with the COM port option.
#include "ports/nettransport.h"

#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif
#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace brixola {

namespace {

constexpr char kListen[] = "tcp-listen:";
constexpr char kConnect[] = "tcp:";
constexpr char kRfc2217[] = "rfc2217:";

QString HostText(const QString& host) {
  return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

QString PeerText(const QTcpSocket& s) {
  QHostAddress a = s.peerAddress();
  bool isV4 = false;
  const quint32 v4 = a.toIPv4Address(&isV4);
  if (isV4) a = QHostAddress(v4);  // an IPv4 peer of a dual-stack socket
  return HostText(a.toString()) + QLatin1Char(':') + QString::number(s.peerPort());
}

// The address to listen on: a literal address, "localhost", or the first address of a name.
QHostAddress ListenAddress(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
    return QHostAddress(QHostAddress::LocalHost);
  }
  QHostAddress a(host);
  if (!a.isNull()) return a;
  const QList<QHostAddress> found = QHostInfo::fromName(host).addresses();
  return found.isEmpty() ? QHostAddress() : found.front();
}

QString ParityName(uint32_t code) {
  switch (code) {
    case 1:
      return QStringLiteral("keine");
    case 2:
      return QStringLiteral("ungerade");
    case 3:
      return QStringLiteral("gerade");
    case 4:
      return QStringLiteral("Mark");
    case 5:
      return QStringLiteral("Space");
    default:
      return QString::number(code);
  }
}

QString StopName(uint32_t code) {
  return code == 3 ? QStringLiteral("1,5") : QString::number(code);
}

net::ComLine ComLineOf(const LineSettings& line) {
  net::ComLine l;
  l.baud = static_cast<uint32_t>(line.baud);
  l.dataSize = static_cast<uint8_t>(line.dataBits);
  l.parity = line.parity == LineSettings::Parity::Odd    ? 2
             : line.parity == LineSettings::Parity::Even ? 3
                                                         : 1;
  l.stopSize = line.stopBits == LineSettings::StopBits::Two ? 2 : 1;
  return l;
}

// TCP keepalive with short intervals: a peer that vanished without closing (a register whose
// machine lost power, a device server unplugged) is found in about kKeepAliveIdleS +
// kKeepAliveProbes * kKeepAliveIntervalS seconds, even while nothing is sent.
void KeepAlive(QTcpSocket& s) {
  s.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
#ifdef Q_OS_LINUX
  const int fd = static_cast<int>(s.socketDescriptor());
  const int idle = NetTransport::kKeepAliveIdleS;
  const int interval = NetTransport::kKeepAliveIntervalS;
  const int probes = NetTransport::kKeepAliveProbes;
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
#endif
}

}  // namespace

QString NetAddress::Name() const {
  const char* prefix = kind == Kind::Listen ? kListen : kind == Kind::Connect ? kConnect : kRfc2217;
  return QLatin1String(prefix) + HostText(host) + QLatin1Char(':') + QString::number(port);
}

bool IsNetworkName(const QString& name) {
  return name.startsWith(QLatin1String(kListen)) || name.startsWith(QLatin1String(kConnect)) ||
         name.startsWith(QLatin1String(kRfc2217));
}

std::optional<NetAddress> ParseNetAddress(const QString& name, QString* why) {
  auto fail = [why](const QString& text) -> std::optional<NetAddress> {
    if (why != nullptr) *why = text;
    return std::nullopt;
  };
  NetAddress a;
  QString rest;
  if (name.startsWith(QLatin1String(kListen))) {
    a.kind = NetAddress::Kind::Listen;
    rest = name.mid(int(sizeof kListen) - 1);
  } else if (name.startsWith(QLatin1String(kConnect))) {
    a.kind = NetAddress::Kind::Connect;
    rest = name.mid(int(sizeof kConnect) - 1);
  } else if (name.startsWith(QLatin1String(kRfc2217))) {
    a.kind = NetAddress::Kind::Rfc2217;
    rest = name.mid(int(sizeof kRfc2217) - 1);
  } else {
    return fail(QStringLiteral("keine Netzwerkadresse"));
  }

  QString portText;
  if (rest.startsWith(QLatin1Char('['))) {  // [IPv6]:PORT
    const qsizetype close = rest.indexOf(QLatin1String("]:"));
    if (close < 0) return fail(QStringLiteral("Adresse ohne Port (HOST:PORT)"));
    a.host = rest.mid(1, close - 1);
    portText = rest.mid(close + 2);
  } else {
    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
      a.host = rest.left(colon);
      portText = rest.mid(colon + 1);
    } else {
      portText = rest;
    }
    if (a.host.contains(QLatin1Char(':'))) {
      return fail(QStringLiteral("IPv6-Adressen in eckigen Klammern: [%1]").arg(a.host));
    }
  }
  if (a.host.isEmpty()) {
    if (a.kind != NetAddress::Kind::Listen)
      return fail(QStringLiteral("Adresse ohne Host (HOST:PORT)"));
    a.host = QStringLiteral("127.0.0.1");  // loopback unless a host is named
  }
  if (a.host.contains(QLatin1Char(':')) && QHostAddress(a.host).isNull()) {
    return fail(QStringLiteral("ungültiger Host %1").arg(a.host));
  }
  bool ok = false;
  const uint port = portText.toUInt(&ok);
  if (!ok || port == 0 || port > 65535)
    return fail(QStringLiteral("ungültiger Port %1").arg(portText));
  a.port = static_cast<quint16>(port);
  return a;
}

NetTransport::NetTransport(const NetAddress& address, QObject* parent)
    : Transport(parent), address_(address) {}

NetTransport::~NetTransport() {
  DropPeer();
}

void NetTransport::Close() {
  DropPeer();
  server_.reset();
}

bool NetTransport::Open(const LineSettings& line) {
  line_ = line;
  errorText_.clear();
  if (address_.kind == NetAddress::Kind::Listen) {
    if (server_) return true;
    const QHostAddress host = ListenAddress(address_.host);
    if (host.isNull()) {
      errorText_ = QStringLiteral("Host %1 nicht gefunden").arg(address_.host);
      return false;
    }
    server_ = std::make_unique<QTcpServer>();
    server_->setMaxPendingConnections(4);
    connect(server_.get(), &QTcpServer::newConnection, this, &NetTransport::OnNewConnection);
    if (!server_->listen(host, address_.port)) {
      errorText_ = server_->errorString();
      server_.reset();
      return false;
    }
    if (host == QHostAddress(QHostAddress::AnyIPv4) ||
        host == QHostAddress(QHostAddress::AnyIPv6)) {
      emit notice(QStringLiteral("Warnung: Schnittstelle %1 ist von jedem Rechner im Netz "
                                 "erreichbar, ohne Anmeldung - jeder, der sie erreicht, ist die "
                                 "Kasse")
                      .arg(address_.Name()));
    }
    return true;
  }
  if (connected_) {
    if (telnet_) {
      SendTelnet(telnet_->SetLine(ComLineOf(line)));
    }
    return true;
  }
  DropPeer();  // an attempt under way starts afresh
  StartConnect();
  QTcpSocket* s = socket_;
  if (s->waitForConnected(kConnectTimeoutMs) && socket_ == s) {
    if (!connected_) OnConnected();  // normally done by the connected signal inside the wait
    return true;
  }
  if (errorText_.isEmpty())
    errorText_ = QStringLiteral("keine Verbindung nach %1 ms").arg(kConnectTimeoutMs);
  DropPeer();
  return false;
}

bool NetTransport::Reopen(const LineSettings& line) {
  line_ = line;
  if (connected_) {
    // A device server may hold bytes from before the break; a register that connected to a
    // listening port sends only new ones (its first poll among them).
    if (address_.kind != NetAddress::Kind::Listen) DiscardIn();
    return true;
  }
  if (address_.kind != NetAddress::Kind::Listen && socket_ == nullptr) StartConnect();
  return false;
}

bool NetTransport::StartConnect() {
  socket_ = new QTcpSocket(this);
  socket_->setReadBufferSize(kReadBufferCap);
  connect(socket_, &QTcpSocket::connected, this, &NetTransport::OnConnected);
  connect(socket_, &QTcpSocket::readyRead, this, &NetTransport::Pull);
  connect(socket_, &QTcpSocket::bytesWritten, this, &Transport::writable, Qt::QueuedConnection);
  connect(socket_, &QTcpSocket::disconnected, this, &NetTransport::OnDisconnected);
  connect(socket_, &QTcpSocket::errorOccurred, this,
          [this, s = socket_](QAbstractSocket::SocketError e) {
            if (e == QAbstractSocket::SocketTimeoutError) return;
            if (!connected_) errorText_ = s->errorString();  // why the attempt failed
            OnDisconnected();
          });
  socket_->connectToHost(address_.host, address_.port);
  return true;
}

void NetTransport::OnConnected() {
  if (socket_ == nullptr || connected_) return;
  connected_ = true;
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);  // an ACK leaves at once
  KeepAlive(*socket_);
  lastHeard_.start();
  if (address_.kind == NetAddress::Kind::Rfc2217) {
    telnet_ = std::make_unique<net::TelnetSession>();
    SendTelnet(telnet_->Start(ComLineOf(line_)));
  }
  emit connected(false);
}

// A new register connection. A register that restarts closes its old connection and connects
// again at once, often before the old one's end has been read: so the old connection is
// checked for its end first, and when it has ended, its loss is reported and the new one taken
// after the port has handled it. A connection silent for longer than the silent limit gives
// way to the new one; any other one keeps the slot and the new one is refused.
void NetTransport::OnNewConnection() {
  while (server_ && server_->hasPendingConnections()) {
    if (connected_ && PeerHasEnded()) {
      QMetaObject::invokeMethod(this, &NetTransport::OnNewConnection, Qt::QueuedConnection);
      return;
    }
    QTcpSocket* s = server_->nextPendingConnection();
    if (connected_ && socket_ != nullptr) {
      const qint64 silentMs = lastHeard_.elapsed();
      if (silentMs < silentLimitMs_) {
        emit notice(QStringLiteral("Schnittstelle %1: weitere Verbindung von %2 abgewiesen")
                        .arg(address_.Name(), PeerText(*s)));
        s->abort();
        s->deleteLater();
        continue;
      }
      emit notice(QStringLiteral("Schnittstelle %1: Verbindung von %2 seit %3 s still - getrennt "
                                 "für %4")
                      .arg(address_.Name(), PeerText(*socket_))
                      .arg(silentMs / 1000)
                      .arg(PeerText(*s)));
      DropPeer();
    }
    Adopt(s);
    emit notice(
        QStringLiteral("Schnittstelle %1 verbunden mit %2").arg(address_.Name(), PeerText(*s)));
    emit connected(true);
  }
}

// Reads what the kernel holds of the present connection: its last bytes are kept as data, and
// its end, when it has come, is handled now (OnDisconnected: the peer is dropped, lost()).
bool NetTransport::PeerHasEnded() {
  if (socket_ == nullptr || !connected_) return true;
  Pull();
  if (socket_ != nullptr && socket_->state() == QAbstractSocket::ConnectedState) {
    socket_->waitForReadyRead(0);
  }
  if (socket_ != nullptr && socket_->state() != QAbstractSocket::ConnectedState) OnDisconnected();
  return socket_ == nullptr || !connected_;
}

void NetTransport::Adopt(QTcpSocket* s) {
  socket_ = s;
  s->setParent(this);
  s->setReadBufferSize(kReadBufferCap);
  s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  KeepAlive(*s);
  lastHeard_.start();
  connected_ = true;
  connect(s, &QTcpSocket::readyRead, this, &NetTransport::Pull);
  connect(s, &QTcpSocket::bytesWritten, this, &Transport::writable, Qt::QueuedConnection);
  connect(s, &QTcpSocket::disconnected, this, &NetTransport::OnDisconnected);
  connect(s, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
    if (e == QAbstractSocket::SocketTimeoutError) return;
    OnDisconnected();
  });
  Pull();  // bytes that came with the connection
}

// The peer closed the connection or it broke; a connection attempt that failed ends here too.
void NetTransport::OnDisconnected() {
  if (socket_ == nullptr) return;
  const bool wasConnected = connected_;
  DropPeer();
  if (wasConnected) emit lost();
}

void NetTransport::DropPeer() {
  if (socket_ != nullptr) {
    QTcpSocket* s = socket_;
    socket_ = nullptr;
    disconnect(s, nullptr, this, nullptr);
    s->abort();
    s->deleteLater();
  }
  connected_ = false;
  telnet_.reset();
  in_.clear();
  inPos_ = 0;
}

bool NetTransport::IsOpen() const {
  return address_.kind == NetAddress::Kind::Listen ? server_ != nullptr : connected_;
}

bool NetTransport::HasPeer() const {
  return connected_;
}

QString NetTransport::Describe(const QString& lineSettings) const {
  QString s = address_.Name();
  if (address_.kind == NetAddress::Kind::Rfc2217) s += QLatin1Char(' ') + lineSettings;
  if (connected_ && socket_ != nullptr) {
    s += QStringLiteral(" verbunden mit ") + PeerText(*socket_);
  } else if (address_.kind == NetAddress::Kind::Listen) {
    s += QStringLiteral(" wartet auf Verbindung");
  }
  return s;
}

void NetTransport::Pull() {
  if (!connected_ || socket_ == nullptr) return;
  const qsizetype before = in_.size() - inPos_;
  if (inPos_ > 0 && inPos_ >= in_.size() / 2) {
    in_.remove(0, inPos_);
    inPos_ = 0;
  }
  while (in_.size() - inPos_ < kReadBufferCap && socket_ != nullptr &&
         socket_->bytesAvailable() > 0) {
    const qint64 room = kReadBufferCap - (in_.size() - inPos_);
    const QByteArray raw = socket_->read(std::min<qint64>(room, 16 * 1024));
    if (raw.isEmpty()) break;
    lastHeard_.start();
    if (telnet_) {
      std::string data;
      const std::string answer = telnet_->Receive(
          std::string_view(raw.constData(), static_cast<size_t>(raw.size())), data);
      in_.append(data.data(), static_cast<qsizetype>(data.size()));
      ReportTelnet();
      if (telnet_->Flooded()) {
        DropFlooding(QStringLiteral("Server überhäuft die Verbindung mit Telnet-Verhandlungen"));
        return;
      }
      SendTelnet(answer);
      if (socket_ == nullptr) return;  // the answers overflowed: the connection is gone
    } else {
      in_.append(raw);
    }
  }
  // Qt stops watching a socket whose read buffer is full and starts again at a read that finds
  // the buffer empty; such a read returns nothing.
  if (socket_ != nullptr && socket_->bytesAvailable() == 0) {
    char dummy = 0;
    socket_->read(&dummy, 1);
  }
  if (in_.size() - inPos_ > before) emit inputArrived();
}

// The Telnet answers go out ahead of the data, and they too stay bounded: a server that keeps
// asking while it reads nothing is dropped rather than queued for.
void NetTransport::SendTelnet(const std::string& bytes) {
  if (bytes.empty() || socket_ == nullptr || !connected_) return;
  if (socket_->bytesToWrite() + static_cast<qint64>(bytes.size()) >
      kSocketQueueCap + kTelnetReserve) {
    DropFlooding(QStringLiteral("Server nimmt keine Telnet-Antworten an"));
    return;
  }
  socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
  socket_->flush();
}

// Ends the connection of a server that misbehaves: logged, then lost like a broken
// connection (connected again once a second).
void NetTransport::DropFlooding(const QString& why) {
  emit notice(
      QStringLiteral("Schnittstelle %1: %2 - Verbindung getrennt").arg(address_.Name(), why));
  const bool wasConnected = connected_;
  DropPeer();
  if (wasConnected) emit lost();
}

void NetTransport::ReportTelnet() {
  if (!telnet_) return;
  using Kind = net::TelnetSession::Report::Kind;
  for (const net::TelnetSession::Report& r : telnet_->TakeReports()) {
    QString what;
    switch (r.kind) {
      case Kind::OptionRefused:
        what = QStringLiteral(
            "Server lehnt die COM-Port-Option ab, die Leitungseinstellungen "
            "bleiben die des Servers");
        break;
      case Kind::Baudrate:
        what = QStringLiteral("Server setzt Baudrate %1 statt %2").arg(r.got).arg(r.asked);
        break;
      case Kind::Datasize:
        what = QStringLiteral("Server setzt %1 Datenbits statt %2").arg(r.got).arg(r.asked);
        break;
      case Kind::Parity:
        what = QStringLiteral("Server setzt Parität %1 statt %2")
                   .arg(ParityName(r.got), ParityName(r.asked));
        break;
      case Kind::Stopsize:
        what = QStringLiteral("Server setzt %1 Stoppbits statt %2")
                   .arg(StopName(r.got), StopName(r.asked));
        break;
      case Kind::Control:
        what = QStringLiteral("Server setzt Flusssteuerung %1 statt keine").arg(r.got);
        break;
    }
    emit notice(QStringLiteral("Schnittstelle %1: %2").arg(address_.Name(), what));
  }
}

qint64 NetTransport::Available() {
  Pull();
  return in_.size() - inPos_;
}

qint64 NetTransport::Read(char* data, qint64 max) {
  if (inPos_ >= in_.size() && Available() == 0) return 0;
  const qsizetype n = std::min<qsizetype>(max, in_.size() - inPos_);
  if (n <= 0) return 0;
  std::copy_n(in_.constData() + inPos_, n, data);
  inPos_ += n;
  return n;
}

void NetTransport::DiscardIn() {
  in_.clear();
  inPos_ = 0;
  if (socket_ != nullptr && connected_) {
    // What the socket holds is received too: it goes through the Telnet session (whose
    // answers still count) and is dropped with the rest.
    Pull();
    in_.clear();
    inPos_ = 0;
  }
}

qint64 NetTransport::Write(const char* bytes, qint64 n) {
  if (!connected_ || socket_ == nullptr) return n;  // no register to take them
  if (socket_->bytesToWrite() >= kSocketQueueCap) return 0;
  if (telnet_) {
    std::string out;
    net::TelnetSession::Escape(std::string_view(bytes, static_cast<size_t>(n)), out);
    socket_->write(out.data(), static_cast<qint64>(out.size()));
  } else {
    socket_->write(bytes, n);
  }
  socket_->flush();  // into the kernel now, not at the event loop's next pass
  return n;
}

void NetTransport::WaitForInput(int ms) {
  if (!connected_ || socket_ == nullptr || in_.size() - inPos_ >= kReadBufferCap) {
    QThread::msleep(static_cast<unsigned long>(std::max(ms, 0)));
    return;
  }
  if (Available() > 0) return;
#ifdef Q_OS_UNIX
  // As for the serial device: the socket is watched directly, and Qt reads once bytes (or the
  // end of the connection) are there, without a time-out error for every quiet millisecond.
  pollfd p{static_cast<int>(socket_->socketDescriptor()), POLLIN, 0};
  if (::poll(&p, 1, std::max(ms, 0)) <= 0) return;
  socket_->waitForReadyRead(0);
#else
  socket_->waitForReadyRead(ms);
#endif
}

}  // namespace brixola

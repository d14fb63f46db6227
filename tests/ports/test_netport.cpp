// The port over TCP on the loopback interface: the names, bytes both ways, one register at a
// time on a listening port, a register or server that goes away and comes back, a flooding
// peer and a peer that never reads. The peer is the register emulator's own TCP channel.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "memory.h"
#include "ports/comport.h"
#include "ports/nettransport.h"
#include "ptypair.h"
#include "qtapp.h"
#include "settings/globdef.h"
#include "tcpchannel.h"

namespace brixola {
namespace {

using brixola::test::EnsureApp;
using brixola::test::PumpUntil;
using brixola::test::ResidentKiB;
using kasse::TcpChannel;

// A port nobody listens on now (the system's choice for a socket bound to port 0).
uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// What the peer has received until `n` bytes are there, pumping the simulator's events.
std::string PeerRead(TcpChannel& peer, std::size_t n) {
  std::string got;
  PumpUntil([&] {
    while (std::optional<uint8_t> b = peer.Read(0)) got.push_back(static_cast<char>(*b));
    return got.size() >= n;
  });
  return got;
}

std::string PortReadAll(ComPort& port, std::size_t n) {
  std::string got;
  PumpUntil([&] {
    while (port.PortInCount() > 0) got.push_back(static_cast<char>(port.PortReadByte()));
    return got.size() >= n;
  });
  return got;
}

TEST(NetPortNames, ParseIntoKindHostAndPort) {
  struct Row {
    const char* name;
    const char* canonical;  // empty: refused
  };
  const Row rows[] = {
      {"tcp-listen:4001", "tcp-listen:127.0.0.1:4001"},  // loopback unless a host is named
      {"tcp-listen:0.0.0.0:4001", "tcp-listen:0.0.0.0:4001"},
      {"tcp-listen:[::1]:4001", "tcp-listen:[::1]:4001"},
      {"tcp:192.168.1.20:4001", "tcp:192.168.1.20:4001"},
      {"tcp:portserver.lab:23", "tcp:portserver.lab:23"},
      {"rfc2217:10.0.0.5:2217", "rfc2217:10.0.0.5:2217"},
      {"tcp:4001", ""},  // a connection needs a host
      {"rfc2217:host", ""},
      {"tcp:host:0", ""},
      {"tcp:host:65536", ""},
      {"tcp:host:40x1", ""},
      {"tcp-listen:", ""},
      {"tcp:[::1:4001", ""},
      {"tcp:::1:4001", ""},  // IPv6 only in brackets
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const QString name = QString::fromLatin1(r.name);
    EXPECT_TRUE(IsNetworkName(name));
    QString why;
    const std::optional<NetAddress> a = ParseNetAddress(name, &why);
    if (*r.canonical == '\0') {
      EXPECT_FALSE(a.has_value());
      EXPECT_FALSE(why.isEmpty());
    } else {
      ASSERT_TRUE(a.has_value()) << why.toStdString();
      EXPECT_EQ(a->Name().toStdString(), r.canonical);
    }
  }
  EXPECT_FALSE(IsNetworkName(QStringLiteral("/dev/ttyUSB0")));
  EXPECT_FALSE(IsNetworkName(QStringLiteral("COM3")));
}

TEST(NetPort, ConnectsToAServerAndCarriesEveryByteBothWays) {
  EnsureApp();
  uint16_t p = 0;
  std::unique_ptr<TcpChannel> server = TcpChannel::Listen("127.0.0.1", 0, p);
  ComPort port;
  const QString name = QStringLiteral("tcp:127.0.0.1:%1").arg(p);
  ASSERT_TRUE(port.Open(KonfigDefault, name)) << port.ErrorText().toStdString();
  EXPECT_TRUE(port.IsOpen());
  ASSERT_TRUE(server->WaitPeer(1000));
  EXPECT_TRUE(port.Describe(QStringLiteral("9600 7O1"))
                  .startsWith(name + QStringLiteral(" verbunden mit 127.0.0.1:%1").arg(p)));

  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  server->Write(all);
  EXPECT_EQ(PortReadAll(port, all.size()), all);
  EXPECT_EQ(port.BytesTaken(), all.size());
  for (char c : all) port.PortWriteByte(static_cast<uint8_t>(c));
  EXPECT_EQ(PeerRead(*server, all.size()), all);

  // A byte written and a discard at once: the byte still leaves (it is the register's ACK).
  port.PortWriteByte(0x06);
  port.PortDiscardIn();
  port.PortDiscardOut();
  port.PortWriteByte(0x15);
  EXPECT_EQ(PeerRead(*server, 2), "\x06\x15");
}

TEST(NetPort, AConnectionNobodyTakesFailsWithAReason) {
  EnsureApp();
  ComPort port;
  EXPECT_FALSE(port.Open(KonfigDefault, QStringLiteral("tcp:127.0.0.1:%1").arg(FreePort())));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(port.ErrorText().isEmpty());
  EXPECT_FALSE(port.Open(KonfigDefault, QStringLiteral("tcp:nohost")));
  EXPECT_FALSE(port.ErrorText().isEmpty());

  // A listening port that is taken already.
  uint16_t p = 0;
  std::unique_ptr<TcpChannel> other = TcpChannel::Listen("127.0.0.1", 0, p);
  EXPECT_FALSE(port.Open(KonfigDefault, QStringLiteral("tcp-listen:%1").arg(p)));
  EXPECT_FALSE(port.ErrorText().isEmpty());
}

// The simulator listens: one register at a time; a second is turned away; the register going
// away is a lost port, reported once; the next register carries on.
TEST(NetPort, ListensForOneRegisterAtATimeAndTakesTheNextAfterALoss) {
  EnsureApp();
  const uint16_t p = FreePort();
  const QString name = QStringLiteral("tcp-listen:%1").arg(p);
  const QString canonical = QStringLiteral("tcp-listen:127.0.0.1:%1").arg(p);
  ComPort port;
  port.SetRetryInterval(50);
  QStringList notices;
  port.SetNoticeHandler([&](const QString& text) { notices << text; });
  int peerChanges = 0;
  QObject::connect(&port, &ComPort::peerChanged, [&] { ++peerChanges; });
  ASSERT_TRUE(port.Open(KonfigDefault, name)) << port.ErrorText().toStdString();
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.Describe(QStringLiteral("9600 7O1")), canonical + " wartet auf Verbindung");
  port.PortWriteByte(0x06);  // nobody there: dropped, not kept for the next register

  std::unique_ptr<TcpChannel> first = TcpChannel::Connect("127.0.0.1", p, 1000);
  ASSERT_TRUE(PumpUntil([&] { return peerChanges == 1; }));
  ASSERT_EQ(notices.size(), 1);
  EXPECT_TRUE(notices[0].startsWith("Schnittstelle " + canonical + " verbunden mit 127.0.0.1:"))
      << notices[0].toStdString();
  EXPECT_TRUE(port.Describe(QString()).startsWith(canonical + " verbunden mit 127.0.0.1:"));

  first->Write("\x05");
  EXPECT_EQ(PortReadAll(port, 1), "\x05");
  port.PortWriteByte(0x06);
  EXPECT_EQ(PeerRead(*first, 1), "\x06");

  // A second register is closed at once and logged; the first one goes on.
  std::unique_ptr<TcpChannel> second = TcpChannel::Connect("127.0.0.1", p, 1000);
  ASSERT_TRUE(PumpUntil([&] { return notices.size() == 2; }));
  EXPECT_TRUE(
      notices[1].startsWith("Schnittstelle " + canonical + ": weitere Verbindung von 127.0.0.1:"))
      << notices[1].toStdString();
  EXPECT_TRUE(notices[1].endsWith(" abgewiesen"));
  EXPECT_THROW(
      {
        for (int i = 0; i < 100; ++i) second->Read(10);
      },
      kasse::ProtocolError);
  first->Write("\x05");
  EXPECT_EQ(PortReadAll(port, 1), "\x05");

  // The register goes away: a lost port, reported once however long it stays away.
  first.reset();
  ASSERT_TRUE(PumpUntil([&] { return port.IsLost(); }));
  EXPECT_FALSE(port.IsOpen());
  PumpUntil([] { return false; }, 300);
  ASSERT_EQ(notices.size(), 3);
  // The port has one name in the log, the full address, however it was given.
  EXPECT_EQ(
      notices[2],
      QStringLiteral("Schnittstelle %1 getrennt - neuer Versuch jede Sekunde").arg(canonical));

  // The next register carries on.
  std::unique_ptr<TcpChannel> third = TcpChannel::Connect("127.0.0.1", p, 1000);
  ASSERT_TRUE(PumpUntil([&] { return port.IsOpen(); }));
  ASSERT_EQ(notices.size(), 5);
  EXPECT_TRUE(notices[3].startsWith("Schnittstelle " + canonical + " verbunden mit"));
  EXPECT_EQ(notices[4], QStringLiteral("Schnittstelle %1 wieder geöffnet").arg(canonical));
  EXPECT_EQ(port.Name(), canonical);
  EXPECT_EQ(peerChanges, 1);  // the return is a reopen, not a new peer
  third->Write("\x05");
  EXPECT_EQ(PortReadAll(port, 1), "\x05");
  port.PortWriteByte(0x06);
  EXPECT_EQ(PeerRead(*third, 1), "\x06");

  // Closing the port stops listening.
  port.Close();
  EXPECT_THROW(TcpChannel::Connect("127.0.0.1", p, 0), kasse::OpenError);
}

// A blocking client of the loopback port `p`: -1 when it cannot connect.
int ConnectTo(uint16_t p) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(p);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One byte from `fd` within `ms`; nothing on a time-out, an end or a reset.
std::optional<uint8_t> ReadByte(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return std::nullopt;
  uint8_t b = 0;
  if (::recv(fd, &b, 1, 0) != 1) return std::nullopt;
  return b;
}

// A register that restarts closes its connection and connects again at once: it always gets
// in, however quickly it comes back. 300 rounds of connect, ENQ, ACK read, close.
TEST(NetPort, ARegisterThatReconnectsAtOnceIsAlwaysTaken) {
  EnsureApp();
  const uint16_t p = FreePort();
  ComPort port;
  QStringList notices;
  port.SetNoticeHandler([&](const QString& text) { notices << text; });
  ASSERT_TRUE(port.Open(KonfigDefault, QStringLiteral("tcp-listen:%1").arg(p)));
  constexpr int kRounds = 300;
  std::atomic<int> answered{0};
  std::atomic<bool> done{false};
  std::thread registerThread([&] {
    for (int i = 0; i < kRounds; ++i) {
      const int fd = ConnectTo(p);
      if (fd < 0) continue;
      const uint8_t enq = 0x05;
      if (::send(fd, &enq, 1, MSG_NOSIGNAL) == 1 && ReadByte(fd, 3000) == uint8_t{0x06}) {
        ++answered;
      }
      ::close(fd);
    }
    done = true;
  });
  // The port answers each ENQ with ACK, as the poll tick does.
  PumpUntil(
      [&] {
        while (port.PortInCount() > 0) {
          if (port.PortReadByte() == 0x05) port.PortWriteByte(0x06);
        }
        port.SendPending();
        return done.load();
      },
      120000);
  registerThread.join();
  EXPECT_EQ(answered, kRounds);
  EXPECT_EQ(notices.filter(QStringLiteral("abgewiesen")).size(), 0)
      << notices.join("\n").toStdString();
}

// A connection that sends nothing cannot hold the only slot: a new one takes it once the
// present one has been silent longer than the limit, and both events are logged. One that
// talks keeps the slot.
TEST(NetPort, ASilentConnectionGivesWayToANewOne) {
  EnsureApp();
  const uint16_t p = FreePort();
  NetAddress address;
  address.kind = NetAddress::Kind::Listen;
  address.host = QStringLiteral("127.0.0.1");
  address.port = p;
  NetTransport transport(address);
  constexpr int kLimitMs = 400;
  transport.SetSilentLimit(kLimitMs);
  QStringList notices;
  QObject::connect(&transport, &Transport::notice, [&](const QString& text) { notices << text; });
  ASSERT_TRUE(transport.Open(LineSettings{}));
  const QString name = address.Name();

  const int silent = ConnectTo(p);
  ASSERT_GE(silent, 0);
  ASSERT_TRUE(PumpUntil([&] { return transport.HasPeer(); }));
  // Within the limit, a second connection is refused and the silent one keeps the slot.
  const int early = ConnectTo(p);
  ASSERT_TRUE(PumpUntil([&] { return notices.size() == 2; }));
  EXPECT_TRUE(notices[1].endsWith(QStringLiteral(" abgewiesen"))) << notices[1].toStdString();
  EXPECT_EQ(ReadByte(early, 1000), std::nullopt);
  ::close(early);

  // Past the limit, the next connection takes the slot from the silent one.
  PumpUntil([] { return false; }, kLimitMs + 100);
  const int next = ConnectTo(p);
  ASSERT_TRUE(PumpUntil([&] { return notices.size() == 4; }, 2000));
  EXPECT_TRUE(notices[2].startsWith(
      QStringLiteral("Schnittstelle %1: Verbindung von 127.0.0.1:").arg(name)))
      << notices[2].toStdString();
  EXPECT_TRUE(notices[2].contains(QStringLiteral(" still - getrennt für 127.0.0.1:")))
      << notices[2].toStdString();
  EXPECT_TRUE(notices[3].startsWith(QStringLiteral("Schnittstelle %1 verbunden mit").arg(name)));
  EXPECT_EQ(ReadByte(silent, 1000), std::nullopt);  // closed
  ::close(silent);
  const uint8_t enq = 0x05;
  ASSERT_EQ(::send(next, &enq, 1, MSG_NOSIGNAL), 1);
  ASSERT_TRUE(PumpUntil([&] { return transport.Available() == 1; }));

  // A connection that talks keeps the slot beyond the limit.
  for (int i = 0; i < 4; ++i) {
    PumpUntil([] { return false; }, kLimitMs / 2);
    ASSERT_EQ(::send(next, &enq, 1, MSG_NOSIGNAL), 1);
    PumpUntil([&] { return transport.Available() == 2 + i; }, 1000);
  }
  const int late = ConnectTo(p);
  ASSERT_TRUE(PumpUntil([&] { return notices.size() == 5; }));
  EXPECT_TRUE(notices[4].endsWith(QStringLiteral(" abgewiesen"))) << notices[4].toStdString();
  ::close(late);
  ::close(next);
}

// A port that listens on every interface says so in the log, once; one on the loopback
// interface does not.
TEST(NetPort, ListeningOnEveryInterfaceIsWarnedOf) {
  EnsureApp();
  const struct {
    const char* host;
    bool warned;
  } rows[] = {{"0.0.0.0", true}, {"[::]", true}, {"127.0.0.1", false}, {"", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.host);
    const uint16_t p = FreePort();
    const QString name = *row.host == 0 ? QStringLiteral("tcp-listen:%1").arg(p)
                                        : QStringLiteral("tcp-listen:%1:%2").arg(row.host).arg(p);
    ComPort port;
    QStringList notices;
    port.SetNoticeHandler([&](const QString& text) { notices << text; });
    if (!port.Open(KonfigDefault, name)) {
      if (QString(row.host).contains(':')) continue;  // no IPv6 here
      FAIL() << port.ErrorText().toStdString();
    }
    port.Open(KonfigDefault, name);  // confirmed settings: no second warning
    port.Close();
    if (row.warned) {
      ASSERT_EQ(notices.size(), 1);
      EXPECT_EQ(notices[0], QStringLiteral("Warnung: Schnittstelle %1 ist von jedem Rechner im "
                                           "Netz erreichbar, ohne Anmeldung - jeder, der sie "
                                           "erreicht, ist die Kasse")
                                .arg(port.Name()));
    } else {
      EXPECT_EQ(notices, QStringList());
    }
  }
}

// The device server goes away and comes back on the same port: the simulator connects again.
TEST(NetPort, ConnectsAgainWhenTheServerIsBack) {
  EnsureApp();
  uint16_t p = 0;
  auto server = TcpChannel::Listen("127.0.0.1", 0, p);
  ComPort port;
  port.SetRetryInterval(50);
  QStringList notices;
  port.SetNoticeHandler([&](const QString& text) { notices << text; });
  const QString name = QStringLiteral("tcp:127.0.0.1:%1").arg(p);
  ASSERT_TRUE(port.Open(KonfigDefault, name));
  ASSERT_TRUE(server->WaitPeer(1000));
  server.reset();
  ASSERT_TRUE(PumpUntil([&] { return port.IsLost(); }));
  PumpUntil([] { return false; }, 300);  // attempts fail meanwhile, silently
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices[0],
            QStringLiteral("Schnittstelle %1 getrennt - neuer Versuch jede Sekunde").arg(name));

  uint16_t again = 0;
  server = TcpChannel::Listen("127.0.0.1", p, again);
  ASSERT_EQ(again, p);
  ASSERT_TRUE(PumpUntil([&] { return port.IsOpen(); }));
  ASSERT_EQ(notices.size(), 2);
  EXPECT_EQ(notices[1], QStringLiteral("Schnittstelle %1 wieder geöffnet").arg(name));
  ASSERT_TRUE(server->WaitPeer(1000));
  server->Write("\x05");
  EXPECT_EQ(PortReadAll(port, 1), "\x05");
  port.PortWriteByte(0x06);
  EXPECT_EQ(PeerRead(*server, 1), "\x06");
}

// rfc2217: the port negotiates, sends the settings once the server takes the option, doubles
// 0xFF both ways, and logs a setting the server answers with another value. The server here is
// a script; ser2net plays it for real in the end-to-end tests.
TEST(NetPort, Rfc2217SendsTheSettingsDoublesIacAndLogsWhatTheServerChanged) {
  using namespace std::string_literals;
  EnsureApp();
  uint16_t p = 0;
  auto server = TcpChannel::Listen("127.0.0.1", 0, p);
  ComPort port;
  QStringList notices;
  port.SetNoticeHandler([&](const QString& text) { notices << text; });
  TKonfig k = KonfigDefault;  // 9600 7O1
  ASSERT_TRUE(port.Open(k, QStringLiteral("rfc2217:127.0.0.1:%1").arg(p)));
  ASSERT_TRUE(server->WaitPeer(1000));
  EXPECT_EQ(PeerRead(*server, 9), "\xff\xfb\x00\xff\xfd\x00\xff\xfb\x2c"s);
  server->Write("\xff\xfd\x2c\xff\xfb\x00\xff\xfd\x00"s);  // DO COM-PORT, WILL/DO BINARY
  const std::string settings = PeerRead(*server, 5 * 7 + 3);
  EXPECT_EQ(settings.substr(0, 10), std::string("\xff\xfa\x2c\x01\x00\x00\x25\x80\xff\xf0", 10));
  EXPECT_NE(settings.find(std::string("\xff\xfa\x2c\x02\x07\xff\xf0", 7)), std::string::npos);
  EXPECT_NE(settings.find(std::string("\xff\xfa\x2c\x03\x02\xff\xf0", 7)), std::string::npos);

  // The server runs at 4800 instead; data with 0xFF doubled and a NOP in between.
  server->Write(std::string("\xff\xfa\x2c\x65\x00\x00\x12\xc0\xff\xf0", 10) +
                "\x05\xff\xff\x06\xff\xf1\x15");
  EXPECT_EQ(PortReadAll(port, 4), "\x05\xff\x06\x15");
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices[0], QStringLiteral("Schnittstelle rfc2217:127.0.0.1:%1: Server setzt Baudrate "
                                       "4800 statt 9600")
                            .arg(p));
  port.PortWriteByte(0xff);
  port.PortWriteByte(0x06);
  EXPECT_EQ(PeerRead(*server, 3), "\xff\xff\x06");
}

// A hostile device server: accepts every connection and sends `pattern` over and over without
// ever reading, until stopped. Counts the connections it got.
class HostileServer {
 public:
  explicit HostileServer(std::string pattern) : pattern_(std::move(pattern)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~HostileServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  uint16_t Port() const { return port_; }
  int Connections() const { return connections_; }

 private:
  void Run() {
    std::string chunk;
    while (chunk.size() < 60000) chunk += pattern_;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      ++connections_;
      while (!stop_) {
        pollfd w{c, POLLOUT, 0};
        if (::poll(&w, 1, 20) <= 0) continue;
        if (::send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
            errno != EAGAIN) {
          break;  // the port hung up
        }
      }
      ::close(c);
    }
  }

  std::string pattern_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// A device server that asks for options in a loop and never reads neither grows the program's
// memory nor keeps the port: it is logged, disconnected and tried again like a lost one.
TEST(NetPort, ADeviceServerFloodingNegotiationsIsDisconnectedAtFlatMemory) {
  using namespace std::string_literals;
  EnsureApp();
  const struct {
    const char* name;
    std::string pattern;
  } cases[] = {{"IAC DO 1", "\xff\xfd\x01"s}, {"IAC WILL 200", "\xff\xfb\xc8"s}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostileServer server(c.pattern);
    ComPort port;
    port.SetRetryInterval(100);
    QStringList notices;
    port.SetNoticeHandler([&](const QString& text) { notices << text; });
    const QString name = QStringLiteral("rfc2217:127.0.0.1:%1").arg(server.Port());
    ASSERT_TRUE(port.Open(KonfigDefault, name));
    const long before = ResidentKiB();
    long most = before;
    // Three seconds of flood: the port reads as the poll tick does.
    PumpUntil(
        [&] {
          while (port.PortInCount() > 0) port.PortReadByte();
          most = std::max(most, ResidentKiB());
          return false;
        },
        3000);
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer keeps freed blocks in its quarantine
    EXPECT_LT(most - before, 4 * 1024) << "KiB grown";
#endif
    EXPECT_GE(server.Connections(), 2);  // disconnected and tried again
    ASSERT_GE(notices.size(), 2);
    EXPECT_EQ(notices[0], QStringLiteral("Schnittstelle %1: Server überhäuft die Verbindung mit "
                                         "Telnet-Verhandlungen - Verbindung getrennt")
                              .arg(name));
    EXPECT_EQ(notices[1],
              QStringLiteral("Schnittstelle %1 getrennt - neuer Versuch jede Sekunde").arg(name));
  }
}

TEST(NetPort, AFloodingPeerNeitherGrowsTheBufferNorStallsTheReceiver) {
  EnsureApp();
  uint16_t p = 0;
  auto server = TcpChannel::Listen("127.0.0.1", 0, p);
  ComPort port;
  ASSERT_TRUE(port.Open(KonfigDefault, QStringLiteral("tcp:127.0.0.1:%1").arg(p)));
  ASSERT_TRUE(server->WaitPeer(1000));
  std::string flood;
  for (int i = 0; i < 1024 * 1024; ++i) flood.push_back(static_cast<char>('a' + i % 26));
  // The flood is written from a thread of its own: TCP holds it back while the port reads.
  std::thread writer([&] { server->Write(flood); });
  std::string got;
  qsizetype maxWaiting = 0;
  ASSERT_TRUE(PumpUntil(
      [&] {
        maxWaiting = std::max<qsizetype>(maxWaiting, port.PortInCount());
        for (int i = 0; i < 1000 && port.PortInCount() > 0; ++i) {
          got.push_back(static_cast<char>(port.PortReadByte()));
        }
        return got.size() >= flood.size();
      },
      60000));
  writer.join();
  EXPECT_TRUE(got == flood);
  EXPECT_LE(maxWaiting, NetTransport::kReadBufferCap);
}

TEST(NetPort, APeerThatNeverReadsKeepsTheOutputBounded) {
  EnsureApp();
  uint16_t p = 0;
  auto server = TcpChannel::Listen("127.0.0.1", 0, p);
  ComPort port;
  QStringList notices;
  port.SetNoticeHandler([&](const QString& text) { notices << text; });
  const QString name = QStringLiteral("tcp:127.0.0.1:%1").arg(p);
  ASSERT_TRUE(port.Open(KonfigDefault, name));
  ASSERT_TRUE(server->WaitPeer(1000));
  const int written = 16 * 1024 * 1024;
  for (int i = 0; i < written; ++i) {
    port.PortWriteByte(0x06);
    if (i % 4096 == 0) QCoreApplication::processEvents();
  }
  EXPECT_LE(port.BytesPendingOut(), ComPort::kWriteBufferCap);
  EXPECT_GT(port.BytesDroppedOut(), 0u);
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(
      notices[0],
      QStringLiteral("Schnittstelle %1 nimmt keine Daten an - Ausgabe wird verworfen").arg(name));
  // Once the peer reads, everything not dropped arrives, in order.
  std::string got;
  PumpUntil(
      [&] {
        while (std::optional<uint8_t> b = server->Read(0)) got.push_back(static_cast<char>(*b));
        return got.size() + port.BytesDroppedOut() >= static_cast<std::size_t>(written);
      },
      60000);
  EXPECT_EQ(got.size() + port.BytesDroppedOut(), static_cast<std::size_t>(written));
  EXPECT_EQ(got.find_first_not_of('\x06'), std::string::npos);
}

}  // namespace
}  // namespace brixola

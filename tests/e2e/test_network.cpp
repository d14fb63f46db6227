// The network ports against peers that no one here wrote, on the loopback interface only:
// ser2net serving one end of a pseudo-terminal pair with Telnet and the COM port option
// (RFC 2217), socat bridging raw TCP to a pseudo-terminal, and brixola-kasse connecting to the
// simulator's listening port. Each test starts the peers it needs and ends them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <QStringList>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "kasse_session.h"
#include "ports/comport.h"
#include "childprocess.h"
#include "ptypair.h"
#include "qtapp.h"
#include "settings/globdef.h"
#include "tcpchannel.h"

namespace brixola::e2e {
namespace {

using brixola::test::EnsureApp;
using brixola::test::PtyPair;
using brixola::test::PumpUntil;

constexpr char kSer2net[] = "/usr/sbin/ser2net";
constexpr char kSocat[] = "/usr/bin/socat";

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

// True once something listens on 127.0.0.1:`port`, by the kernel's table of TCP sockets: a
// probe connection would make ser2net and socat open their device, and socat end after it.
bool Listening(uint16_t port, int ms = 10000) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", static_cast<unsigned>(port));
  for (int waited = 0; waited < ms; waited += 20) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, address, remote, state;
      fields >> slot >> address >> remote >> state;
      if (address == local && state == "0A") return true;  // 0A: LISTEN
    }
    ::usleep(20000);
  }
  return false;
}

// ser2net in the foreground, serving `device` with RFC 2217 on 127.0.0.1:port.
class Ser2net {
 public:
  Ser2net(const std::string& device, uint16_t port) {
    std::ofstream(dir_.path() + "/ser2net.yaml")
        << "connection: &kasse\n"
        << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
        << "  connector: serialdev," << device << ",9600n81,local\n";
    proc_ = std::make_unique<Process>(
        std::vector<std::string>{kSer2net, "-n", "-d", "-c", dir_.path() + "/ser2net.yaml"},
        dir_.path());
    up_ = Listening(port);
  }
  bool Up() const { return up_; }
  std::string Dump() { return proc_->Out() + proc_->Err(); }

 private:
  TempDir dir_;
  std::unique_ptr<Process> proc_;
  bool up_ = false;
};

termios DeviceSettings(const std::string& device) {
  termios t{};
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) {
    ::tcgetattr(fd, &t);
    ::close(fd);
  }
  return t;
}

TKonfig Line(uint16_t baud, uint8_t paritaet, uint8_t stoppBits) {
  TKonfig k = KonfigDefault;
  k.Baudrate = baud;
  k.DatenBits = 8;
  k.Paritaet = paritaet;
  k.StoppBits = stoppBits;
  return k;
}

// The simulator's port through ser2net: the line settings of the settings record arrive at
// the device (a pseudo-terminal keeps the rate, the stop bits and the parity's sense; it holds
// 8 data bits without a parity bit whatever it is asked), and every byte value, 0xFF
// included, passes unchanged both ways.
TEST(Rfc2217, Ser2netSetsTheLineAndCarriesEveryByte) {
  if (::access(kSer2net, X_OK) != 0) GTEST_SKIP() << "ser2net is not installed";
  EnsureApp();
  PtyPair device;
  ASSERT_TRUE(device.ok());
  const uint16_t p = FreePort();
  Ser2net server(device.SlavePath(), p);
  ASSERT_TRUE(server.Up()) << server.Dump();

  ComPort port;
  QStringList notices;
  port.SetNoticeHandler([&](const QString& text) { notices << text; });
  const QString name = QStringLiteral("rfc2217:127.0.0.1:%1").arg(p);
  ASSERT_TRUE(port.Open(Line(19200, 1, 2), name)) << port.ErrorText().toStdString();
  const auto settled = [&](speed_t speed, bool twoStop, bool odd) {
    return PumpUntil([&] {
      const termios t = DeviceSettings(device.SlavePath());
      return cfgetospeed(&t) == speed && ((t.c_cflag & CSTOPB) != 0) == twoStop &&
             ((t.c_cflag & PARODD) != 0) == odd;
    });
  };
  EXPECT_TRUE(settled(B19200, true, true));

  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  all += std::string("\xff\xff\r\n\r\0", 6);
  for (char c : all) port.PortWriteByte(static_cast<uint8_t>(c));
  std::string atDevice;
  ASSERT_TRUE(PumpUntil([&] {
    atDevice += device.Read();
    return atDevice.size() >= all.size();
  }));
  EXPECT_EQ(atDevice, all);

  ASSERT_TRUE(device.Write(all));
  std::string got;
  ASSERT_TRUE(PumpUntil([&] {
    while (port.PortInCount() > 0) got.push_back(static_cast<char>(port.PortReadByte()));
    return got.size() >= all.size();
  }));
  EXPECT_EQ(got, all);

  // Confirmed settings reach the open port at once.
  ASSERT_TRUE(port.Open(Line(4800, 2, 0), name));
  EXPECT_TRUE(settled(B4800, false, false));
  EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
}

// A whole session: the register emulator on a pseudo-terminal pair, ser2net serving its other
// end, brixola-headless on rfc2217: (and, in the second row, socat bridging raw TCP instead).
class OverTcp : public ::testing::TestWithParam<bool> {};

TEST_P(OverTcp, ASessionThroughADeviceServer) {
  const bool rfc2217 = GetParam();
  if (::access(rfc2217 ? kSer2net : kSocat, X_OK) != 0) GTEST_SKIP() << "peer not installed";
  TempDir dir;
  WriteConfig(dir.path(), 1);
  Process kasse({kBin + "/brixola-kasse", "--type", "1", "--pty", "--poll-ms", "200"}, dir.path());
  std::optional<std::size_t> end = kasse.WaitOut("\n");
  ASSERT_TRUE(end && kasse.Out().starts_with("PTY ")) << kasse.Out() << kasse.Err();
  const std::string pty = kasse.Out().substr(4, *end - 4);
  const uint16_t p = FreePort();
  std::unique_ptr<Ser2net> ser2net;
  std::unique_ptr<Process> socat;
  if (rfc2217) {
    ser2net = std::make_unique<Ser2net>(pty, p);
    ASSERT_TRUE(ser2net->Up()) << ser2net->Dump();
  } else {
    socat = std::make_unique<Process>(
        std::vector<std::string>{kSocat, "TCP-LISTEN:" + std::to_string(p) + ",bind=127.0.0.1",
                                 "FILE:" + pty + ",raw,echo=0"},
        dir.path());
    ASSERT_TRUE(Listening(p, 10000)) << socat->Err();
  }
  const std::string name = (rfc2217 ? "rfc2217:127.0.0.1:" : "tcp:127.0.0.1:") + std::to_string(p);
  Process headless({kBin + "/brixola-headless"}, dir.path(), {"BRIXOLA_COM1=" + name});

  auto say = [&](const std::string& command, const std::string& expected) {
    const std::size_t from = kasse.Out().size();
    kasse.Write(command + "\n");
    return kasse.WaitOut(expected, from).has_value();
  };
  ASSERT_TRUE(say("sync 20000", "<- ACK")) << kasse.Out() << kasse.Err() << headless.Out();
  ASSERT_TRUE(say("order 7 42 3", "<- ACK")) << kasse.Out();
  EXPECT_TRUE(headless.WaitOut("Bestellung : Kellner 007, Artikel 00042, +00003 Stück"))
      << headless.Out();
  headless.Write("book 5 12 42 1\n");
  ASSERT_EQ(ConsoleList(headless, "queue"), std::vector<std::string>{"005000120004200001+0000001"})
      << headless.Out();
  ASSERT_TRUE(say("fetch 1", "fetched 1 booking(s)")) << kasse.Out() << headless.Out();
  EXPECT_NE(kasse.Out().find("booking: service 005, table 00012, PLU 00042, quantity 00001"),
            std::string::npos)
      << kasse.Out();
}

INSTANTIATE_TEST_SUITE_P(Peers, OverTcp, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Ser2netRfc2217" : "SocatRawTcp";
                         });

// The simulator listens and brixola-kasse connects; the trace names the address and the
// register, and a register that leaves and comes back is a lost and a reopened port.
TEST(TcpListen, TheEmulatorConnectsAndComesBack) {
  TempDir dir;
  WriteConfig(dir.path(), 1);
  const uint16_t p = FreePort();
  const std::string name = "tcp-listen:" + std::to_string(p);
  const std::string trace = dir.path() + "/trace.jsonl";
  Process headless({kBin + "/brixola-headless", "--trace", trace}, dir.path(),
                   {"BRIXOLA_COM1=" + name});
  ASSERT_TRUE(Listening(p)) << headless.Out() << headless.Err();
  const std::string address = "tcp-listen:127.0.0.1:" + std::to_string(p);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("register " + std::to_string(round + 1));
    Process kasse({kBin + "/brixola-kasse", "--type", "1", "--tcp",
                   "127.0.0.1:" + std::to_string(p), "--poll-ms", "200"},
                  dir.path());
    const std::size_t logFrom = headless.OutSize();
    kasse.Write("sync 20000\n");
    ASSERT_TRUE(kasse.WaitOut("<- ACK")) << kasse.Out() << kasse.Err() << headless.Out();
    const std::size_t orderFrom = kasse.Out().size();
    kasse.Write("order 7 42 3\n");
    ASSERT_TRUE(kasse.WaitOut("<- ACK", orderFrom)) << kasse.Out() << headless.Out();
    EXPECT_TRUE(headless.WaitOut("Schnittstelle " + address + " verbunden mit 127.0.0.1:", logFrom))
        << headless.Out();
    if (round == 1) {
      EXPECT_TRUE(headless.WaitOut("Schnittstelle " + address + " wieder geöffnet", logFrom))
          << headless.Out();
    }
    const std::size_t beforeQuit = headless.OutSize();
    kasse.Write("quit\n");
    ASSERT_TRUE(kasse.WaitExit().has_value());
    EXPECT_TRUE(headless.WaitOut(
        "Schnittstelle " + address + " getrennt - neuer Versuch jede Sekunde", beforeQuit))
        << headless.Out();
  }
  headless.Write("quit\n");
  headless.WaitExit();
  std::ifstream in(trace);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\"geöffnet " + address + " wartet auf Verbindung\""), std::string::npos)
      << text.substr(0, 2000);
  EXPECT_NE(text.find("\"" + address + " verbunden mit 127.0.0.1:"), std::string::npos);
  EXPECT_NE(text.find("\"getrennt " + address + "\""), std::string::npos);
  // One port, one name: the short form given never shows.
  EXPECT_EQ(text.find(name + "\""), std::string::npos);
  EXPECT_EQ(headless.Out().find(name + " "), std::string::npos) << headless.Out();
  EXPECT_NE(text.find("\"wieder geöffnet " + address + " verbunden mit 127.0.0.1:"),
            std::string::npos);
}

// The other way round: brixola-kasse listens on a port of the system's choice and names it,
// the simulator connects with tcp:.
TEST(TcpConnect, TheSimulatorConnectsToTheListeningEmulator) {
  TempDir dir;
  WriteConfig(dir.path(), 2);
  Process kasse({kBin + "/brixola-kasse", "--type", "2", "--listen", "0"}, dir.path());
  std::optional<std::size_t> end = kasse.WaitOut("\n");
  ASSERT_TRUE(end && kasse.Out().starts_with("LISTEN 127.0.0.1:")) << kasse.Out() << kasse.Err();
  const std::string address = kasse.Out().substr(7, *end - 7);
  Process headless({kBin + "/brixola-headless"}, dir.path(), {"BRIXOLA_COM1=tcp:" + address});
  kasse.Write("sync 20000\n");
  ASSERT_TRUE(kasse.WaitOut("<- EOT")) << kasse.Out() << kasse.Err() << headless.Out();
  const std::size_t from = kasse.Out().size();
  kasse.Write("table 5 12\n");
  ASSERT_TRUE(kasse.WaitOut("table reply", from)) << kasse.Out() << headless.Out();
  EXPECT_TRUE(headless.WaitOut("Tisch Belegen -> S: 5 Tisch: 12")) << headless.Out();
}

}  // namespace
}  // namespace brixola::e2e

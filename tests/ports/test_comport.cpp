// The QSerialPort adapter over a real pseudo-terminal pair: bytes both ways, the line
// parameters, a device that refuses DTR or does not exist, a flooding peer, a lost device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ports/comport.h"
#include "ports/serialtransport.h"
#include "ptypair.h"
#include "qtapp.h"
#include "settings/globdef.h"

namespace brixola {
namespace {

using brixola::test::EnsureApp;
using brixola::test::PtyPair;
using brixola::test::PumpUntil;

// The serial parameters as the device of an open serial port holds them.
const QSerialPort& SerialOf(const ComPort& port) {
  const auto* t = qobject_cast<const SerialTransport*>(port.TransportInUse());
  if (t == nullptr) throw std::runtime_error("no serial transport");
  return t->Serial();
}

brixola::TKonfig Konfig(uint8_t paritaet = 1, uint8_t stoppBits = 0, uint8_t datenBits = 7,
                        uint16_t baud = 9600) {
  brixola::TKonfig k = brixola::KonfigDefault;
  k.Paritaet = paritaet;
  k.StoppBits = stoppBits;
  k.DatenBits = datenBits;
  k.Baudrate = baud;
  return k;
}

class ComPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(pty.ok());
  }
  QString Slave() const { return QString::fromStdString(pty.SlavePath()); }
  // Everything the port has received, read through the port operations.
  std::string ReadAll() {
    std::string got;
    while (port.PortInCount() > 0) got.push_back(static_cast<char>(port.PortReadByte()));
    return got;
  }

  PtyPair pty;
  ComPort port;
};

TEST_F(ComPortTest, CarriesEveryByteBothWaysOnAPseudoTerminal) {
  // A pseudo-terminal refuses DTR; the port counts as open all the same.
  ASSERT_TRUE(port.Open(Konfig(), Slave())) << port.ErrorText().toStdString();
  EXPECT_TRUE(port.IsOpen());
  EXPECT_TRUE(port.ErrorText().isEmpty());

  const std::string toSim("\x05\x15\x0d\x02K\x03\x00\xff", 8);
  ASSERT_TRUE(pty.Write(toSim));
  std::string got;
  ASSERT_TRUE(PumpUntil([&] {
    got += ReadAll();
    return got.size() >= toSim.size();
  }));
  EXPECT_EQ(got, toSim);
  EXPECT_EQ(port.BytesTaken(), toSim.size());

  const std::string toKasse(
      "\x06\x02"
      "005000070004200001+0000001\x03\x7f\x00",
      31);
  for (char c : toKasse) port.PortWriteByte(static_cast<uint8_t>(c));
  std::string atMaster;
  ASSERT_TRUE(PumpUntil([&] {
    atMaster += pty.Read();
    return atMaster.size() >= toKasse.size();
  }));
  EXPECT_EQ(atMaster, toKasse);
}

TEST_F(ComPortTest, ReadOnEmptyBufferGivesZeroAndDiscardInDropsWaitingBytes) {
  ASSERT_TRUE(port.Open(Konfig(), Slave()));
  EXPECT_EQ(port.PortInCount(), 0);
  EXPECT_EQ(port.PortReadByte(), 0);
  EXPECT_EQ(port.BytesTaken(), 0u);

  ASSERT_TRUE(pty.Write("ABCDEF"));
  ASSERT_TRUE(PumpUntil([&] { return port.PortInCount() == 6; }));
  port.PortDiscardIn();
  EXPECT_EQ(port.PortInCount(), 0);

  // The port goes on receiving after a discard.
  ASSERT_TRUE(pty.Write("G"));
  ASSERT_TRUE(PumpUntil([&] { return port.PortInCount() == 1; }));
  EXPECT_EQ(port.PortReadByte(), 'G');
}

TEST_F(ComPortTest, AppliesTheLineParametersOfTheSettings) {
  struct Case {
    const char* name;
    uint8_t paritaet, stoppBits, datenBits;
    QSerialPort::Parity parity;
    QSerialPort::StopBits stop;
  };
  // Applied in order on the same open port: selector values without a meaning keep the
  // previous setting.
  const Case cases[] = {
      {"odd, selector 0 is one stop bit", 1, 0, 7, QSerialPort::OddParity, QSerialPort::OneStop},
      {"even, selector 1 (\"1,5\") is one stop bit", 2, 1, 8, QSerialPort::EvenParity,
       QSerialPort::OneStop},
      {"none, two stop bits", 0, 2, 8, QSerialPort::NoParity, QSerialPort::TwoStop},
      {"parity 3 and stop selector 7 keep the previous", 3, 7, 7, QSerialPort::NoParity,
       QSerialPort::TwoStop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(port.Open(Konfig(c.paritaet, c.stoppBits, c.datenBits, 19200), Slave()))
        << port.ErrorText().toStdString();
    EXPECT_EQ(SerialOf(port).parity(), c.parity);
    EXPECT_EQ(SerialOf(port).stopBits(), c.stop);
    EXPECT_EQ(SerialOf(port).dataBits(), static_cast<QSerialPort::DataBits>(c.datenBits));
    EXPECT_EQ(SerialOf(port).baudRate(), 19200);
    EXPECT_EQ(SerialOf(port).flowControl(), QSerialPort::NoFlowControl);
  }
}

TEST(ComPortFirstOpen, ParityAndStopSelectorsWithoutMeaningGiveNoParityAndOneStopBit) {
  EnsureApp();
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  ComPort port;
  ASSERT_TRUE(port.Open(Konfig(3, 9), QString::fromStdString(pty.SlavePath())));
  EXPECT_EQ(SerialOf(port).parity(), QSerialPort::NoParity);
  EXPECT_EQ(SerialOf(port).stopBits(), QSerialPort::OneStop);
}

TEST_F(ComPortTest, RefusedParametersAndMissingDevicesFailAndLeaveThePortClosed) {
  struct Case {
    const char* name;
    brixola::TKonfig konfig;
    QString device;
  };
  const Case cases[] = {
      {"device does not exist", Konfig(), QStringLiteral("/dev/brixola-no-such-tty")},
      {"no device", Konfig(), QString()},
      {"0 data bits (empty settings file)", Konfig(1, 0, 0), Slave()},
      {"baud rate 0", Konfig(1, 0, 7, 0), Slave()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(port.Open(Konfig(), Slave()));  // an open port is closed by a failed open
    EXPECT_FALSE(port.Open(c.konfig, c.device));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.ErrorText().isEmpty());
    // The port operations on a closed port: nothing waiting, nothing read, writes dropped.
    EXPECT_EQ(port.PortInCount(), 0);
    EXPECT_EQ(port.PortReadByte(), 0);
    port.PortWriteByte(0x06);
    port.PortDiscardIn();
    port.PortDiscardOut();
  }
}

// A second simulator on the same device is told that the device is in use.
TEST_F(ComPortTest, ADeviceOpenInAnotherPortIsReportedInUse) {
  ASSERT_TRUE(port.Open(Konfig(), Slave()));
  ComPort second;
  EXPECT_FALSE(second.Open(Konfig(), Slave()));
  EXPECT_TRUE(second.ErrorText().startsWith(QStringLiteral("wird bereits")))
      << second.ErrorText().toStdString();
  EXPECT_TRUE(port.IsOpen());
}

TEST(ComPortNaming, ComNumberNamesTheEnvironmentDeviceElseTtyS) {
  qputenv("BRIXOLA_COM7", "/tmp/brixola-test-com7");
  qunsetenv("BRIXOLA_COM3");
  EXPECT_EQ(ComPort::DeviceForComNr(7), QStringLiteral("/tmp/brixola-test-com7"));
  EXPECT_EQ(ComPort::DeviceForComNr(3), QStringLiteral("/dev/ttyS2"));
  EXPECT_EQ(ComPort::DeviceForComNr(1), QStringLiteral("/dev/ttyS0"));
  qunsetenv("BRIXOLA_COM7");
}

TEST_F(ComPortTest, AFloodingPeerNeitherGrowsTheBufferNorStallsTheReceiver) {
  ASSERT_TRUE(port.Open(Konfig(), Slave()));
  std::string flood;
  for (int i = 0; i < 300 * 1024; ++i) flood.push_back(static_cast<char>('a' + i % 26));

  std::size_t sent = 0;
  std::string got;
  qint64 maxWaiting = 0;
  ASSERT_TRUE(PumpUntil(
      [&] {
        // The register writes as fast as the pseudo-terminal takes it.
        while (sent < flood.size()) {
          ssize_t n = ::write(pty.MasterFd(), flood.data() + sent, flood.size() - sent);
          if (n <= 0) break;
          sent += static_cast<std::size_t>(n);
        }
        maxWaiting = std::max<qint64>(maxWaiting, SerialOf(port).bytesAvailable());
        // The simulator takes at most 1000 bytes per tick, like the poll tick.
        for (int i = 0; i < 1000 && port.PortInCount() > 0; ++i) {
          got.push_back(static_cast<char>(port.PortReadByte()));
        }
        return got.size() >= flood.size();
      },
      60000));
  EXPECT_TRUE(got == flood);
  EXPECT_LE(maxWaiting, ComPort::kReadBufferCap);
}

TEST_F(ComPortTest, AByteWrittenIsSentEvenWhenADiscardFollowsAtOnce) {
  ASSERT_TRUE(port.Open(Konfig(), Slave()));
  // The ACK of a poll, then a resend that discards both directions first, with no event-loop
  // pass in between: the ACK must reach the register before the resent telegram.
  port.PortWriteByte(0x06);
  port.PortDiscardIn();
  port.PortDiscardOut();
  for (char c : std::string("\x02K\x03\x48")) port.PortWriteByte(static_cast<uint8_t>(c));
  std::string atMaster;
  ASSERT_TRUE(PumpUntil([&] {
    atMaster += pty.Read();
    return atMaster.size() >= 5;
  }));
  EXPECT_EQ(atMaster, "\x06\x02K\x03\x48");
}

TEST_F(ComPortTest, AHeldBatchLeavesAtItsLastReleaseInTheOrderWritten) {
  ASSERT_TRUE(port.Open(Konfig(), Slave()));
  // A tick with a nested tick: nothing leaves while a batch is held, however long the event
  // loop runs; the last release hands everything on in the order written.
  port.HoldOutput();
  port.PortWriteByte(0x06);
  port.HoldOutput();
  port.PortWriteByte(0x15);
  port.ReleaseOutput();
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(pty.Read(), "");
  EXPECT_EQ(port.BytesPendingOut(), 2);
  port.ReleaseOutput();
  EXPECT_EQ(port.BytesPendingOut(), 0);
  std::string atMaster;
  ASSERT_TRUE(PumpUntil([&] {
    atMaster += pty.Read();
    return atMaster.size() >= 2;
  }));
  EXPECT_EQ(atMaster, "\x06\x15");

  // Outside a batch a byte leaves at the event loop's next pass, no SendPending needed.
  port.PortWriteByte(0x04);
  atMaster.clear();
  ASSERT_TRUE(PumpUntil([&] {
    atMaster += pty.Read();
    return !atMaster.empty();
  }));
  EXPECT_EQ(atMaster, "\x04");
}

TEST_F(ComPortTest, APeerThatNeverReadsKeepsTheOutputQueueBounded) {
  QStringList notices;
  port.SetNoticeHandler([&](const QString& text) { notices << text; });
  ASSERT_TRUE(port.Open(Konfig(), Slave()));
  const int written = 1024 * 1024;
  for (int i = 0; i < written; ++i) port.PortWriteByte(0x06);  // the register reads nothing
  EXPECT_LE(port.BytesPendingOut(), ComPort::kWriteBufferCap);
  EXPECT_GT(port.BytesDroppedOut(), 0u);
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices[0],
            QStringLiteral("Schnittstelle %1 nimmt keine Daten an - Ausgabe wird verworfen")
                .arg(Slave()));

  // Once the register reads again, everything still queued leaves, in order.
  std::string atMaster;
  ASSERT_TRUE(PumpUntil([&] {
    atMaster += pty.Read();
    return port.BytesPendingOut() == 0;
  }));
  PumpUntil([] { return false; }, 50);
  atMaster += pty.Read();
  EXPECT_EQ(atMaster.size() + port.BytesDroppedOut(), static_cast<std::size_t>(written));
  EXPECT_EQ(atMaster.find_first_not_of('\x06'), std::string::npos);
}

// A lost device: the pseudo-terminal's master closes (as an unplugged adapter would), and a
// new one appears under the same name. The device name is a symbolic link, like a udev name.
TEST(ComPortLoss, ReportsOnceClosesAndReopensTheSameDeviceWhenItIsBack) {
  EnsureApp();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString link = dir.filePath(QStringLiteral("ttyKasse"));

  auto first = std::make_unique<PtyPair>();
  ASSERT_TRUE(first->ok());
  ASSERT_TRUE(QFile::link(QString::fromStdString(first->SlavePath()), link));

  ComPort port;
  port.SetRetryInterval(50);
  QStringList notices;
  port.SetNoticeHandler([&](const QString& text) { notices << text; });
  std::vector<PortState> states;
  QObject::connect(&port, &ComPort::stateChanged, [&](PortState s) { states.push_back(s); });
  ASSERT_TRUE(port.Open(Konfig(), link));

  first->Close();  // the peer hangs up
  // The device is gone: its name goes too, so that a pseudo-terminal another program opens
  // meanwhile under the same number is not taken for it.
  ASSERT_TRUE(QFile::remove(link));
  ASSERT_TRUE(PumpUntil([&] { return port.IsLost(); }));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.PortInCount(), 0);
  // Further errors and failed attempts add nothing.
  PumpUntil([] { return false; }, 300);
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices[0],
            QStringLiteral("Schnittstelle %1 getrennt - neuer Versuch jede Sekunde").arg(link));

  // The device is back under the same name.
  PtyPair second;
  ASSERT_TRUE(second.ok());
  ASSERT_TRUE(QFile::link(QString::fromStdString(second.SlavePath()), link));
  ASSERT_TRUE(PumpUntil([&] { return port.IsOpen(); }));
  ASSERT_EQ(notices.size(), 2);
  EXPECT_EQ(notices[1], QStringLiteral("Schnittstelle %1 wieder geöffnet").arg(link));
  EXPECT_EQ(SerialOf(port).parity(), QSerialPort::OddParity);  // the settings of the last open
  // Lost, retrying once however many attempts fail, open again.
  EXPECT_EQ(states,
            (std::vector<PortState>{PortState::Lost, PortState::Retrying, PortState::Open}));

  ASSERT_TRUE(second.Write("\x05"));
  ASSERT_TRUE(PumpUntil([&] { return port.PortInCount() == 1; }));
  EXPECT_EQ(port.PortReadByte(), 0x05);
  port.PortWriteByte(0x06);
  std::string atMaster;
  ASSERT_TRUE(PumpUntil([&] {
    atMaster += second.Read();
    return !atMaster.empty();
  }));
  EXPECT_EQ(atMaster, "\x06");
}

TEST(ComPortLoss, ADeliberateOpenEndsTheReconnectAttempts) {
  EnsureApp();
  auto first = std::make_unique<PtyPair>();
  ASSERT_TRUE(first->ok());
  ComPort port;
  port.SetRetryInterval(20);
  int notices = 0;
  port.SetNoticeHandler([&](const QString&) { ++notices; });
  ASSERT_TRUE(port.Open(Konfig(), QString::fromStdString(first->SlavePath())));
  first->Close();
  ASSERT_TRUE(PumpUntil([&] { return port.IsLost(); }));

  PtyPair other;
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(port.Open(Konfig(), QString::fromStdString(other.SlavePath())));
  EXPECT_FALSE(port.IsLost());
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(notices, 1);  // no "wieder geöffnet" and no further attempt
  EXPECT_EQ(port.Device(), QString::fromStdString(other.SlavePath()));
}

}  // namespace
}  // namespace brixola

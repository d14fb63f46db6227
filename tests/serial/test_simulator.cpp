// The shared simulator runner over a real pseudo-terminal: the message pump runs the nested
// poll ticks that read the register's ACK while the telegram sender waits, and it runs no
// tick while the poll timer is off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <string>
#include <thread>

#include "ptypair.h"
#include "qtapp.h"
#include "settings/globdef.h"
#include "simulator.h"

namespace brixola {
namespace {

using brixola::test::EnsureApp;
using brixola::test::PtyPair;
using brixola::test::PumpUntil;

class SimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(pty.ok());
    qputenv("BRIXOLA_COM1", QByteArray::fromStdString(pty.SlavePath()));
  }
  void TearDown() override { qunsetenv("BRIXOLA_COM1"); }
  bool LogHas(Simulator& sim, const std::string& part) {
    for (const std::string& line : sim.Core().ErrList()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

  PtyPair pty;
};

TEST_F(SimulatorTest, TheRealPumpSeesTheRegistersAckWhileTheSenderWaits) {
  Simulator sim;
  int failures = 0;
  sim.SetHooks(
      {.busyCursor = {}, .askForPort = {}, .openFailed = [&](const QString&) { ++failures; }});
  sim.Core().Konfig = brixola::KonfigDefault;  // VENTRA, line protocol, COM1
  ASSERT_TRUE(sim.OpenComPort());
  ASSERT_EQ(failures, 0);
  sim.Core().SendBtnClick({.service = 5, .table = 7, .seat = 0, .plu = 42, .quantity = 1});
  ASSERT_EQ(sim.Core().SendeBuffer().size(), 1u);

  // The register, on its own thread: asks for data with "K" and acknowledges the telegram
  // as soon as its LRC has arrived.
  const std::string expected = std::string("\x02") + "005000070004200001+0000001" + "\x03";
  std::string received;
  std::atomic<bool> acked{false};
  std::thread kasse([&] {
    const std::string request("\x02K\x03H", 4);  // LRC of "K": 3 xor 'K'
    if (::write(pty.MasterFd(), request.data(), request.size()) != 4) return;
    QElapsedTimer clock;
    clock.start();
    char buf[256];
    while (clock.elapsed() < 20000) {
      ssize_t n = ::read(pty.MasterFd(), buf, sizeof buf);
      if (n > 0) received.append(buf, static_cast<std::size_t>(n));
      if (received.size() >= expected.size() + 1) {
        const char ack = 0x06;
        acked = ::write(pty.MasterFd(), &ack, 1) == 1;
        return;
      }
      QThread::msleep(1);
    }
  });
  const bool done = PumpUntil([&] { return sim.Core().SendeBuffer().empty(); }, 20000);
  kasse.join();
  ASSERT_TRUE(done);
  EXPECT_TRUE(acked);
  ASSERT_EQ(received.size(), expected.size() + 1);
  EXPECT_EQ(received.substr(0, expected.size()), expected);
  EXPECT_TRUE(LogHas(sim, "Meldung abgesetzt"));
}

TEST_F(SimulatorTest, ThePumpRunsNoTickWhileThePollTimerIsOff) {
  Simulator sim;
  sim.Core().Konfig = brixola::KonfigDefault;
  sim.Core().Konfig.KassenTyp = 3;  // no protocol: the tick only drains
  ASSERT_TRUE(sim.OpenComPort());
  sim.SetTickEnabled(false);
  ASSERT_TRUE(pty.Write("abc"));
  QElapsedTimer clock;
  clock.start();
  while (sim.Port().PortInCount() < 3 && clock.elapsed() < 10000) sim.Host().PumpMessages();
  EXPECT_EQ(sim.Port().PortInCount(), 3);
  EXPECT_EQ(sim.Port().BytesTaken(), 0u);

  sim.SetTickEnabled(true);
  sim.Host().PumpMessages();
  EXPECT_EQ(sim.Port().BytesTaken(), 3u);
}

TEST(QtHostClock, TimeOfDayIsHoursMinutesSeconds) {
  EnsureApp();
  ComPort port;
  QtHost host(port);
  const std::string t = host.TimeOfDay();
  ASSERT_EQ(t.size(), 8u);
  EXPECT_EQ(t[2], ':');
  EXPECT_EQ(t[5], ':');
  const uint32_t a = host.TickCount();
  QThread::msleep(5);
  EXPECT_GE(static_cast<uint32_t>(host.TickCount() - a), 5u);  // wrap-safe difference
}

}  // namespace
}  // namespace brixola

// Timer1 rests while no poll tick could do anything and wakes when bytes arrive: over a real
// pseudo-terminal, a poll arriving at a resting timer is answered, a block exchange's
// countdown still runs out and returns the link to idle, and while the settings dialog has
// the tick switched off arriving bytes wait for it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <string>

#include "app/simulator.h"
#include "ptypair.h"
#include "qtapp.h"
#include "settings/globdef.h"
#include "simprobe.h"

namespace brixola {
namespace {

using brixola::test::EnsureApp;
using brixola::test::PtyPair;
using brixola::test::PumpUntil;

class Timer1Rest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(pty.ok());
    qputenv("BRIXOLA_COM1", QByteArray::fromStdString(pty.SlavePath()));
  }
  void TearDown() override { qunsetenv("BRIXOLA_COM1"); }

  // Opens the port with the defaults and the given register type; waits until Timer1 rests.
  void Open(Simulator& sim, uint8_t typ, int32_t timeout1 = 1000) {
    brixola::TKonfig konfig = brixola::KonfigDefault;
    konfig.KassenTyp = typ;
    konfig.Timeout1 = timeout1;
    SimulatorProbe::Core(sim).ApplyKonfig(konfig);
    ASSERT_TRUE(sim.OpenComPort());
    ASSERT_TRUE(PumpUntil([&] { return !SimulatorProbe::Timer1(sim).isActive(); }));
    ASSERT_TRUE(sim.TickEnabled());
  }

  PtyPair pty;
};

TEST_F(Timer1Rest, APollAtARestingTimerIsAnsweredAndTheTimerRestsAgain) {
  Simulator sim;
  Open(sim, 1);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(pty.Write("\x05"));
    std::string got;
    ASSERT_TRUE(PumpUntil([&] { return !(got += pty.Read()).empty(); }));
    EXPECT_EQ(got, "\x06");
    EXPECT_TRUE(PumpUntil([&] { return !SimulatorProbe::Timer1(sim).isActive(); }));
  }
  EXPECT_EQ(SimulatorProbe::Port(sim).BytesTaken(), 3u);
}

TEST_F(Timer1Rest, TheBlockCountdownRunsOutWithNoFurtherByte) {
  Simulator sim;
  Open(sim, 2, 200);               // Timeout1: 200 ticks
  ASSERT_TRUE(pty.Write("\x04"));  // EOT opens an exchange; the register then falls silent
  ASSERT_TRUE(PumpUntil([&] { return SimulatorProbe::Core(sim).CountdownRunning(); }));
  EXPECT_TRUE(SimulatorProbe::Timer1(sim).isActive());  // the countdown keeps it ticking
  ASSERT_TRUE(PumpUntil([&] { return !SimulatorProbe::Core(sim).CountdownRunning(); }));
  EXPECT_TRUE(PumpUntil([&] { return !SimulatorProbe::Timer1(sim).isActive(); }));
  // The link is idle again: the rest of the exchange is ignored, nothing is answered.
  ASSERT_TRUE(pty.Write("1\x05"));
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(pty.Read(), "");
}

// Bytes are handled when they arrive, between the timer's ticks too; however often they come,
// BlockTimer counts once per millisecond, so the time-out keeps its length.
TEST_F(Timer1Rest, BytesArrivingDuringTheCountdownLeaveTheTimeOutItsLength) {
  Simulator sim;
  Open(sim, 2, 100);               // Timeout1: 100 ticks of 1 ms
  ASSERT_TRUE(pty.Write("\x04"));  // EOT: the link waits for the direction
  ASSERT_TRUE(PumpUntil([&] { return SimulatorProbe::Core(sim).CountdownRunning(); }));
  QElapsedTimer clock;
  clock.start();
  int strays = 0;
  while (SimulatorProbe::Core(sim).CountdownRunning() && clock.elapsed() < 5000) {
    ASSERT_TRUE(pty.Write("x"));  // no direction: reported, neither state nor timer change
    ++strays;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::usleep(200);
  }
  EXPECT_FALSE(SimulatorProbe::Core(sim).CountdownRunning());
  EXPECT_GE(clock.elapsed(), 99) << strays << " stray bytes";
  EXPECT_GT(strays, 100);  // more arrivals than milliseconds
}

TEST_F(Timer1Rest, BytesWaitWhileTheTickIsSwitchedOff) {
  Simulator sim;
  Open(sim, 1);
  sim.SetTickEnabled(false);  // the settings dialog is open
  ASSERT_TRUE(pty.Write("\x05"));
  ASSERT_TRUE(PumpUntil([&] { return SimulatorProbe::Port(sim).PortInCount() == 1; }));
  PumpUntil([] { return false; }, 50);
  EXPECT_FALSE(SimulatorProbe::Timer1(sim).isActive());
  EXPECT_EQ(SimulatorProbe::Port(sim).BytesTaken(), 0u);
  EXPECT_EQ(pty.Read(), "");

  sim.SetTickEnabled(true);  // the dialog closed
  std::string got;
  ASSERT_TRUE(PumpUntil([&] { return !(got += pty.Read()).empty(); }));
  EXPECT_EQ(got, "\x06");
}

}  // namespace
}  // namespace brixola

// The shared simulator runner over a real pseudo-terminal: the message pump runs the nested
// poll ticks that read the register's ACK while the telegram sender waits, and it runs no
// tick while the poll timer is off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/conformancesession.h"
#include "app/simulator.h"
#include "fakes.h"
#include "ptypair.h"
#include "qtapp.h"
#include "settings/globdef.h"
#include "simprobe.h"

namespace brixola {
namespace {

using brixola::test::EditKonfig;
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
    for (const std::string& line : sim.ErrList()) {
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
  SimulatorProbe::Core(sim).ApplyKonfig(brixola::KonfigDefault);  // VENTRA, line protocol, COM1
  ASSERT_TRUE(sim.OpenComPort());
  ASSERT_EQ(failures, 0);
  sim.SendBtnClick({.service = 5, .table = 7, .seat = 0, .plu = 42, .quantity = 1});
  ASSERT_EQ(sim.SendeBuffer().size(), 1u);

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
  const bool done = PumpUntil([&] { return sim.SendeBuffer().empty(); }, 20000);
  kasse.join();
  ASSERT_TRUE(done);
  EXPECT_TRUE(acked);
  ASSERT_EQ(received.size(), expected.size() + 1);
  EXPECT_EQ(received.substr(0, expected.size()), expected);
  EXPECT_TRUE(LogHas(sim, "Meldung abgesetzt"));
}

TEST_F(SimulatorTest, ThePumpRunsNoTickWhileThePollTimerIsOff) {
  Simulator sim;
  SimulatorProbe::Core(sim).ApplyKonfig(brixola::KonfigDefault);
  // No protocol: the tick only drains.
  EditKonfig(SimulatorProbe::Core(sim), [](TKonfig& k) { k.KassenTyp = 3; });
  ASSERT_TRUE(sim.OpenComPort());
  sim.SetTickEnabled(false);
  ASSERT_TRUE(pty.Write("abc"));
  QElapsedTimer clock;
  clock.start();
  while (SimulatorProbe::Port(sim).PortInCount() < 3 && clock.elapsed() < 10000)
    SimulatorProbe::Host(sim).PumpMessages();
  EXPECT_EQ(SimulatorProbe::Port(sim).PortInCount(), 3);
  EXPECT_EQ(SimulatorProbe::Port(sim).BytesTaken(), 0u);

  sim.SetTickEnabled(true);
  SimulatorProbe::Host(sim).PumpMessages();
  EXPECT_EQ(SimulatorProbe::Port(sim).BytesTaken(), 3u);
}

// The settings dialog switches the poll tick off: a hold of the simulator's own, told as
// events, during which the conformance run's clock stands still (no step's time runs out
// because the simulator did not read the register's bytes).
TEST_F(SimulatorTest, TheSettingsDialogsHoldIsAnEventAndStopsTheConformanceClock) {
  Simulator sim;
  SimulatorProbe::Core(sim).ApplyKonfig(brixola::KonfigDefault);
  ASSERT_TRUE(sim.OpenComPort());
  ConformanceSession session(sim);
  std::vector<Event> holds;
  const ScopedSubscription subscription = sim.Subscribe([&holds](const Event& e) {
    if (e.kind == EventKind::HoldStarted || e.kind == EventKind::HoldEnded) holds.push_back(e);
  });
  constexpr int kHoldMs = 1000;
  sim.SetTickEnabled(false);
  const uint64_t atStart = session.NowMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
  EXPECT_EQ(session.NowMs(), atStart) << "the run's clock stands still during the hold";
  sim.SetTickEnabled(true);
  EXPECT_LT(session.NowMs() - atStart, static_cast<uint64_t>(kHoldMs));
  ASSERT_EQ(holds.size(), 2u);
  EXPECT_EQ(holds[0].kind, EventKind::HoldStarted);
  EXPECT_EQ(holds[0].hold, Hold::SettingsDialog);
  EXPECT_EQ(holds[1].kind, EventKind::HoldEnded);
  EXPECT_GE(holds[1].count, static_cast<uint64_t>(kHoldMs));
  EXPECT_EQ(EventKey(holds[1].kind), "hold_ended");
}

// A finding and the trace row of the frame it is about carry one time in a step's evidence:
// the run's clock at the frame's last byte, when the links decided on it.
TEST_F(SimulatorTest, AFindingAndItsFramesTraceRowShowOneTime) {
  Simulator sim;
  SimulatorProbe::Core(sim).ApplyKonfig(brixola::KonfigDefault);
  ASSERT_TRUE(sim.OpenComPort());
  ConformanceSession session(sim);
  session.Start(conformance::RunOptions{});
  // "K" with a wrong LRC, sent slowly so that its first and last byte lie apart, then a poll
  // that begins the next frame.
  for (char c : std::string("\x02K\x03X", 4)) {
    ASSERT_TRUE(pty.Write(std::string(1, c)));
    PumpUntil([] { return false; }, 30);
  }
  ASSERT_TRUE(pty.Write("\x05"));
  std::string note, row;
  PumpUntil(
      [&] {
        for (const conformance::StepResult& r : session.Current()->Results()) {
          for (const std::string& line : r.evidence) {
            if (line.find(" s  Kassenfehler") != std::string::npos) note = line;
            if (line.find(" s rx  02 4B 03 58") != std::string::npos) row = line;
          }
        }
        return !note.empty() && !row.empty();
      },
      5000);
  ASSERT_FALSE(note.empty());
  ASSERT_FALSE(row.empty()) << note;
  // "12.345678 s  Kassenfehler: ..." and "  12.345678 s rx  02 4B 03 58  ..."
  const auto time = [](const std::string& line) {
    const std::size_t at = line.find_first_not_of(' ');
    return line.substr(at, line.find(" s", at) - at);
  };
  EXPECT_EQ(time(row), time(note)) << note << "\n" << row;
  session.Abort(QStringLiteral("Test zu Ende"));
}

// Every pair of register types, switched at run time through the confirmed settings while the
// old type's exchange stands half done: the new type's polls are answered within a second.
TEST_F(SimulatorTest, EveryChangeOfTheRegisterTypeAnswersTheNewTypesPolls) {
  QTemporaryDir dir;  // the confirmed settings are saved in the working directory
  ASSERT_TRUE(dir.isValid());
  const QString oldDir = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  struct Restore {
    QString dir;
    ~Restore() { QDir::setCurrent(dir); }
  } restore{oldDir};

  const auto poll = [](int type) {
    return type == 2 ? std::string(
                           "\x04"
                           "0\x05")
                     : std::string("\x05");
  };
  const auto answer = [](int type) {
    return type == 2 ? std::string("\x04") : std::string("\x06");
  };
  const auto half = [](int type) {
    return type == 2 ? std::string(
                           "\x04"
                           "0\x05")
                     : std::string("\x02K");
  };
  const auto use = [](int type) {
    const bool block = type == 2;  // the presets of the settings dialog
    brixola::TKonfig k = brixola::KonfigDefault;
    k.KassenTyp = static_cast<uint8_t>(type);
    k.DatenBits = block ? 8 : 7;
    k.Paritaet = block ? 0 : 1;
    k.StoppBits = block ? 2 : 0;
    return k;
  };
  // Sends the poll and collects the answer for up to a second.
  const auto polled = [&](int type) {
    pty.Read();
    pty.Write(poll(type));
    std::string got;
    PumpUntil(
        [&] {
          got += pty.Read();
          return got.size() >= answer(type).size();
        },
        1000);
    return got;
  };

  for (int from = 0; from <= 2; ++from) {
    for (int to = 0; to <= 2; ++to) {
      if (from == to) continue;
      SCOPED_TRACE("from " + std::to_string(from) + " to " + std::to_string(to));
      Simulator sim;
      SimulatorProbe::Core(sim).ApplyKonfig(use(from));
      ASSERT_TRUE(sim.OpenComPort());
      EXPECT_EQ(polled(from), answer(from));
      pty.Write(half(from));
      PumpUntil([] { return false; }, 100);  // the simulator takes it in
      sim.ApplySettings(use(to));
      EXPECT_EQ(polled(to), answer(to));
      EXPECT_EQ(polled(to), answer(to));
    }
  }
}

// Confirmed settings are saved with the port map, and a file that cannot be written is told
// to the caller by name (it used to be dropped without a word).
TEST_F(SimulatorTest, ApplySettingsSavesBothFilesAndNamesOneItCannotWrite) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString oldDir = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  struct Restore {
    QString dir;
    ~Restore() { QDir::setCurrent(dir); }
  } restore{oldDir};
  brixola::TKonfig k = brixola::KonfigDefault;
  k.ComNr = 0;  // no port: the open asks, and nobody answers
  {
    Simulator sim;
    EXPECT_EQ(sim.ApplySettings(k, {{3, QStringLiteral("/dev/ttyUSB0")}}), QString());
    brixola::TKonfig saved{};
    EXPECT_TRUE(brixola::LoadConfig(saved));
    EXPECT_EQ(saved.KassenTyp, k.KassenTyp);
    EXPECT_EQ(brixola::MappedDevice(3), QStringLiteral("/dev/ttyUSB0"));
  }
  ASSERT_TRUE(QFile::remove(QStringLiteral("Brixola.CFG")));
  ASSERT_TRUE(QDir().mkdir(QStringLiteral("Brixola.CFG")));  // not a file: cannot be written
  Simulator sim;
  const QString failed = sim.ApplySettings(k);
  EXPECT_TRUE(failed.contains(QStringLiteral("Brixola.CFG"))) << failed.toStdString();
  EXPECT_FALSE(failed.contains(QStringLiteral("Brixola.ports"))) << failed.toStdString();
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

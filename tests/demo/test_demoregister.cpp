// The demo register inside the program: it reaches the simulator over its pseudo-terminal
// pair, orders, cancels and fetches the queued booking, outlasts a simulator that stops
// answering (the settings dialog switches the poll tick off) by waiting for it, follows each
// change of the register type, and its lines come before the simulator's reaction in the log.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "app/simulator.h"
#include "demo/demoregister.h"
#include "fakes.h"
#include "ptypair.h"
#include "qtapp.h"
#include "settings/globdef.h"
#include "simprobe.h"

namespace brixola {
namespace {

using brixola::test::EnsureApp;
using brixola::test::PumpUntil;

// Generous bounds that only keep a broken demo from hanging the test.
constexpr int kPatienceMs = 30000;

class DemoRegisterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(dir.isValid());
    oldDir = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));  // confirmed settings are saved here
    simulator = std::make_unique<Simulator>();
    QObject::connect(&sim(), &Simulator::logAppended,
                     [this](const QString& line, int) { lines << line; });
  }
  void TearDown() override { QDir::setCurrent(oldDir); }
  // The index of the first line at or after `from` that contains `part`; -1 if none.
  qsizetype Find(const QString& part, qsizetype from = 0) const {
    for (qsizetype i = from; i < lines.size(); ++i) {
      if (lines[i].contains(part)) return i;
    }
    return -1;
  }
  bool Await(const QString& part, qsizetype from = 0) {
    return PumpUntil([&] { return Find(part, from) >= 0; }, kPatienceMs);
  }
  void Pump(int ms) {
    QElapsedTimer clock;
    clock.start();
    PumpUntil([&] { return clock.elapsed() > ms; }, ms + 1000);
  }
  void Switch(uint8_t kassenTyp) {
    brixola::TKonfig k = sim().Konfig();
    k.KassenTyp = kassenTyp;
    const bool block = kassenTyp == 2;  // the presets of the settings dialog
    k.DatenBits = block ? 8 : 7;
    k.Paritaet = block ? 0 : 1;
    k.StoppBits = block ? 2 : 0;
    sim().ApplySettings(k);
  }

  Simulator& sim() { return *simulator; }

  QTemporaryDir dir;
  QString oldDir;
  std::unique_ptr<Simulator> simulator;  // made once the application object exists
  QStringList lines;
};

TEST_F(DemoRegisterTest, PlaysTheRegisterSurvivesASilentSimulatorAndFollowsTheType) {
  DemoRegister demo(sim());
  QString why;
  ASSERT_TRUE(demo.Start(why)) << why.toStdString();
  sim().Start();  // a new settings file: VENTRA on COM1
  // The simulator opens the demo's device whatever the port number; the environment of the
  // process stays as it was.
  EXPECT_TRUE(qEnvironmentVariableIsEmpty("BRIXOLA_COM1"));
  ASSERT_TRUE(sim().OpenComPort());
  EXPECT_TRUE(sim().PortDescription().startsWith(demo.Device() + ' '));
  sim().SendBtnClick({.service = 5, .table = 12, .seat = 0, .plu = 42, .quantity = 1});

  // Orders, cancellations and the fetch of the queued booking.
  ASSERT_TRUE(Await(QStringLiteral("[Kasse] spielt VENTRA")));
  ASSERT_TRUE(Await(QStringLiteral("Bestellung : Kellner")));
  ASSERT_TRUE(Await(QStringLiteral("Storno : Kellner")));
  ASSERT_TRUE(Await(QStringLiteral("005000120004200001+0000001")));
  EXPECT_TRUE(sim().SendeBuffer().empty());
  // Cause before effect: the register's order comes before the simulator's line about it.
  const qsizetype order = Find(QStringLiteral("Bestellung : Kellner"));
  const qsizetype sent = Find(QStringLiteral("[Kasse] -> STX \"/"));
  ASSERT_GE(sent, 0);
  EXPECT_LT(sent, order);

  // The settings dialog stays open longer than the register waits for any answer: the
  // register waits, and reports no error.
  const qsizetype beforeDialog = lines.size();
  sim().SetTickEnabled(false);
  Pump(8000);
  sim().SetTickEnabled(true);
  const qsizetype afterDialog = lines.size();
  EXPECT_TRUE(Await(QStringLiteral("Bestellung : Kellner"), afterDialog));
  EXPECT_EQ(Find(QStringLiteral("[Kasse] Fehler"), beforeDialog), -1)
      << lines.mid(beforeDialog).join('\n').toStdString();
  EXPECT_EQ(Find(QStringLiteral("Kassenfehler"), beforeDialog), -1)
      << lines.mid(beforeDialog).join('\n').toStdString();
  EXPECT_EQ(sim().Counters().Get(monitor::Counter::Timeouts), 0u);

  // BRIXOLA: table jobs fill the open tables.
  Switch(0);
  ASSERT_TRUE(Await(QStringLiteral("[Kasse] spielt BRIXOLA")));
  EXPECT_TRUE(PumpUntil([&] { return !sim().OpenTables().empty(); }, kPatienceMs));

  // TARVENIK: the block protocol.
  Switch(2);
  const qsizetype tarvenik = lines.size();
  ASSERT_TRUE(Await(QStringLiteral("[Kasse] spielt TARVENIK"), tarvenik));
  EXPECT_TRUE(Await(QStringLiteral("[Kasse]    Buchungsantwort"), tarvenik));
}

}  // namespace
}  // namespace brixola

// The port map beside the settings file: its lines, what COMn opens with and without it, and
// that the settings file stays untouched.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ports/comport.h"
#include "ports/portmap.h"

namespace brixola {
namespace {

// Runs a test in a fresh working directory, as the program keeps its files there.
class PortMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    old_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    // An inherited variable would win over the map file and hide the mapping under test, so both
    // start unset.
    qunsetenv("BRIXOLA_COM1");
    qunsetenv("BRIXOLA_COM2");
  }
  void TearDown() override {
    // Leaves the temporary directory before dir_ is destroyed and deletes it.
    QDir::setCurrent(old_);
    qunsetenv("BRIXOLA_COM1");
  }
  static void Write(const QByteArray& text) {
    QFile f(QString::fromLatin1(kPortMapFile));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The QFile destructor closes and flushes the file on return, so a test can load it straight
    // away.
    f.write(text);
  }

  QTemporaryDir dir_;
  QString old_;
};

TEST_F(PortMapTest, ReadsComLinesAndSkipsEverythingElse) {
  Write(
      "COM1=/dev/ttyUSB0\n"
      "# a comment\n"
      "  com3 = /dev/pts/4  \n"
      "COM0=/dev/ttyS9\n"
      "COM256=/dev/ttyS9\n"
      "COMx=/dev/ttyS9\n"
      "COM4=\n"
      "garbage\n");
  // Two lines survive: case and surrounding blanks don't matter ("  com3 = /dev/pts/4  " gives 3),
  // while 0, 256, a non-number and an empty device are dropped.
  const PortMap map = LoadPortMap();
  EXPECT_EQ(map, (PortMap{{1, "/dev/ttyUSB0"}, {3, "/dev/pts/4"}}));
}

TEST_F(PortMapTest, AMissingFileIsAnEmptyMap) {
  EXPECT_TRUE(LoadPortMap().empty());
}

TEST_F(PortMapTest, SetAndRemoveAMappingKeepsTheOthers) {
  ASSERT_TRUE(SetPortMapping(2, "/dev/ttyACM0"));
  // Set after COM2 and with blanks around the device, yet expected first in the file and trimmed:
  // lines are ordered by number, not by insertion.
  ASSERT_TRUE(SetPortMapping(1, " /dev/ttyUSB0 "));
  QFile f(QString::fromLatin1(kPortMapFile));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("COM1=/dev/ttyUSB0\nCOM2=/dev/ttyACM0\n"));
  f.close();
  // An empty device removes the entry; COM1 has to survive the rewrite.
  ASSERT_TRUE(SetPortMapping(2, ""));
  EXPECT_EQ(LoadPortMap(), (PortMap{{1, "/dev/ttyUSB0"}}));
}

TEST_F(PortMapTest, ComNumberOpensTheEnvironmentDeviceThenTheMappedOneThenTtyS) {
  Write("COM1=/dev/ttyUSB0\nCOM2=/dev/ttyUSB1\n");
  // COM1 now has both sources, so the result shows which one wins.
  qputenv("BRIXOLA_COM1", "/tmp/from-env");
  EXPECT_EQ(ComPort::DeviceForComNr(1), QStringLiteral("/tmp/from-env"));
  EXPECT_EQ(ComPort::DeviceForComNr(2), QStringLiteral("/dev/ttyUSB1"));
  // COM3 is in neither source and falls back to ttyS numbering, which counts from zero: 3 gives
  // ttyS2.
  EXPECT_EQ(ComPort::DeviceForComNr(3), QStringLiteral("/dev/ttyS2"));
}

TEST_F(PortMapTest, TheSettingsFileStaysAsItIs) {
  QFile cfg(QStringLiteral("Brixola.CFG"));
  ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
  const QByteArray record(55, '\x01');
  cfg.write(record);
  cfg.close();
  ASSERT_TRUE(SetPortMapping(1, "/dev/ttyUSB0"));
  ASSERT_TRUE(cfg.open(QIODevice::ReadOnly));
  EXPECT_EQ(cfg.readAll(), record);
}

}  // namespace
}  // namespace brixola

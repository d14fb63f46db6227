// The settings record and its file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "settings/globdef.h"
#include "testprocess.h"

namespace brixola::test {
namespace fs = std::filesystem;

namespace {
// Only the first 15 bytes are written out; the language zeroes the other 40, which the comparisons
// over all 55 bytes rely on. Numbers are stored low byte first: 0x80 0x25 is the baud rate 0x2580,
// or 9600, and E8 03 00 00 is a timeout of 1000.
const unsigned char kDefaultBytes[55] = {0x01, 0x01, 0x80, 0x25, 0x07, 0x01, 0x00, 0xE8,
                                         0x03, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00};

// Gives each test a folder of its own: the process id and the test name in its path keep parallel
// runs apart.
class SettingsFile : public ::testing::Test {
 protected:
  fs::path dir =
      fs::temp_directory_path() / ("brixola-cfg-" + std::to_string(ProcessId()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::string path = (dir / "Brixola.CFG").string();

  // Clearing first removes what an aborted run with the same process id left, so a test starts
  // without a settings file.
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // Permissions come back before the removal, since a test may have taken write access away. The
  // file check skips a path that is missing or is a folder.
  void TearDown() override {
    fs::permissions(dir, fs::perms::owner_all);
    std::error_code ec;  // Windows deletes no read-only file
    if (fs::is_regular_file(path, ec)) fs::permissions(path, fs::perms::owner_all, ec);
    fs::remove_all(dir);
  }
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the next call reads it.
  void Write(const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  std::string Read() {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  static std::string Raw(const TKonfig& k) {
    return std::string(reinterpret_cast<const char*>(&k), sizeof k);
  }
};
}  // namespace

TEST(KonfigDefault, IsTheFiftyFiveDefaultBytes) {
  EXPECT_EQ(std::memcmp(&KonfigDefault, kDefaultBytes, 55), 0);
}

TEST_F(SettingsFile, MissingFileTakesDefaultsAndCreatesIt) {
  TKonfig k{};
  EXPECT_FALSE(LoadConfig(k, path));
  EXPECT_EQ(std::memcmp(&k, kDefaultBytes, 55), 0);
  EXPECT_EQ(Read(), std::string(reinterpret_cast<const char*>(kDefaultBytes), 55));
  TKonfig again{};
  EXPECT_TRUE(LoadConfig(again, path));  // the next start finds it
}

TEST_F(SettingsFile, ShortFileFillsOnlyItsBytes) {
  Write("");
  TKonfig k{};
  // An empty file counts as found: the result is true and the zeroed record keeps its zeros
  // instead of taking defaults.
  EXPECT_TRUE(LoadConfig(k, path));
  EXPECT_EQ(Raw(k), std::string(55, '\0'));
  EXPECT_EQ(Read(), "");  // unchanged

  // The explicit length is needed because the third byte is zero and would end the string there.
  // Bytes 7 to 9 reach only three of Timeout1's four bytes.
  Write(std::string("\x02\x03\x00\x4B\x08\x02\x02\x11\x22\x33", 10));
  TKonfig t{};
  EXPECT_TRUE(LoadConfig(t, path));
  // Copies: the packed fields cannot be bound to the references the assertions take.
  const int kassenTyp = t.KassenTyp, comNr = t.ComNr, baud = t.Baudrate;
  const int32_t timeout1 = t.Timeout1, timeout2 = t.Timeout2;
  EXPECT_EQ(kassenTyp, 2);
  EXPECT_EQ(comNr, 3);
  EXPECT_EQ(baud, 0x4B00);
  EXPECT_EQ(timeout1, 0x00332211);  // three low bytes from the file, a zero high byte
  EXPECT_EQ(timeout2, 0);
}

TEST_F(SettingsFile, LongFileGivesItsFirst55BytesAndSaveCutsIt) {
  std::string bytes(reinterpret_cast<const char*>(kDefaultBytes), 55);
  bytes[0] = 9;      // a register type without row is loaded unchanged
  bytes[20] = 0x5A;  // a reserved byte survives load and save
  Write(bytes + "trailing");
  TKonfig k{};
  EXPECT_TRUE(LoadConfig(k, path));
  EXPECT_EQ(+k.KassenTyp, 9);
  // 55 bytes plus the 8 of the suffix: loading leaves the long file alone, and only the save
  // shortens it.
  EXPECT_EQ(Read().size(), 63u);
  SaveConfig(k, path);
  EXPECT_EQ(Read(), bytes);
}

TEST_F(SettingsFile, SaveThenLoadRoundTripsByteForByte) {
  TKonfig k = KonfigDefault;
  k.KassenTyp = 2;
  k.Timeout1 = -5;
  k.Reserved17[37] = 0xEE;
  SaveConfig(k, path);
  TKonfig back{};
  EXPECT_TRUE(LoadConfig(back, path));
  EXPECT_EQ(Raw(back), Raw(k));
}

TEST_F(SettingsFile, UnwritableFolderTakesDefaultsWithoutAFile) {
  if (RunsAsRoot()) GTEST_SKIP() << "root writes into read-only folders";
#ifdef _WIN32
  GTEST_SKIP() << "a folder's read-only flag does not keep new files out on Windows";
#endif
  // Execute permission stays so that fs::exists can still look inside the folder.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  TKonfig k{};
  EXPECT_FALSE(LoadConfig(k, path));
  EXPECT_EQ(std::memcmp(&k, kDefaultBytes, 55), 0);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(SettingsFile, FileThatCannotBeOpenedForWritingTakesDefaultsAndStaysUnchanged) {
  Write("\x02\x05");
  fs::permissions(path, fs::perms::owner_read);
  // The probe appends because a plain output open would empty the file on success.
  if (std::ofstream(path, std::ios::binary | std::ios::app))
    GTEST_SKIP() << "this user opens read-only files for writing (root, or Wine run by root)";
  TKonfig k{};
  EXPECT_FALSE(LoadConfig(k, path));
  EXPECT_EQ(std::memcmp(&k, kDefaultBytes, 55), 0);
  EXPECT_EQ(Read(), "\x02\x05");
}

TEST_F(SettingsFile, PathThatIsAFolderTakesDefaultsAndSaveDoesNotThrow) {
  fs::create_directories(path);  // opening it as a file fails for everyone, root included
  TKonfig k{};
  EXPECT_FALSE(LoadConfig(k, path));
  EXPECT_EQ(std::memcmp(&k, kDefaultBytes, 55), 0);
  SaveConfig(k, path);
  EXPECT_TRUE(fs::is_directory(path));
}

TEST(RegisterTypeName, NamesEveryRowAndSaysWhatAnUnknownTypeIs) {
  EXPECT_EQ(RegisterTypeName(0), "BRIXOLA");
  EXPECT_EQ(RegisterTypeName(2), "TARVENIK");
  EXPECT_EQ(RegisterTypeName(7), "Reserve 4");
  EXPECT_EQ(RegisterTypeName(9), "Kassentyp 9");
}

}  // namespace brixola::test

// Fuzz target: the settings file "Brixola.CFG". The input is written as the file; LoadConfig
// must take exactly its first 55 bytes (a short file fills only its bytes, the rest stays as
// it was: zero here), SaveConfig must write exactly the 55 bytes of the record, and loading
// that file again must give the same record byte for byte. Finally a missing file must give
// the defaults and be created with them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "settings/globdef.h"

namespace {

using brixola::KonfigDefault;
using brixola::TKonfig;

std::string g_dir;   // this process's own folder, so parallel fuzzing jobs never share a file
std::string g_file;  // g_dir + "/Brixola.CFG"

void RemoveDir() {
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool SameBytes(const TKonfig& k, const void* bytes, std::size_t n) {
  return std::memcmp(&k, bytes, n) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "brixola-fuzz-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  g_dir = tmpl;
  g_file = g_dir + "/" + brixola::kConfigFileName;
  std::atexit(RemoveDir);
  return 0;
}

const uint8_t kDefaultBytes[sizeof(TKonfig)] = {0x01, 0x01, 0x80, 0x25, 0x07, 0x01, 0x00, 0xE8,
                                                0x03, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  {
    std::FILE* f = std::fopen(g_file.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, f) == size);
    FUZZ_CHECK(std::fclose(f) == 0);
  }
  constexpr std::size_t kRecord = sizeof(TKonfig);
  const std::size_t n = size < kRecord ? size : kRecord;
  static const uint8_t kZero[kRecord] = {};

  // An existing file is opened: its first bytes, the rest unchanged (zero).
  TKonfig loaded;
  std::memset(&loaded, 0, sizeof loaded);
  FUZZ_CHECK(brixola::LoadConfig(loaded, g_file));
  FUZZ_CHECK(SameBytes(loaded, data, n));
  FUZZ_CHECK(std::memcmp(reinterpret_cast<const uint8_t*>(&loaded) + n, kZero, kRecord - n) == 0);
  FUZZ_CHECK(ReadWhole(g_file).size() == size);  // loading leaves the file as it was

  // A save writes exactly the record; loading it again gives the same bytes.
  brixola::SaveConfig(loaded, g_file);
  const std::string saved = ReadWhole(g_file);
  FUZZ_CHECK(saved.size() == kRecord);
  FUZZ_CHECK(SameBytes(loaded, saved.data(), kRecord));
  TKonfig again;
  std::memset(&again, 0xA5, sizeof again);
  FUZZ_CHECK(brixola::LoadConfig(again, g_file));
  FUZZ_CHECK(std::memcmp(&again, &loaded, kRecord) == 0);

  // No file: the defaults (01 01 80 25 07 01 00 E8 03 00 00 E8 03 00 00, 40 zero bytes), and a new
  // file holding them.
  FUZZ_CHECK(std::remove(g_file.c_str()) == 0);
  TKonfig fresh = loaded;
  FUZZ_CHECK(!brixola::LoadConfig(fresh, g_file));
  FUZZ_CHECK(std::memcmp(&fresh, &KonfigDefault, kRecord) == 0);
  FUZZ_CHECK(SameBytes(KonfigDefault, kDefaultBytes, kRecord));
  const std::string created = ReadWhole(g_file);
  FUZZ_CHECK(created.size() == kRecord && SameBytes(KonfigDefault, created.data(), kRecord));
  return 0;
}

// The settings record's defaults and its file.
#include "settings/globdef.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace brixola {

namespace {
TKonfig MakeDefault() {
  TKonfig k{};
  std::memset(&k, 0, sizeof k);
  k.KassenTyp = 1;
  k.ComNr = 1;
  k.Baudrate = 9600;
  k.DatenBits = 7;
  k.Paritaet = 1;
  k.StoppBits = 0;
  k.Timeout1 = 1000;
  k.Timeout2 = 1000;
  k.TischModus = 0;
  return k;
}

// Something other than a regular file under the settings file's name (a FIFO, a device)
// counts as a file that cannot be opened: reading or writing it could block for good.
bool NotRegular(const std::string& path) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  return std::filesystem::exists(st) && !std::filesystem::is_regular_file(st);
}

bool WriteRecord(const TKonfig& konfig, const std::string& path) {
  if (NotRegular(path)) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(&konfig, sizeof konfig, 1, f) == 1;
  ok = (std::fclose(f) == 0) && ok;
  return ok;
}
}  // namespace

const TKonfig KonfigDefault = MakeDefault();

std::string RegisterTypeName(uint8_t kassenTyp) {
  if (kassenTyp < kRegisterTypeNames.size()) return kRegisterTypeNames[kassenTyp];
  return "Kassentyp " + std::to_string(kassenTyp);
}

bool LoadConfig(TKonfig& konfig, const std::string& path) {
  // The existing file is opened for reading and writing and never created here: a file that
  // is read-only or locked counts as not opened, exactly like a missing one.
  std::FILE* f = NotRegular(path) ? nullptr : std::fopen(path.c_str(), "r+b");
  if (f != nullptr) {
    unsigned char record[sizeof(TKonfig)];
    std::size_t got = std::fread(record, 1, sizeof record, f);
    std::memcpy(&konfig, record, got);  // a short file fills only its bytes
    std::fclose(f);
    return true;
  }
  konfig = KonfigDefault;
  WriteRecord(konfig, path);  // may fail silently (folder not writable, file read-only)
  return false;
}

bool SaveConfig(const TKonfig& konfig, const std::string& path) {
  return WriteRecord(konfig, path);
}

}  // namespace brixola

// The settings record: one packed 55-byte little-endian record, in memory and in the file
// "Brixola.CFG" alike (no header, no version, no checksum).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

namespace brixola {

static_assert(std::endian::native == std::endian::little,
              "the settings record is stored as the raw bytes of a little-endian machine");

#pragma pack(push, 1)
struct TKonfig {
  uint8_t KassenTyp;       // register type, the row of "Kassen Typ": 0/1 line, 2 block protocol
  uint8_t ComNr;           // 1 = COM1; 0 = no port chosen
  uint16_t Baudrate;       // bits per second
  uint8_t DatenBits;       // 7 or 8
  uint8_t Paritaet;        // 0 none, 1 odd, 2 even
  uint8_t StoppBits;       // selector: 0 = "1", 1 = "1,5" (opens with 1), 2 = "2"
  int32_t Timeout1;        // block protocol: milliseconds of an exchange step
  int32_t Timeout2;        // line protocol: reply timeout in ms
  uint8_t Reserved15;      // kept as loaded, written back unchanged
  uint8_t TischModus;      // 0 table only, any other value table and seat
  uint8_t Reserved17[38];  // kept as loaded, written back unchanged
};
#pragma pack(pop)

static_assert(sizeof(TKonfig) == 55);
static_assert(offsetof(TKonfig, KassenTyp) == 0);
static_assert(offsetof(TKonfig, ComNr) == 1);
static_assert(offsetof(TKonfig, Baudrate) == 2);
static_assert(offsetof(TKonfig, DatenBits) == 4);
static_assert(offsetof(TKonfig, Paritaet) == 5);
static_assert(offsetof(TKonfig, StoppBits) == 6);
static_assert(offsetof(TKonfig, Timeout1) == 7);
static_assert(offsetof(TKonfig, Timeout2) == 11);
static_assert(offsetof(TKonfig, Reserved15) == 15);
static_assert(offsetof(TKonfig, TischModus) == 16);
static_assert(offsetof(TKonfig, Reserved17) == 17);

// 01 01 80 25 07 01 00 E8 03 00 00 E8 03 00 00, then 40 zero bytes.
extern const TKonfig KonfigDefault;

inline constexpr const char* kConfigFileName = "Brixola.CFG";

// Register types: the rows of the settings dialog's "Kassen Typ" and the register-type label.
inline constexpr std::array<const char*, 8> kRegisterTypeNames = {
    "BRIXOLA", "VENTRA", "TARVENIK", "MIRADO", "Reserve 1", "Reserve 2", "Reserve 3", "Reserve 4"};

// The label text for a register type; types beyond the list get a text of their own.
std::string RegisterTypeName(uint8_t kassenTyp);

// Fills `konfig` from the settings file, or with KonfigDefault when the file cannot be opened
// for reading and writing (then tries to create it with the defaults). True when an existing
// file was opened. A short file fills only its bytes; the rest of `konfig` keeps its contents.
// No file error reaches the caller.
bool LoadConfig(TKonfig& konfig, const std::string& path = kConfigFileName);

// Rewrites the settings file with exactly the 55 bytes of `konfig`; false when it could not be
// written (a folder not writable, a file read-only or not a regular file).
bool SaveConfig(const TKonfig& konfig, const std::string& path = kConfigFileName);

}  // namespace brixola

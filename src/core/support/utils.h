// Number and text helpers shared by the wire formats and the message log.
// All functions are pure; texts are byte strings (std::string), digits are ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brixola {

// The number zero-padded on the left to exactly `width` characters; with more digits than
// `width`, its last `width` digits (12345 width 4 gives "2345"; width 0 gives "").
std::string IntToStrZ(uint16_t number, uint8_t width);

// The platform's integer conversion: leading blanks, optional sign, decimal digits or
// hexadecimal digits after "$", "x", "X", "0x", "0X" (at most eight, taken as the bits of a
// 32-bit signed number). Anything else, or a decimal outside int32, gives 0.
int32_t ValInt(std::string_view text);

// Mode 0: unsigned decimal; 1: "0x" and at least two upper-case hex digits; 2: "b" and the
// binary digits; any other mode: "".
std::string FormatNum(uint32_t value, uint8_t mode);

// Two upper-case hex digits per byte, high nibble first, for the first `count` bytes
// (never more than `bytes` holds).
std::string BytesToHex(std::string_view bytes, uint8_t count);

// "0x48": one byte as "0x" and two upper-case hex digits.
std::string HexByte(uint8_t b);

// "02 4B 03 48": upper-case hex bytes separated by blanks; beyond `max` bytes the rest is cut
// and " ..." follows.
std::string HexBytes(std::string_view bytes, std::size_t max = std::string_view::npos);

// The bytes of a text written as HexBytes writes them: hex pairs, blanks and tabs between them
// allowed; nothing when the text holds anything else or an odd digit.
std::optional<std::string> ParseHexBytes(std::string_view hex);

// "\"K\"": a telegram text or booking line from the wire, decoded as WireToUtf8 decodes it, in
// double quotes.
std::string QuotedWire(std::string_view text);

// ((value div 10) * 16 + value mod 10) in 8 bits: packed BCD for 0..99.
uint8_t ByteToBcd(uint8_t value);

// (high nibble * 10 + low nibble) in 8 bits; nibbles above 9 are used as they are.
uint8_t BcdToByte(uint8_t value);

// Bytes from the wire (Windows-1252) as UTF-8, for log lines; every byte keeps one character.
// Codes that Windows-1252 leaves undefined (81, 8D, 8F, 90, 9D) become U+FFFD.
std::string WireToUtf8(std::string_view bytes);

// A count with its noun in the number German needs: "1 Zeile", "0 Zeilen", "3 Zeilen".
std::string CountText(uint64_t count, std::string_view singular, std::string_view plural);

}  // namespace brixola

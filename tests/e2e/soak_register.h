// The soak test's register and simulator: brixola-headless as a child process (process.h:
// stdin for the operator's commands, stdout gathered, its resident memory from /proc), and the
// register's end of a raw pseudo-terminal pair (register_pty.h) with the line protocol's
// framing. Every wait has a generous deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "e2e/process.h"
#include "e2e/register_pty.h"

namespace brixola::soak {

using Clock = std::chrono::steady_clock;
inline constexpr int kAnswerMs = 10000;  // the longest wait for any answer

using e2e::Process;

inline constexpr char STX = 2, ETX = 3, EOT = 4, ENQ = 5, ACK = 6, NAK = 21;

// ---- line protocol framing -----------------------------------------------------------------

inline uint8_t Lrc(std::string_view text) {
  uint8_t lrc = ETX;
  for (char c : text) lrc ^= static_cast<uint8_t>(c);
  return lrc;
}

inline std::string Telegram(std::string_view text) {
  return std::string(1, STX) + std::string(text) + std::string(1, ETX) +
         std::string(1, static_cast<char>(Lrc(text)));
}

// The simulator's answer: "ACK", "NAK", "T:" + a telegram text, or a description of what came
// instead ("silence", "bad LRC ...", "byte xx", "closed: ...").
inline std::string ReadAnswer(kasse::Channel& pty) try {
  std::optional<uint8_t> b = pty.Read(kAnswerMs);
  if (!b) return "silence";
  if (*b == ACK) return "ACK";
  if (*b == NAK) return "NAK";
  if (*b != STX) return "byte " + std::to_string(*b);
  std::string text;
  for (;;) {
    std::optional<uint8_t> c = pty.Read(kAnswerMs);
    if (!c) return "telegram cut short: " + text;
    if (*c == ETX) break;
    text.push_back(static_cast<char>(*c));
    if (text.size() > 300) return "telegram without ETX";
  }
  std::optional<uint8_t> lrc = pty.Read(kAnswerMs);
  if (!lrc || *lrc != Lrc(text)) return "bad LRC after " + text;
  return "T:" + text;
} catch (const kasse::ProtocolError& e) {
  return std::string("closed: ") + e.what();
}

}  // namespace brixola::soak

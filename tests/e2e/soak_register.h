// The soak test's register and simulator: brixola-headless as a child process (childprocess.h:
// stdin for the operator's commands, stdout gathered, its resident memory from /proc), and the
// register's end of a raw pseudo-terminal pair (register_pty.h), framed and read by the
// register emulator's exchanges (exchange.h). Every wait has a generous deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "exchange.h"
#include "frames/controlbytes.h"
#include "frames/telegram.h"
#include "childprocess.h"
#include "register_pty.h"

namespace brixola::soak {

using Clock = std::chrono::steady_clock;
inline constexpr int kAnswerMs = 10000;  // the longest wait for any answer

using e2e::Process;
using frames::ACK;
using frames::ENQ;
using frames::EOT;
using frames::NAK;
using frames::STX;

inline std::string Telegram(std::string_view text) {
  return frames::EncodeTelegram(text);
}

// An answer of the simulator as the soak compares it: "ACK", "NAK", "T:" + a telegram text,
// or a description of what came instead ("silence", "bad LRC after ...", the reader's error).
inline std::string Describe(const kasse::LineAnswer& a) {
  switch (a.kind) {
    case kasse::LineAnswer::Kind::Silence:
      return "silence";
    case kasse::LineAnswer::Kind::Ack:
      return "ACK";
    case kasse::LineAnswer::Kind::Nak:
      return "NAK";
    case kasse::LineAnswer::Kind::Telegram:
      return a.lrcOk ? "T:" + a.text : "bad LRC after " + a.text;
    case kasse::LineAnswer::Kind::Broken:
      return a.error;
  }
  return "?";
}

// The simulator's answer (Describe), "closed: ..." when it closed the device.
inline std::string ReadAnswer(kasse::Channel& pty) try {
  return Describe(kasse::ReadLineAnswer(pty, kAnswerMs, kAnswerMs));
} catch (const kasse::ProtocolError& e) {
  return std::string("closed: ") + e.what();
}

}  // namespace brixola::soak

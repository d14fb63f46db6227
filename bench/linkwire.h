// The register's side of both protocols as the link benchmark plays it over the master end of
// a pseudo-terminal pair: polls, data requests, acknowledgements and job telegrams of the line
// protocol, and the receive and send exchanges of the block protocol. Every wait has a
// deadline; an answer that breaks the protocol ends the case with BenchError.
#pragma once

#include <optional>
#include <string>

#include "benchutil.h"
#include "wire.h"

namespace brixola::bench {

using kasse::ACK;
using kasse::DLE;
using kasse::ENQ;
using kasse::EOT;
using kasse::ETX;
using kasse::NAK;
using kasse::STX;

inline std::string Byte(uint8_t b) {
  return std::string(1, static_cast<char>(b));
}

// ---- line protocol -------------------------------------------------------------------------

struct LineAnswer {
  enum class Kind { Silence, Ack, Nak, Telegram } kind = Kind::Silence;
  std::string text;         // the telegram text
  Clock::time_point first;  // when its first byte was read
};

// Reads the simulator's answer: ACK, NAK, or a whole telegram (checked for its LRC).
inline LineAnswer ReadLineAnswer(kasse::Channel& pty, int ms) {
  LineAnswer a;
  std::optional<uint8_t> b = pty.Read(ms);
  a.first = Clock::now();
  if (!b) return a;
  if (*b == ACK) {
    a.kind = LineAnswer::Kind::Ack;
    return a;
  }
  if (*b == NAK) {
    a.kind = LineAnswer::Kind::Nak;
    return a;
  }
  if (*b != STX) throw BenchError("unexpected byte " + kasse::Hex2(*b) + " instead of an answer");
  for (;;) {
    std::optional<uint8_t> c = pty.Read(2000);
    if (!c) throw BenchError("telegram cut short");
    if (*c == ETX) break;
    a.text.push_back(static_cast<char>(*c));
    if (a.text.size() > 300) throw BenchError("telegram without ETX");
  }
  std::optional<uint8_t> lrc = pty.Read(2000);
  if (!lrc || *lrc != kasse::LineLrc(a.text)) throw BenchError("telegram with a wrong LRC");
  a.kind = LineAnswer::Kind::Telegram;
  return a;
}

// One poll: ENQ, and the time until the ACK came, in microseconds.
inline double Poll(kasse::Channel& pty) {
  const auto t0 = Clock::now();
  pty.Write(Byte(ENQ));
  std::optional<uint8_t> b = pty.Read(3000);
  const auto t1 = Clock::now();
  if (!b) throw BenchError("no ACK to ENQ within 3 s");
  if (*b != ACK) throw BenchError("ENQ answered with " + kasse::Hex2(*b));
  return MicrosBetween(t0, t1);
}

// Polls until the simulator answers (it may still be starting, or a poll may have been
// thrown away with invalid bytes); late answers to earlier polls are taken in afterwards.
inline void SyncLine(kasse::Channel& pty, int deadlineMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
  for (int attempt = 0;; ++attempt) {
    pty.Write(Byte(ENQ));
    std::optional<uint8_t> b = pty.Read(300);
    if (b && *b == ACK) {
      if (attempt > 0) Drain(pty, 300);
      return;
    }
    if (b) throw BenchError("sync: ENQ answered with " + kasse::Hex2(*b));
    if (Clock::now() > deadline) throw BenchError("sync: the simulator does not answer ENQ");
  }
}

// The register takes a telegram: ACK, then one poll. The poll's ACK shows that the simulator
// has left its telegram sender's wait, so the next telegram meets an idle receiver instead of
// being read inside that wait.
inline void AcceptTelegram(kasse::Channel& pty) {
  pty.Write(Byte(ACK));
  Poll(pty);
}

// Data request "K": the booking text, or nothing when the queue was empty (ACK). `firstUs`
// receives the time from the request to the first byte of the answer.
inline std::optional<std::string> FetchLine(kasse::Channel& pty, double* firstUs = nullptr) {
  const auto t0 = Clock::now();
  pty.Write(kasse::EncodeTelegram("K"));
  LineAnswer a = ReadLineAnswer(pty, 5000);
  if (firstUs != nullptr) *firstUs = MicrosBetween(t0, a.first);
  switch (a.kind) {
    case LineAnswer::Kind::Ack:
      return std::nullopt;
    case LineAnswer::Kind::Telegram:
      AcceptTelegram(pty);
      return a.text;
    case LineAnswer::Kind::Silence:
      throw BenchError("no answer to the data request");
    case LineAnswer::Kind::Nak:
      throw BenchError("data request answered with NAK");
  }
  return std::nullopt;
}

// ---- block protocol ------------------------------------------------------------------------

inline void Expect(kasse::Channel& pty, const std::string& bytes, const char* what) {
  for (char want : bytes) {
    std::optional<uint8_t> b = pty.Read(3000);
    if (!b) throw BenchError(std::string("no ") + what);
    if (*b != static_cast<uint8_t>(want)) {
      throw BenchError(std::string("expected ") + what + ", got " + kasse::Hex2(*b));
    }
  }
}

// EOT '1' ENQ, the request block, EOT.
inline void ReceiveExchange(kasse::Channel& pty, const std::string& request) {
  pty.Write(Byte(EOT) + "1" + Byte(ENQ));
  Expect(pty, Byte(DLE) + "0", "DLE '0'");
  pty.Write(kasse::EncodeBlock(request));
  Expect(pty, Byte(DLE) + "1", "DLE '1'");
  pty.Write(Byte(EOT));
}

// EOT '0' ENQ: the reply block's data (acknowledged with DLE '0', closed by the simulator's
// EOT), or nothing when the simulator has no reply (EOT). `firstUs` receives the time from
// the request to the first byte of the answer.
inline std::optional<std::string> SendExchange(kasse::Channel& pty, double* firstUs = nullptr) {
  const auto t0 = Clock::now();
  pty.Write(Byte(EOT) + "0" + Byte(ENQ));
  std::optional<uint8_t> b = pty.Read(3000);
  if (firstUs != nullptr) *firstUs = MicrosBetween(t0, Clock::now());
  if (!b) throw BenchError("no answer to EOT '0' ENQ");
  if (*b == EOT) return std::nullopt;
  kasse::BlockReader reader;
  kasse::BlockReader::Step step = reader.Feed(*b);
  while (step == kasse::BlockReader::Step::More) {
    std::optional<uint8_t> c = pty.Read(3000);
    if (!c) throw BenchError("reply block cut short");
    step = reader.Feed(*c);
  }
  if (step == kasse::BlockReader::Step::Broken) throw BenchError("broken reply block");
  pty.Write(Byte(DLE) + "0");
  Expect(pty, Byte(EOT), "EOT after DLE '0'");
  const std::string& stored = reader.Stored();
  return stored.substr(0, stored.size() - 1);  // without the check byte
}

// An empty send exchange until the simulator answers it with EOT.
inline void SyncBlock(kasse::Channel& pty, int deadlineMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
  for (int attempt = 0;; ++attempt) {
    pty.Write(Byte(EOT) + "0" + Byte(ENQ));
    std::optional<uint8_t> b = pty.Read(300);
    if (b && *b == EOT) {
      if (attempt > 0) Drain(pty, 300);
      return;
    }
    if (b) throw BenchError("sync: EOT '0' ENQ answered with " + kasse::Hex2(*b));
    if (Clock::now() > deadline) throw BenchError("sync: the simulator does not answer");
  }
}

}  // namespace brixola::bench

// The register's exchanges on a channel, as plain functions: read the simulator's answer in
// the line protocol (ACK, NAK or a telegram), poll, fetch a booking, and run the receive and
// send exchanges of the block protocol. Each function writes what the register sends and
// reads what comes back, and times it; it prints nothing and judges only the framing, so the
// emulator's engine, the soak test and the benchmarks each draw their own conclusions.
// Channel::Read throws ProtocolError when the simulator closes the device; that goes through.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "channel.h"
#include "frames/block.h"

namespace brixola::kasse {

using SteadyClock = std::chrono::steady_clock;

// ---- line protocol ---------------------------------------------------------------------------

struct LineAnswer {
  enum class Kind {
    Silence,   // nothing within the wait for the first byte
    Ack,       // ACK
    Nak,       // NAK
    Telegram,  // STX text ETX LRC; lrcOk tells whether the LRC holds
    Broken,    // anything else; error says what
  };
  Kind kind = Kind::Silence;
  std::string text;     // Telegram: the text
  uint8_t lrc = 0;      // Telegram: the LRC received
  bool lrcOk = false;   // Telegram: the LRC received is the text's, all 8 bits compared
  std::string raw;      // every byte read
  std::string error;    // Broken: what came instead of an answer
  std::string errorDe;  // the same in German
  // From the start of the call (for Ask, Poll and FetchBooking: from just before the write) to
  // the first byte of the answer, or to the end of the wait when none came.
  SteadyClock::duration wait{};
};

// Reads one answer: waits `firstMs` for its first byte and `restMs` for each further one. A
// control byte inside a telegram, a text longer than 250 bytes, a byte other than ACK, NAK or
// STX, and a telegram cut short are Broken.
LineAnswer ReadLineAnswer(Channel& ch, int firstMs, int restMs);

// Writes `bytes` and reads the answer (`ms` for every byte).
LineAnswer Ask(Channel& ch, std::string_view bytes, int ms);

// ENQ and its answer; a sound simulator answers ACK.
LineAnswer Poll(Channel& ch, int ms);

// The data request "K": ACK when the queue is empty, otherwise the booking telegram, which is
// taken with ACK and then a poll. The poll's ACK shows that the simulator has left its
// sender's wait before the register sends again; when the poll is not answered with ACK, the
// result is Broken (the booking's text stays in `text`).
LineAnswer FetchBooking(Channel& ch, int ms);

// ---- both protocols --------------------------------------------------------------------------

// Asks until the simulator answers, for at most `ms`: the line protocol with ENQ (answered by
// ACK), the block protocol with an empty send exchange EOT '0' ENQ (answered by EOT when no
// request is waiting). Each attempt waits `retryMs`; late answers to earlier attempts are
// read afterwards. "" when it answered, otherwise what went wrong.
std::string Sync(Channel& ch, bool blockProtocol, int ms, int retryMs = 300);

// ---- block protocol --------------------------------------------------------------------------

struct BlockAnswer {
  enum class Kind {
    Silence,  // nothing within the wait for the first byte
    Eot,      // EOT: the simulator has no reply
    Block,    // a block ended by DLE ETX (frame.verdict Good or BadCheck)
    Broken,   // anything else; error says what
  };
  Kind kind = Kind::Silence;
  frames::BlockFrame frame;      // Block: the decoded frame
  std::string raw;               // every byte read
  std::string error;             // Broken: what came
  std::string errorDe;           // the same in German
  SteadyClock::duration wait{};  // as in LineAnswer
};

// Reads EOT or one block (DLE STX ... DLE ETX): `firstMs` for the first byte, `restMs` for
// each further one. A frame with a single DLE before a byte other than DLE or ETX, one longer
// than 200 stored bytes, or one cut short is Broken.
BlockAnswer ReadBlockAnswer(Channel& ch, int firstMs, int restMs);

// Reads bytes.size() bytes; "" when they are `bytes`, otherwise what came ("nothing" when
// the line stayed quiet).
std::string ExpectBytes(Channel& ch, std::string_view bytes, int ms);

// The receive exchange: EOT '1' ENQ, DLE '0', the request block, DLE '1', EOT. "" when the
// simulator answered as it should, otherwise what went wrong.
std::string ReceiveExchange(Channel& ch, std::string_view request, int ms);

// The send exchange: EOT '0' ENQ, then the simulator's EOT (no reply) or its reply block.
// A block that ends with DLE ETX is acknowledged with DLE '0' and the simulator's closing EOT
// is read; when that EOT does not come, the result is Broken (the frame stays in `frame`).
// A reply's check covers the simulator's transmit buffer, not the block's data, so the
// frame's verdict does not judge it: compare frame.gotCheck with a mirror of that buffer.
BlockAnswer SendExchange(Channel& ch, int ms);

}  // namespace brixola::kasse

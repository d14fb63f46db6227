// Groups the bytes of both directions into frames as the protocols see them and says what
// each means. The line protocol (register types 0 and 1, and types without a protocol):
// ENQ, ACK, NAK and EOT by name, telegrams with their text, LRC verdict and job. The block
// protocol (type 2): the openings EOT '1' ENQ and EOT '0' ENQ, DLE '0', DLE '1', NAK and EOT,
// blocks with their fields and check verdict. Bytes that fit no frame are gathered as stray
// bytes until the next frame starts or Flush is called.
//
// The framer only watches: it follows the bytes the simulator read and wrote, not the
// simulator's state, so it also decodes a trace switched on in the middle of an exchange.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "monitor/counters.h"
#include "monitor/frame.h"

namespace brixola::monitor {

class Framer {
 public:
  using Emit = std::function<void(Frame&&)>;
  // Longest frame kept whole; a telegram or block still open at this length is handed on as
  // unfinished, so a flood without framing cannot grow memory.
  static constexpr std::size_t kMaxPending = 1024;

  Framer(Counters& counters, Emit emit);

  // The register type chooses the protocol and the job letters.
  void SetKassenTyp(uint8_t typ);
  uint8_t KassenTyp() const { return kassenTyp_; }

  // One byte the simulator read (rx) or wrote (tx), at `t` microseconds.
  void Rx(uint8_t b, uint64_t t);
  void Tx(uint8_t b, uint64_t t);

  // Hands on gathered stray bytes, and frames begun before now - staleUs that are still
  // unfinished (a register that stopped in the middle).
  void Flush(uint64_t now, uint64_t staleUs);

  // True while a frame is begun or stray bytes are gathered (Flush has something to do).
  bool HasPending() const {
    return rx_.state != State::Idle || tx_.state != State::Idle || !rx_.stray.empty() ||
           !tx_.stray.empty();
  }

  // Forgets unfinished frames (the port was opened again); stray bytes are handed on first.
  void Reset(uint64_t now);

  // Marks the next frame the simulator sends with an injected fault ("nak").
  void MarkNextTx(std::string fault) { nextTxFault_ = std::move(fault); }

 private:
  enum class State : uint8_t {
    Idle,
    Text,    // line: after STX
    Lrc,     // line: after ETX, the next byte is the LRC
    Eot,     // block: EOT, waiting for the direction character
    EotDir,  // block: EOT and '0' or '1', waiting for ENQ
    Dle,     // block: DLE outside a block
    Block,   // block: after DLE STX
  };
  struct Side {
    explicit Side(Dir d) : dir(d) {}
    Dir dir;
    State state = State::Idle;
    std::string pending;  // the bytes of the frame begun
    uint64_t start = 0;
    bool dlePending = false;
    std::string stray;
    uint64_t strayStart = 0;
  };

  bool BlockProtocol() const { return kassenTyp_ == 2; }
  void Drop(Side& s);  // forgets the frame begun
  void LineByte(Side& s, uint8_t b, uint64_t t);
  void BlockByte(Side& s, uint8_t b, uint64_t t);
  void Begin(Side& s, uint8_t b, uint64_t t, State state);
  void AddStray(Side& s, uint8_t b, uint64_t t);
  void ControlOrStray(Side& s, uint8_t b, uint64_t t);  // ENQ, ACK, NAK, EOT by name, else stray
  void FlushStray(Side& s);
  void FlushUnfinished(Side& s);

  void EmitControlByte(Side& s, uint8_t b, uint64_t t);
  void EmitTelegram(Side& s);
  void EmitBlock(Side& s);
  void EmitOpening(Side& s);
  void EmitDleAnswer(Side& s);
  void EmitPending(Side& s, FrameKind kind, std::string text, bool error);
  void Send(Side& s, Frame&& f);

  Counters& counters_;
  Emit emit_;
  uint8_t kassenTyp_ = 0;
  Side rx_{Dir::Rx};
  Side tx_{Dir::Tx};

  // Context for meanings and counters.
  bool pollPending_ = false;        // the last frame was the register's ENQ (line)
  bool ackSinceTx_ = true;          // the register acknowledged since the last telegram or block
  bool blockAccepted_ = false;      // DLE '1' was sent: the register's next EOT ends the exchange
  bool replySinceOpening_ = false;  // a reply block went out since the last EOT '0' ENQ
  char lastOpening_ = 0;            // '0' or '1' of the last opening
  std::string lastTxFrame_;         // the last telegram or block sent, to tell a resend
  std::string nextTxFault_;
};

}  // namespace brixola::monitor

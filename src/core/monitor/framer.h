// Groups the bytes of both directions into frames for display, and nothing more: it decides
// no meaning, verdict or count. The line protocol (register types 0 and 1, and types without
// a protocol): ENQ, ACK, NAK and EOT by name, telegrams STX text ETX LRC. The block protocol
// (type 2): the openings EOT '1' ENQ and EOT '0' ENQ, DLE '0', DLE '1', NAK and EOT, blocks
// DLE STX ... DLE ETX. Bytes that fit no frame are gathered as stray bytes until the next
// frame starts or Flush is called. What a frame means comes from the links' events (Trace).
//
// The framer only watches: it follows the bytes the simulator read and wrote, not the
// simulator's state, so it also groups a trace switched on in the middle of an exchange.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "monitor/frame.h"

namespace brixola::monitor {

class Framer {
 public:
  using Emit = std::function<void(Frame&&)>;
  // Longest frame kept whole; a telegram or block still open at this length is handed on as
  // unfinished, so a flood without framing cannot grow memory.
  static constexpr std::size_t kMaxPending = 1024;

  explicit Framer(Emit emit);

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

  // True while the register's side has a frame begun (its bytes so far).
  bool RxBegun() const { return rx_.state != State::Idle; }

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
    uint64_t last = 0;  // the time of the frame's last byte so far
    bool dlePending = false;
    std::string stray;
    uint64_t strayStart = 0;
    uint64_t strayLast = 0;
  };

  bool BlockProtocol() const { return kassenTyp_ == 2; }
  void Drop(Side& s);  // forgets the frame begun
  void GroupLineByte(Side& s, uint8_t b, uint64_t t);
  void GroupBlockByte(Side& s, uint8_t b, uint64_t t);
  void Begin(Side& s, uint8_t b, uint64_t t, State state);
  void AddStray(Side& s, uint8_t b, uint64_t t);
  void ControlOrStray(Side& s, uint8_t b, uint64_t t);  // ENQ, ACK, NAK, EOT by name, else stray
  void FlushStray(Side& s);
  void FlushUnfinished(Side& s);

  void EmitControlByte(Side& s, uint8_t b, uint64_t t);
  void EmitTelegram(Side& s);
  void EmitPending(Side& s, FrameKind kind, std::string text, bool error);

  Emit emit_;
  uint8_t kassenTyp_ = 0;
  Side rx_{Dir::Rx};
  Side tx_{Dir::Tx};
  // DLE '1' was sent: the register's next EOT ends the exchange instead of opening one.
  bool blockAccepted_ = false;
};

}  // namespace brixola::monitor

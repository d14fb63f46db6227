#include "monitor/framer.h"

#include <utility>

#include "frames/block.h"
#include "frames/telegram.h"
#include "support/utils.h"

namespace brixola::monitor {

namespace {

using namespace frames;  // control bytes

std::string_view ControlName(uint8_t b) {
  switch (b) {
    case ENQ:
      return "ENQ";
    case ACK:
      return "ACK";
    case NAK:
      return "NAK";
    case EOT:
      return "EOT";
    default:
      return "";
  }
}

FrameKind ControlKind(uint8_t b) {
  switch (b) {
    case ENQ:
      return FrameKind::Enq;
    case ACK:
      return FrameKind::Ack;
    case NAK:
      return FrameKind::Nak;
    default:
      return FrameKind::Eot;
  }
}

bool IsControlByte(uint8_t b) {
  return b == ENQ || b == ACK || b == NAK || b == EOT;
}

}  // namespace

Framer::Framer(Emit emit) : emit_(std::move(emit)) {}

void Framer::SetKassenTyp(uint8_t typ) {
  if (typ == kassenTyp_) return;
  kassenTyp_ = typ;
  Drop(rx_);
  Drop(tx_);
}

void Framer::Drop(Side& s) {
  s.state = State::Idle;
  s.pending.clear();
  s.dlePending = false;
}

void Framer::Rx(uint8_t b, uint64_t t) {
  if (BlockProtocol())
    GroupBlockByte(rx_, b, t);
  else
    GroupLineByte(rx_, b, t);
}

void Framer::Tx(uint8_t b, uint64_t t) {
  FlushStray(rx_);  // what the register sent before the answer shows before it
  if (BlockProtocol())
    GroupBlockByte(tx_, b, t);
  else
    GroupLineByte(tx_, b, t);
}

void Framer::Flush(uint64_t now, uint64_t staleUs) {
  for (Side* s : {&rx_, &tx_}) {
    FlushStray(*s);
    if (s->state != State::Idle && now - s->start >= staleUs) FlushUnfinished(*s);
  }
}

void Framer::Reset(uint64_t /*now*/) {
  for (Side* s : {&rx_, &tx_}) {
    FlushStray(*s);
    Drop(*s);
  }
  blockAccepted_ = false;
}

// ---- line protocol ---------------------------------------------------------------------

void Framer::GroupLineByte(Side& s, uint8_t b, uint64_t t) {
  switch (s.state) {
    case State::Idle:
      if (b == STX) {
        Begin(s, b, t, State::Text);
      } else {
        ControlOrStray(s, b, t);
      }
      return;
    case State::Text:
      s.pending.push_back(static_cast<char>(b));
      s.last = t;
      if (b == ETX)
        s.state = State::Lrc;
      else if (s.pending.size() >= kMaxPending)
        FlushUnfinished(s);
      return;
    case State::Lrc:
      s.pending.push_back(static_cast<char>(b));
      s.last = t;
      EmitTelegram(s);
      return;
    case State::Eot:
    case State::EotDir:
    case State::Dle:
    case State::Block:  // left from the block protocol (SetKassenTyp clears it first)
      Drop(s);
      GroupLineByte(s, b, t);
      return;
  }
}

void Framer::EmitTelegram(Side& s) {
  const std::vector<LinePiece> pieces = SplitLine(s.pending);
  const LinePiece* p = nullptr;
  for (const auto& piece : pieces)
    if (piece.kind == LinePiece::Kind::Telegram) p = &piece;
  if (p == nullptr) {
    FlushUnfinished(s);
    return;
  }
  EmitPending(s, FrameKind::Telegram, "\"" + WireToUtf8(p->text) + "\"", false);
}

// ---- block protocol ----------------------------------------------------------------------

void Framer::GroupBlockByte(Side& s, uint8_t b, uint64_t t) {
  switch (s.state) {
    case State::Idle:
      if (b == DLE) {
        Begin(s, b, t, State::Dle);
      } else if (b == EOT && s.dir == Dir::Rx && !blockAccepted_) {
        Begin(s, b, t, State::Eot);
      } else {
        if (b == EOT) blockAccepted_ = false;
        ControlOrStray(s, b, t);
      }
      return;
    case State::Eot:
      if (b == '0' || b == '1') {
        s.pending.push_back(static_cast<char>(b));
        s.last = t;
        s.state = State::EotDir;
      } else {
        s.state = State::Idle;
        s.pending.clear();
        EmitControlByte(s, EOT, s.start);
        GroupBlockByte(s, b, t);
      }
      return;
    case State::EotDir:
      if (b == ENQ) {
        s.pending.push_back(static_cast<char>(b));
        s.last = t;
        std::string text = "EOT '";
        text += s.pending[1];
        text += "' ENQ";
        EmitPending(s, FrameKind::Control, std::move(text), false);
      } else {
        EmitPending(s, FrameKind::Control, "Eröffnung ohne ENQ", true);
        GroupBlockByte(s, b, t);
      }
      return;
    case State::Dle:
      if (b == '0' || b == '1') {
        s.pending.push_back(static_cast<char>(b));
        s.last = t;
        if (s.dir == Dir::Tx && b == '1') blockAccepted_ = true;
        EmitPending(s, FrameKind::Control, b == '0' ? "DLE '0'" : "DLE '1'", false);
      } else if (b == STX) {
        s.pending.push_back(static_cast<char>(b));
        s.last = t;
        s.state = State::Block;
        s.dlePending = false;
      } else {
        s.state = State::Idle;
        AddStray(s, DLE, s.start);
        s.pending.clear();
        GroupBlockByte(s, b, t);
      }
      return;
    case State::Block:
      s.pending.push_back(static_cast<char>(b));
      s.last = t;
      if (s.dlePending) {
        s.dlePending = false;
        if (b == ETX) {
          EmitPending(s, FrameKind::Block, "Block", false);
          return;
        }
      } else if (b == DLE) {
        s.dlePending = true;
      }
      if (s.pending.size() >= kMaxPending) FlushUnfinished(s);
      return;
    case State::Text:
    case State::Lrc:  // left from the line protocol (SetKassenTyp clears it first)
      Drop(s);
      GroupBlockByte(s, b, t);
      return;
  }
}

// ---- shared ------------------------------------------------------------------------------

void Framer::ControlOrStray(Side& s, uint8_t b, uint64_t t) {
  if (IsControlByte(b)) {
    FlushStray(s);
    EmitControlByte(s, b, t);
  } else {
    AddStray(s, b, t);
  }
}

void Framer::EmitControlByte(Side& s, uint8_t b, uint64_t t) {
  Frame f;
  f.t = t;
  f.tEnd = t;
  f.dir = s.dir;
  f.kind = ControlKind(b);
  f.bytes.push_back(static_cast<char>(b));
  f.text = ControlName(b);
  emit_(std::move(f));
}

void Framer::EmitPending(Side& s, FrameKind kind, std::string text, bool error) {
  Frame f;
  f.t = s.start;
  f.tEnd = s.last;
  f.dir = s.dir;
  f.kind = kind;
  f.bytes = std::move(s.pending);
  f.text = std::move(text);
  f.error = error;
  s.pending.clear();
  s.state = State::Idle;
  s.dlePending = false;
  emit_(std::move(f));
}

void Framer::Begin(Side& s, uint8_t b, uint64_t t, State state) {
  FlushStray(s);
  s.pending.assign(1, static_cast<char>(b));
  s.start = t;
  s.last = t;
  s.state = state;
  s.dlePending = false;
}

void Framer::AddStray(Side& s, uint8_t b, uint64_t t) {
  if (s.stray.empty()) s.strayStart = t;
  s.strayLast = t;
  s.stray.push_back(static_cast<char>(b));
  if (s.stray.size() >= kMaxPending) FlushStray(s);
}

void Framer::FlushStray(Side& s) {
  if (s.stray.empty()) return;
  Frame f;
  f.t = s.strayStart;
  f.tEnd = s.strayLast;
  f.dir = s.dir;
  f.kind = FrameKind::Stray;
  f.bytes = std::move(s.stray);
  f.text = "Ungültige Zeichen";
  f.error = true;
  s.stray.clear();
  emit_(std::move(f));
}

void Framer::FlushUnfinished(Side& s) {
  switch (s.state) {
    case State::Idle:
      return;
    case State::Text:
    case State::Lrc:
      EmitPending(s, FrameKind::Telegram, "unvollständiges Telegramm", true);
      return;
    case State::Block:
      EmitPending(s, FrameKind::Block, "unvollständiger Block", true);
      return;
    case State::Eot:
      s.state = State::Idle;
      s.pending.clear();
      EmitControlByte(s, EOT, s.start);
      return;
    case State::EotDir:
      EmitPending(s, FrameKind::Control, "Eröffnung ohne ENQ", true);
      return;
    case State::Dle:
      s.state = State::Idle;
      s.pending.clear();
      AddStray(s, DLE, s.start);
      FlushStray(s);
      return;
  }
}

}  // namespace brixola::monitor

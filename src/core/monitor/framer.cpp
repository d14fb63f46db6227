#include "monitor/framer.h"

#include <utility>

#include "frames/block.h"
#include "frames/telegram.h"
#include "monitor/meaning.h"
#include "support/utils.h"

namespace brixola::monitor {

namespace {

using namespace frames;  // control bytes

std::string Hex(uint8_t b) {
  return FormatNum(b, 1);
}  // "0x48"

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

Framer::Framer(Counters& counters, Emit emit) : counters_(counters), emit_(std::move(emit)) {}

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
    BlockByte(rx_, b, t);
  else
    LineByte(rx_, b, t);
}

void Framer::Tx(uint8_t b, uint64_t t) {
  FlushStray(rx_);  // what the register sent before the answer shows before it
  if (BlockProtocol())
    BlockByte(tx_, b, t);
  else
    LineByte(tx_, b, t);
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
  pollPending_ = blockAccepted_ = replySinceOpening_ = false;
  ackSinceTx_ = true;
  lastTxFrame_.clear();
}

// ---- line protocol ---------------------------------------------------------------------

void Framer::LineByte(Side& s, uint8_t b, uint64_t t) {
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
      if (b == ETX)
        s.state = State::Lrc;
      else if (s.pending.size() >= kMaxPending)
        FlushUnfinished(s);
      return;
    case State::Lrc:
      s.pending.push_back(static_cast<char>(b));
      EmitTelegram(s);
      return;
    case State::Eot:
    case State::EotDir:
    case State::Dle:
    case State::Block:  // left from the block protocol (SetKassenTyp clears it first)
      Drop(s);
      LineByte(s, b, t);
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
  std::string quoted = "\"" + WireToUtf8(p->text) + "\"";
  if (s.dir == Dir::Rx) {
    if (p->lrcOk) {
      counters_.Add(Counter::TelegramsGood);
      lastTxFrame_.clear();  // what the simulator sends next answers this telegram
      EmitPending(s, FrameKind::Telegram, quoted + " " + JobMeaning(p->text, kassenTyp_), false);
    } else {
      counters_.Add(Counter::TelegramsBadLrc);
      EmitPending(s, FrameKind::Telegram,
                  quoted + " LRC falsch, erwartet " + Hex(p->expectedLrc & 0x7F), true);
    }
    return;
  }
  std::string text = quoted + " " + ReplyMeaning(p->text);
  if (s.pending == lastTxFrame_ && !ackSinceTx_) {
    counters_.Add(Counter::Resends);
    text += " (Wiederholung)";
  } else {
    counters_.Add(IsBookingLine(p->text) ? Counter::BookingsSent : Counter::RepliesSent);
  }
  lastTxFrame_ = s.pending;
  ackSinceTx_ = false;
  EmitPending(s, FrameKind::Telegram, std::move(text), false);
}

// ---- block protocol ----------------------------------------------------------------------

void Framer::BlockByte(Side& s, uint8_t b, uint64_t t) {
  switch (s.state) {
    case State::Idle:
      if (b == DLE) {
        Begin(s, b, t, State::Dle);
      } else if (b == EOT && s.dir == Dir::Rx && !blockAccepted_) {
        Begin(s, b, t, State::Eot);
      } else {
        ControlOrStray(s, b, t);
      }
      return;
    case State::Eot:
      if (b == '0' || b == '1') {
        s.pending.push_back(static_cast<char>(b));
        s.state = State::EotDir;
      } else {
        s.state = State::Idle;
        s.pending.clear();
        EmitControlByte(s, EOT, s.start);
        BlockByte(s, b, t);
      }
      return;
    case State::EotDir:
      if (b == ENQ) {
        s.pending.push_back(static_cast<char>(b));
        EmitOpening(s);
      } else {
        EmitPending(s, FrameKind::Control, "Eröffnung ohne ENQ", true);
        BlockByte(s, b, t);
      }
      return;
    case State::Dle:
      if (b == '0' || b == '1') {
        s.pending.push_back(static_cast<char>(b));
        EmitDleAnswer(s);
      } else if (b == STX) {
        s.pending.push_back(static_cast<char>(b));
        s.state = State::Block;
        s.dlePending = false;
      } else {
        s.state = State::Idle;
        AddStray(s, DLE, s.start);
        s.pending.clear();
        BlockByte(s, b, t);
      }
      return;
    case State::Block:
      s.pending.push_back(static_cast<char>(b));
      if (s.dlePending) {
        s.dlePending = false;
        if (b == ETX) {
          EmitBlock(s);
          return;
        }
      } else if (b == DLE) {
        s.dlePending = true;
      }
      if (s.pending.size() >= kMaxPending) EmitBlock(s);
      return;
    case State::Text:
    case State::Lrc:  // left from the line protocol (SetKassenTyp clears it first)
      Drop(s);
      BlockByte(s, b, t);
      return;
  }
}

void Framer::EmitOpening(Side& s) {
  lastOpening_ = s.pending[1];
  replySinceOpening_ = false;
  EmitPending(s, FrameKind::Control,
              lastOpening_ == '1' ? "EOT '1' ENQ: Kasse sendet einen Block"
                                  : "EOT '0' ENQ: Kasse fragt Daten an",
              false);
}

void Framer::EmitDleAnswer(Side& s) {
  const char c = s.pending[1];
  std::string text = c == '0' ? "DLE '0'" : "DLE '1'";
  bool error = false;
  if (s.dir == Dir::Tx) {
    if (c == '0') {
      text += ": bereit zum Empfang";
    } else {
      text += ": Block angenommen";
      blockAccepted_ = true;
    }
  } else if (c == '0') {
    text += ": Kasse quittiert den Block";
    counters_.Add(Counter::AcksReceived);
    ackSinceTx_ = true;
  } else {
    error = true;  // the register never sends DLE '1'
  }
  EmitPending(s, FrameKind::Control, std::move(text), error);
}

void Framer::EmitBlock(Side& s) {
  const BlockFrame bf = DecodeBlock(s.pending);
  if (s.dir == Dir::Rx) {
    std::string text;
    bool good = false;
    switch (bf.verdict) {
      case BlockFrame::Verdict::Good:
        text = RequestBlockMeaning(bf.data) + ", Prüfbyte gut";
        good = true;
        break;
      case BlockFrame::Verdict::BadCheck:
        text = RequestBlockMeaning(bf.data) + ", Prüfbyte falsch: erwartet " +
               Hex(bf.expectedCheck) + ", empfangen " + Hex(bf.gotCheck);
        break;
      case BlockFrame::Verdict::NoCheckByte:
        text = "leerer Block ohne Prüfbyte";
        break;
      case BlockFrame::Verdict::TooLong:
        text = "Block zu lang (mehr als 200 Bytes)";
        break;
      case BlockFrame::Verdict::Unfinished:
      case BlockFrame::Verdict::NotABlock:
        text = "unvollständiger Block";
        break;
    }
    counters_.Add(good ? Counter::BlocksGood : Counter::BlocksBadCheck);
    EmitPending(s, FrameKind::Block, std::move(text), !good);
    return;
  }
  std::string text = ReplyBlockMeaning(bf.data) + ", Prüfbyte " + Hex(bf.gotCheck);
  if (s.pending == lastTxFrame_ && !ackSinceTx_) {
    counters_.Add(Counter::Resends);
    text += " (Wiederholung)";
  } else {
    counters_.Add(Counter::BlocksSent);
    counters_.Add(bf.data.size() >= 7 && bf.data[6] == 2 ? Counter::BookingsSent
                                                         : Counter::RepliesSent);
  }
  lastTxFrame_ = s.pending;
  ackSinceTx_ = false;
  replySinceOpening_ = true;
  EmitPending(s, FrameKind::Block, std::move(text), false);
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
  f.dir = s.dir;
  f.kind = ControlKind(b);
  f.bytes.push_back(static_cast<char>(b));
  f.text = ControlName(b);
  const bool rx = s.dir == Dir::Rx;
  if (rx && b == ACK) {
    counters_.Add(Counter::AcksReceived);
    ackSinceTx_ = true;
  }
  if (rx && b == NAK) counters_.Add(Counter::NaksReceived);
  if (BlockProtocol()) {
    if (rx && b == NAK) f.text += ": Kasse verlangt den Block noch einmal";
    if (!rx && b == NAK) f.text += ": Block abgelehnt";
    if (b == EOT) {
      if (!rx && lastOpening_ == '0' && !replySinceOpening_)
        f.text += ": keine Daten";
      else
        f.text += ": Austausch beendet";
      blockAccepted_ = false;
      lastOpening_ = 0;
    }
    f.error = b == NAK;
  } else {
    if (!rx && b == ACK && pollPending_) counters_.Add(Counter::PollsAnswered);
    f.error = b == NAK;
  }
  Send(s, std::move(f));
  pollPending_ = rx && b == ENQ && !BlockProtocol();
}

void Framer::EmitPending(Side& s, FrameKind kind, std::string text, bool error) {
  Frame f;
  f.t = s.start;
  f.dir = s.dir;
  f.kind = kind;
  f.bytes = std::move(s.pending);
  f.text = std::move(text);
  f.error = error;
  if (kind == FrameKind::Telegram || kind == FrameKind::Block) {
    if (s.dir == Dir::Rx) f.check = error ? Check::Bad : Check::Good;
  }
  s.pending.clear();
  s.state = State::Idle;
  s.dlePending = false;
  pollPending_ = false;
  Send(s, std::move(f));
}

void Framer::Send(Side& s, Frame&& f) {
  if (s.dir == Dir::Tx && !nextTxFault_.empty()) f.fault = std::exchange(nextTxFault_, {});
  emit_(std::move(f));
}

void Framer::Begin(Side& s, uint8_t b, uint64_t t, State state) {
  FlushStray(s);
  s.pending.assign(1, static_cast<char>(b));
  s.start = t;
  s.state = state;
  s.dlePending = false;
}

void Framer::AddStray(Side& s, uint8_t b, uint64_t t) {
  if (s.stray.empty()) s.strayStart = t;
  s.stray.push_back(static_cast<char>(b));
  if (s.stray.size() >= kMaxPending) FlushStray(s);
}

void Framer::FlushStray(Side& s) {
  if (s.stray.empty()) return;
  if (s.dir == Dir::Rx) counters_.Add(Counter::StrayBytes, s.stray.size());
  Frame f;
  f.t = s.strayStart;
  f.dir = s.dir;
  f.kind = FrameKind::Stray;
  f.bytes = std::move(s.stray);
  f.text = "Ungültige Zeichen";
  f.error = true;
  s.stray.clear();
  pollPending_ = false;
  Send(s, std::move(f));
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
      EmitBlock(s);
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

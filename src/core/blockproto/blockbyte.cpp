// Block link: the per-byte state machine of the block protocol (register type 2).
//
// The register drives every exchange: EOT, a direction character, ENQ. After '1' it sends one
// request block (DLE STX, data with each DLE doubled, an XOR check byte, DLE ETX), which the
// link stores unstuffed in RxBlock and acknowledges with DLE '1' or rejects with NAK. After '0'
// the link answers with the reply that BuildBlock sends, or with EOT when there is none, and
// the register acknowledges the reply with DLE '0' (or asks for it again with NAK).
//
// Each state reloads BlockTimer (milliseconds) where its row says so; the poll tick counts it
// down by the milliseconds of the host's clock that passed and sends the link back to Idle
// when it runs out. A stray byte replaces the tick's invalid bytes (the
// tick reports only the last one) and changes neither state nor timer.
#include <cassert>
#include <optional>
#include <string>

#include "blockproto/blocklink.h"
#include "frames/block.h"
#include "seriallink/controlbytes.h"

namespace brixola {

namespace {

constexpr uint8_t kZero = '0';
constexpr uint8_t kOne = '1';

// What the block link's answers to carried-out requests answer, for the delay fault: a reply
// block leaves at once when the delay ends (it carries a booking or a job's result), so does
// the DLE '1' that took a request block.
constexpr const char* kRequestTaken = "request block";
constexpr const char* kReplyBuilt = "reply block";

// XOR of all stored bytes but the last, compared with the last one (the check byte). The
// caller makes sure at least one byte (the check byte) was stored.
bool BlockCheckHolds(const PositionBuffer<200>& block, uint8_t count) {
  const std::size_t checkPos = static_cast<std::size_t>(count) - 1;
  return frames::BlockCheck(block.View().substr(0, checkPos - 1)) == block.Get(checkPos);
}

}  // namespace

void BlockLink::BlockByte(uint8_t b, std::string& InvalidBytes) {
  assert(RxCount <= PositionBuffer<200>::kSize + 1 && DlePending <= 1 && RxOverflow <= 1);
  assert(parts_.link.InFrame <= 1);
  auto reload = [this] { Reload(); };
  auto enter = [this](BlockLinkState next) { Enter(next); };
  auto stray = [this, &InvalidBytes, b] {
    InvalidBytes.assign(1, static_cast<char>(b));
    parts_.frames.Unframed(b);
  };

  const bool afterClosingEot = closedByEot_;
  closedByEot_ = false;
  switch (BlockState) {
    case BlockLinkState::Idle:
      if (afterClosingEot && (b == kZero || b == kOne)) {
        // The register opened its next exchange (EOT and a direction) without closing the
        // last one: its EOT was taken as the close, and the direction byte is ignored as any
        // byte in Idle.
        Event e = MakeEvent(EventKind::ExchangeLeftOpen);
        e.block = true;
        e.direction = b == kOne ? Direction::RegisterSends : Direction::RegisterAsks;
        Emit(std::move(e));
      }
      if (b == EOT) {  // a new exchange; whatever stray byte came before is forgotten
        InvalidBytes.clear();
        RxOverflow = 0;
        parts_.frames.Begin(b);
        enter(BlockLinkState::WaitDirection);
        reload();
      } else {  // any other byte is ignored
        parts_.frames.Unframed(b);
      }
      break;

    case BlockLinkState::WaitDirection:
      if (b == kOne) {  // the register sends a request block
        parts_.link.InFrame = 0;
        parts_.frames.Add(b);
        enter(BlockLinkState::WaitEnq);
        reload();
      } else if (b == kZero) {  // the register asks for the reply
        parts_.link.InFrame = 1;
        parts_.frames.Add(b);
        enter(BlockLinkState::WaitEnq);
        reload();
      } else {
        stray();
      }
      break;

    case BlockLinkState::WaitEnq:
      if (b != ENQ) {
        stray();
      } else if (ExchangeFaulted(b)) {
        // No answer: the register will open the exchange again.
        enter(BlockLinkState::Idle);
        reload();
      } else if (parts_.port.HoldFull()) {
        // The delay fault holds all it may: no answer, and no event for the opening.
        parts_.frames.Add(b);
        parts_.frames.GiveUp();
        enter(BlockLinkState::Idle);
        reload();
      } else if (parts_.link.InFrame == 0) {
        Event opened = Exchange(EventKind::ExchangeOpened);
        opened.rx = parts_.frames.Close(b);
        Emit(std::move(opened));
        parts_.port.SendRaw(Replied(Answer::DleZero),
                            std::string{static_cast<char>(DLE), static_cast<char>(kZero)});
        enter(BlockLinkState::WaitDle);
        reload();
      } else {
        Event opened = Exchange(EventKind::ExchangeOpened);
        opened.rx = parts_.frames.Close(b);
        Emit(std::move(opened));
        if (BuildReply()) {  // the reply frame is on its way
          enter(BlockLinkState::WaitAckDle);
          reload();
        } else {  // nothing to send: the exchange ends with EOT at once
          Event e = Exchange(EventKind::ExchangeCompleted);
          e.answer = Answer::Eot;
          parts_.port.WriteByte(std::move(e), EOT);
          enter(BlockLinkState::Idle);
          reload();
        }
      }
      break;

    case BlockLinkState::WaitDle:
      if (RxOverflow != 0) {
        SkipOversizeByte(b);
      } else if (b == DLE) {
        parts_.frames.Begin(b);
        enter(BlockLinkState::WaitStx);
        reload();
      } else {
        stray();
      }
      break;

    case BlockLinkState::WaitStx:
      if (b == STX) {
        parts_.frames.Add(b);
        StartBlock();
      } else {
        stray();
      }
      break;

    case BlockLinkState::InBlock:
      ReceiveBlockByte(b);  // never stray
      break;

    case BlockLinkState::WaitEot:
      if (b == EOT) {  // the receive exchange is over; replies count from 0 again
        Event e = Exchange(EventKind::ExchangeCompleted);
        e.rx = parts_.frames.Close(b);
        Emit(std::move(e));
        closedByEot_ = true;
        TxSeq = 0;
        enter(BlockLinkState::Idle);
        reload();
      } else {
        stray();
      }
      break;

    case BlockLinkState::WaitAckDle:
      if (b == DLE) {
        parts_.frames.Begin(b);
        enter(BlockLinkState::WaitAckZero);
        reload();
      } else if (b == NAK) {  // the same frame again; the wait for DLE '0' is not extended
        Event e = MakeEvent(EventKind::AnswerReceived);
        e.block = true;
        e.answer = Answer::Nak;
        e.rx = parts_.frames.Close(b);
        Emit(std::move(e));
        SendReply(true);
      } else {
        stray();
      }
      break;

    case BlockLinkState::WaitAckZero:
      if (b == kZero) {  // the reply was taken; close the exchange
        Event e = MakeEvent(EventKind::AnswerReceived);
        e.block = true;
        e.answer = Answer::Ack;
        e.rx = parts_.frames.Close(b);
        Emit(std::move(e));
        BookingTaken();
        parts_.port.WriteByte(Exchange(EventKind::ExchangeCompleted), EOT);
        enter(BlockLinkState::Idle);
      } else {
        stray();
      }
      break;
  }
}

BlockLink::BlockLink(const LinkParts& parts) : parts_(parts) {}

Event BlockLink::Exchange(EventKind kind) const {
  Event e = MakeEvent(kind);
  e.block = true;
  e.direction = parts_.link.InFrame == 0 ? Direction::RegisterSends : Direction::RegisterAsks;
  return e;
}

Event BlockLink::Replied(Answer answer) {
  Event e = MakeEvent(EventKind::ReplySent);
  e.block = true;
  e.answer = answer;
  return e;
}

Event BlockLink::FaultEvent(Fault fault, FaultTarget target) {
  Event e = MakeEvent(EventKind::FaultInjected);
  e.block = true;
  e.fault = fault;
  e.target = target;
  return e;
}

void BlockLink::Enter(BlockLinkState next) {
  BlockState = next;
}

void BlockLink::Reload() {
  BlockTimer = parts_.konfig.Timeout1;
  countedTo_ = parts_.clock.TickCount();
}

void BlockLink::CountDown() {
  // Every millisecond that passed since the last count, however late this tick comes: a
  // loaded machine fires the 1 ms timer late, and counting firings would stretch the wait.
  const uint32_t now = parts_.clock.TickCount();
  const uint32_t passed = now - countedTo_;  // the counter wraps; the difference does not
  countedTo_ = now;
  if (BlockTimer <= 0) return;  // run out, or negative: never expires
  BlockTimer =
      passed >= static_cast<uint32_t>(BlockTimer) ? 0 : BlockTimer - static_cast<int32_t>(passed);
}

void BlockLink::HoldCount() {
  countedTo_ = parts_.clock.TickCount();
}

void BlockLink::ApplyTimeout() {
  if (BlockTimer == 0 && BlockState != BlockLinkState::Idle) {
    Event e = Exchange(EventKind::ExchangeAbandoned);
    e.state = static_cast<uint8_t>(BlockState);
    parts_.frames.GiveUp();
    Emit(std::move(e));
    BookingAbandoned();
    Enter(BlockLinkState::Idle);
  }
}

void BlockLink::Idle() {
  BookingAbandoned();
  Enter(BlockLinkState::Idle);
}

void BlockLink::BookingTaken() {
  if (!bookingInFlight_) return;
  // Only the line that was sent leaves the queue (confirming the settings empties it).
  if (!parts_.queue.Empty() && parts_.queue.FrontId() == *bookingInFlight_) {
    Event e = MakeEvent(EventKind::BookingDelivered);
    e.block = true;
    e.text = parts_.queue.Front();
    Emit(std::move(e));
    parts_.queue.RemoveFirst();
  }
  bookingInFlight_.reset();
}

void BlockLink::BookingAbandoned() {
  if (!bookingInFlight_) return;
  if (!parts_.queue.Empty() && parts_.queue.FrontId() == *bookingInFlight_) {
    Event e = MakeEvent(EventKind::BookingGivenUp);
    e.block = true;
    e.text = parts_.queue.Front();
    Emit(std::move(e));
  }
  bookingInFlight_.reset();
}

bool BlockLink::CountdownRunning() const {
  return BlockState != BlockLinkState::Idle && BlockTimer > 0;
}

bool BlockLink::BuildReply() {
  const PortWriter::AnswerScope answering(parts_.port, kReplyBuilt);
  return BuildBlock(requestCount_);
}

bool BlockLink::ExchangeFaulted(uint8_t enq) {
  std::optional<Fault> fault;
  if (parts_.faults.TakeOffline(parts_.clock.TickCount())) {
    fault = Fault::Offline;
  } else if (parts_.faults.Take(Fault::Silent, parts_.link.InFrame == 1 ? FaultAim::RegisterAsks
                                                                        : FaultAim::Any)) {
    fault = Fault::Silent;
  }
  if (!fault) return false;
  Event e = FaultEvent(
      *fault, parts_.link.InFrame == 0 ? FaultTarget::ReceiveExchange : FaultTarget::SendExchange);
  e.rx = parts_.frames.Close(enq);
  Emit(std::move(e));
  return true;
}

void BlockLink::StartBlock() {
  requestCount_ = 0;  // until this block passes its check there is no request to answer
  RxCount = 1;
  DlePending = 0;
  Enter(BlockLinkState::InBlock);
  Reload();
}

// One byte between DLE STX and DLE ETX. A DLE announces ETX (end of block) or a doubled DLE;
// after a single DLE any other byte is kept and the DLE dropped (DLE STX does not restart).
void BlockLink::ReceiveBlockByte(uint8_t b) {
  if (DlePending != 0 && b == ETX) {
    DlePending = 0;
    // RxCount 1: nothing was stored, not even a check byte. Refused like a failed check.
    const bool holds = RxCount >= 2 && BlockCheckHolds(RxBlock, RxCount);
    {
      Event e = MakeEvent(EventKind::RequestBlockReceived);
      e.block = true;
      e.check = RxCount < 2 ? BlockCheck::Empty : holds ? BlockCheck::Good : BlockCheck::Bad;
      if (RxCount >= 2) {
        const std::size_t checkPos = static_cast<std::size_t>(RxCount) - 1;
        e.bytes = std::string(RxBlock.View().substr(0, checkPos - 1));
        e.received = RxBlock.Get(checkPos);
        e.expected = frames::BlockCheck(e.bytes);
        ReadRequestFields(e, e.bytes);
      }
      e.rx = parts_.frames.Close(b);
      Emit(std::move(e));
    }
    if (holds && parts_.faults.Take(Fault::Nak)) {
      // The nak fault: a good block refused as if its check had failed; the register repeats it.
      Emit(FaultEvent(Fault::Nak, FaultTarget::RequestBlock));
      RejectBlock(true);
    } else if (holds) {
      for (std::size_t pos = 1; pos < RxCount; ++pos) request_.Set(pos, RxBlock.Get(pos));
      requestCount_ = RxCount;
      // The request is taken: a delay that ends lets this answer leave at once.
      const PortWriter::AnswerScope answering(parts_.port, kRequestTaken);
      parts_.port.SendRaw(Replied(Answer::DleOne),
                          std::string{static_cast<char>(DLE), static_cast<char>(kOne)});
      Enter(BlockLinkState::WaitEot);  // no reload
    } else {
      RejectBlock();
    }
    return;
  }
  if (DlePending == 0 && b == DLE) {
    DlePending = 1;
    parts_.frames.Add(b);
    return;
  }
  DlePending = 0;  // a doubled DLE is stored once; so is ETX without DLE
  if (!PositionBuffer<200>::InRange(RxCount)) {
    // RxBlock holds 200 bytes (199 data bytes and the check byte). The block is refused at
    // once and the rest of it is skipped up to its DLE ETX.
    Event e = MakeEvent(EventKind::RequestBlockReceived);
    e.block = true;
    e.check = BlockCheck::TooLong;
    ReadRequestFields(e, RxBlock.View());
    e.rx = parts_.frames.Close(b);
    Emit(std::move(e));
    RejectBlock();
    RxOverflow = 1;
    return;
  }
  parts_.frames.Add(b);
  RxBlock.Set(RxCount, b);
  ++RxCount;
}

void BlockLink::RejectBlock(bool faulted) {
  RxCount = 0;
  Event e = Replied(Answer::Nak);
  if (faulted) {
    e.faulted = true;
    e.fault = Fault::Nak;
  }
  parts_.port.WriteByte(std::move(e), NAK);
  Enter(BlockLinkState::WaitDle);
  Reload();
}

// The rest of a refused oversized block, waiting for the register's next DLE STX. The doubled
// DLEs of its data are followed, so that data bytes 10 10 02 are not taken for DLE STX; its
// bytes are dropped without being reported (they are not strays but the tail of a block that
// was answered already).
void BlockLink::SkipOversizeByte(uint8_t b) {
  parts_.frames.Unframed(b);
  if (DlePending == 0) {
    if (b == DLE) DlePending = 1;
    return;
  }
  DlePending = 0;
  if (b == ETX) {  // the end of the refused block: wait for the register's next DLE STX
    RxOverflow = 0;
  } else if (b == STX) {  // the register starts the block again without finishing it
    RxOverflow = 0;
    StartBlock();
  }  // DLE DLE: a data byte; DLE and another byte: the byte is dropped like the rest
}

}  // namespace brixola

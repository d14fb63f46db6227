// The block protocol of register type 2: the link's per-byte state machine, the block builder
// that answers the register's last request, and the frame encoder. It answers on the wire
// through its PortWriter, acts on the send queue and the ledger, and reports each decision as
// an event with the frames it closed and sent (the log is written from those).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "seriallink/linkparts.h"
#include "support/positionbuffer.h"

namespace brixola {

// The link's states; the values are the state numbers of BlockState.
enum class BlockLinkState : uint8_t {
  Idle = 0,
  WaitDirection = 1,
  WaitEnq = 2,
  WaitDle = 11,
  WaitStx = 12,
  InBlock = 13,
  WaitEot = 19,
  WaitAckDle = 22,
  WaitAckZero = 23,
};

// Which TxBlock positions the reply check byte covers.
enum class CheckWindow { Long /* 18..29 */, Short /* 17..21 */ };

// The fields of a request block's data (without its check byte) onto the event: `job`
// (position 7), `length` (position 2); job 4 `waiter`, `article` (the PLU), `posting` and
// `quantity` (a cancellation's as 10000 minus the field); job 5 `waiter`, `table`, `occupy`.
void ReadRequestFields(Event& e, std::string_view data);

class BlockLink {
 public:
  explicit BlockLink(const LinkParts& parts);
  BlockLink(const BlockLink&) = delete;
  BlockLink& operator=(const BlockLink&) = delete;

  // One received byte. A stray byte replaces the tick's invalid bytes.
  void BlockByte(uint8_t b, std::string& InvalidBytes);
  // The poll tick's two steps around its bytes: the countdown at its start (by the
  // milliseconds that passed since the last one), the timeout rule (a state whose count ran
  // out to 0 falls back to Idle) at its end.
  void CountDown();
  // The count stands still: the milliseconds up to now are not counted (the delay fault holds
  // the answer the register waits for).
  void HoldCount();
  void ApplyTimeout();
  // Back to Idle without touching the count (the port was opened).
  void Idle();
  // True while a tick with no byte still changes something: a state other than Idle whose
  // count has not run out.
  bool CountdownRunning() const;

 private:
  void Enter(BlockLinkState next);
  void Emit(Event e) { parts_.events.Emit(std::move(e)); }
  // Events of the block link: of the exchange (its direction), an answer, a fault.
  Event Exchange(EventKind kind) const;
  static Event Replied(Answer answer);
  static Event FaultEvent(Fault fault, FaultTarget target);
  void Reload();
  void StartBlock();                 // DLE STX: RxCount := 1, state InBlock, reload
  void ReceiveBlockByte(uint8_t b);  // one byte between DLE STX and DLE ETX
  // NAK (`faulted`: the nak fault's), RxCount := 0, state WaitDle, reload.
  void RejectBlock(bool faulted = false);
  void SkipOversizeByte(uint8_t b);  // one byte of the rest of a refused oversized block
  bool BuildBlock(uint8_t n);        // the reply to the request of n - 1 stored bytes
  void SendBlock(uint16_t length, CheckWindow window);
  void BookingTaken();      // DLE '0' after a booking reply: the line leaves the queue
  void BookingAbandoned();  // the exchange ended otherwise: the line stays first, logged
  // Sends the reply kept in RxFrame, or a copy with a wrong check byte (bad-check fault).
  void SendReply(bool repeat);
  std::string ReplyFrame(uint16_t length, CheckWindow window, uint8_t flip) const;
  // The check byte of the last reply, as its window covers TxBlock now.
  uint8_t ReplyCheck() const;
  // The faults that take the place of the answer to an exchange's ENQ; true when one applies.
  bool ExchangeFaulted(uint8_t enq);
  // BuildBlock for the last request, its answer marked as the reply to a carried-out request.
  bool BuildReply();

  LinkParts parts_;  // Timeout1 from the settings

  BlockLinkState BlockState = BlockLinkState::Idle;
  int32_t BlockTimer = 0;       // milliseconds left in the current state
  uint32_t countedTo_ = 0;      // the host's millisecond counter at the last count or reload
  PositionBuffer<200> RxBlock;  // the last received block: data bytes, then the check byte
  uint8_t RxCount = 0;          // next write position in RxBlock
  uint8_t DlePending = 0;       // inside a block: the previous byte was a single DLE
  PositionBuffer<200> TxBlock;  // the reply being built and sent
  uint8_t TxSeq = 0;            // reply sequence number
  uint8_t RxOverflow = 0;       // the rest of a block refused for its length is being skipped
  // The last byte was the EOT that closed a receive exchange (after DLE '1'): a direction
  // byte next shows that this EOT was the register's opening of the next exchange.
  bool closedByEot_ = false;

  // The last request block that passed its check, with the positions it keeps from earlier
  // checked blocks, and its count (RxCount after it; 0 while a newer block is unchecked or
  // failed). Only checked bytes become a job.
  PositionBuffer<200> request_;
  uint8_t requestCount_ = 0;
  // The send queue's front id of the booking whose reply waits for the register's DLE '0'.
  std::optional<uint64_t> bookingInFlight_;
  uint16_t txLength_ = 0;  // the last reply's length and check window, for a garbled copy
  CheckWindow txWindow_ = CheckWindow::Short;
};

}  // namespace brixola

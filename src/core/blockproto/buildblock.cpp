// Block builder and frame encoder: the reply to the register's last request block.
//
// The job code at request position 7 chooses the reply: 2 hands over the oldest queued
// booking, 3 is a short answer, 4 a debit or cancellation posting, 5 occupies or frees a
// table. Each reply fills TxBlock from position 1 (TxBlock is never cleared: positions beyond
// a reply keep what earlier replies wrote), and SendBlock frames it as DLE STX, the positions
// with every DLE doubled, the XOR check byte (doubled if it is DLE), DLE ETX. The check covers
// a fixed window of TxBlock, kept positions included, exactly as the register computes it.
// Numbers in requests and replies are packed BCD, lowest digit pair first.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "blockproto/blocklink.h"
#include "frames/block.h"
#include "frames/blockfields.h"
#include "frames/bookingfields.h"
#include "seriallink/controlbytes.h"
#include "support/utils.h"

namespace brixola {

namespace {

// Positions 1..18 of a reply: the fixed head, the request's position 8, the sequence number
// and the number of data positions that follow.
struct ReplyHead {
  uint8_t lengthByte;  // position 2 (29 for the booking and 20 for the table reply, as sent)
  uint8_t b3, b4;      // positions 3, 4
  uint8_t b6;          // position 6
  uint8_t job;         // position 7: the request's job code
  uint8_t b9;          // position 9
  uint8_t dataCount;   // position 18
};

// Positions 2, 3, 4, 6, 7, 9 and 18 of the four replies.
constexpr ReplyHead kBookingHead{29, 0xF1, 0xF2, 0x30, 2, 0x20, 10};
constexpr ReplyHead kShortHead{19, 0xF2, 0xF1, 0x30, 3, 0x10, 1};
constexpr ReplyHead kPostingHead{20, 0xF2, 0xF1, 0x30, 4, 0x10, 2};
constexpr ReplyHead kTableHead{20, 0xF2, 0xF1, 0x40, 5, 0x10, 1};

void PutHead(PositionBuffer<200>& tx, const ReplyHead& head, uint8_t requestPos8, uint8_t seq) {
  tx.Set(1, 0);
  tx.Set(2, head.lengthByte);
  tx.Set(3, head.b3);
  tx.Set(4, head.b4);
  tx.Set(5, 9);
  tx.Set(6, head.b6);
  tx.Set(7, head.job);
  tx.Set(8, requestPos8);
  tx.Set(9, head.b9);
  tx.Set(10, 0);
  tx.Set(11, 0);
  tx.Set(12, seq);
  for (std::size_t pos = 13; pos <= 17; ++pos) tx.Set(pos, 0);
  tx.Set(18, head.dataCount);
}

// Characters of a booking line as a packed BCD byte: their integer value (0 when they form no
// number; characters beyond the line's end are not there), low byte, through ByteToBcd.
uint8_t LinePair(std::string_view line, frames::CharField chars) {
  return ByteToBcd(static_cast<uint8_t>(ValInt(frames::FieldText(line, chars)) & 0xFF));
}

// Positions 19..28 of the booking reply from the booking line: table, waiter, quantity, PLU,
// each lowest digit pair first. Characters 1, 14 and 19 onward are not sent.
void PutBooking(PositionBuffer<200>& tx, std::string_view line) {
  for (const frames::LineToReply& field : frames::kBookingReplyFromLine) {
    for (std::size_t pair = 0; pair < field.reply.count; ++pair)
      tx.Set(field.reply.first + pair, LinePair(line, frames::PairChars(field.line, pair)));
  }
  tx.Set(23, 0);  // the waiter's hundreds digit is not sent
}

}  // namespace

bool BlockLink::BuildBlock(uint8_t n) {
  // Fewer than three stored bytes (check byte included): no request to answer.
  if (n < 4) return false;

  const uint8_t job = request_.Get(7);
  const uint8_t requestPos8 = request_.Get(8);
  uint16_t length = 0;
  CheckWindow window = CheckWindow::Short;

  switch (job) {
    case 2: {  // booking: the oldest queued line; it leaves the queue with the register's DLE '0'
      if (parts_.queue.Empty()) return false;
      PutHead(TxBlock, kBookingHead, requestPos8, TxSeq);
      PutBooking(TxBlock, parts_.queue.Front());
      bookingInFlight_ = parts_.queue.FrontId();
      length = 28;
      window = CheckWindow::Long;
      break;
    }
    case 3: {  // short answer
      PutHead(TxBlock, kShortHead, requestPos8, TxSeq);
      TxBlock.Set(19, 1);
      length = 19;
      break;
    }
    case 4: {  // posting: waiter, quantity and PLU of a debit or a cancellation
      const uint8_t waiter = BcdToByte(request_.Get(14));
      uint16_t quantity =
          static_cast<uint16_t>(BcdToByte(request_.Get(16)) + 100 * BcdToByte(request_.Get(17)));
      const uint32_t plu = BcdToByte(request_.Get(18)) + 100u * BcdToByte(request_.Get(19)) +
                           10000u * BcdToByte(request_.Get(20));
      auto posting = [&](EventKind kind, Posting what) {
        Event e = MakeEvent(kind);
        e.block = true;
        e.posting = what;
        e.waiter = waiter;
        e.article = plu;
        e.quantity = quantity;
        Emit(std::move(e));
      };
      if (quantity >= 1 && quantity <= 100) {
        posting(EventKind::OrderBooked, Posting::Order);
        quantity = 0;
      } else if (quantity > 1000) {
        // The register writes a cancellation as 10000 minus the quantity (modulo 2^16).
        quantity = static_cast<uint16_t>(10000 - quantity);
        posting(EventKind::CancellationTaken, Posting::Cancellation);
        quantity = 0;
      }  // 0 and 101..1000: no message, the quantity goes back as it came
      PutHead(TxBlock, kPostingHead, requestPos8, TxSeq);
      TxBlock.Set(19, ByteToBcd(waiter));
      TxBlock.Set(20, static_cast<uint8_t>(quantity & 0xFF));  // a plain byte, not BCD
      length = 20;
      break;
    }
    case 5: {  // table: occupy (position 20 not 0) or free
      const uint8_t waiter = BcdToByte(request_.Get(16));
      const int64_t table = BcdToByte(request_.Get(17)) + 100 * BcdToByte(request_.Get(18));
      const bool occupy = request_.Get(20) != 0;
      const LedgerResult result =
          occupy ? parts_.ledger.SetTable(table, waiter, 1) : parts_.ledger.SetTable(table, 0, 0);
      Event e = MakeEvent(result != LedgerResult::Ok ? EventKind::TableRefused
                          : occupy                   ? EventKind::TableOccupied
                                                     : EventKind::TableFreed);
      e.block = true;
      e.occupy = occupy;
      if (result != LedgerResult::Ok) e.refusal = Refusal::OutOfRange;
      e.waiter = occupy ? waiter : 0;
      e.table = table;
      Emit(std::move(e));
      PutHead(TxBlock, kTableHead, requestPos8, TxSeq);
      TxBlock.Set(19, 1);
      length = 19;
      break;
    }
    default:
      return false;
  }

  SendBlock(length, window);
  ++TxSeq;  // an unsigned byte: 255 is followed by 0
  return true;
}

void BlockLink::SendBlock(uint16_t length, CheckWindow window) {
  txLength_ = length;
  txWindow_ = window;
  parts_.link.RxFrame = ReplyFrame(length, window, 0);  // kept for a resend on NAK
  SendReply(false);
}

void BlockLink::SendReply(bool repeat) {
  Event e = MakeEvent(repeat ? EventKind::ReplyBlockRepeated : EventKind::ReplyBlockSent);
  e.block = true;
  e.answer = Answer::Block;
  e.seq = TxBlock.Get(12);
  e.job = TxBlock.Get(7);
  e.length = TxBlock.Get(2);
  e.tischModus = parts_.konfig.TischModus;
  const std::string_view tx = TxBlock.View();
  if (e.job == 2) {
    // Characters 4 to 8 of the line: the table, or in table-and-seat mode the table and its
    // seat in the last digit.
    const uint32_t table = frames::GetBcd(tx, frames::kBookingTable);
    e.booking = true;
    e.table = e.tischModus == 0 ? table : table / 10;
    e.seat = e.tischModus == 0 ? 0 : table % 10;
    e.waiter = frames::GetBcd(tx, frames::kBookingWaiter);
    e.article = frames::GetBcd(tx, frames::kBookingPlu);
    e.quantity = frames::GetBcd(tx, frames::kBookingQuantity);
  } else if (e.job == 4) {
    e.waiter = frames::GetBcd(tx, frames::BcdField{19, 1});
    e.quantity = TxBlock.Get(20);
  }
  // The check window may cover positions this reply does not send (the short window's 20 and
  // 21): a register that checks the bytes it got then finds the check wrong, and its NAK is
  // right.
  const frames::CheckWindow covered =
      txWindow_ == CheckWindow::Long ? frames::kBookingReplyCheck : frames::kShortReplyCheck;
  const std::string_view sent = tx.substr(0, std::min<std::size_t>(txLength_, tx.size()));
  if (frames::WindowCheck(sent, covered) != frames::WindowCheck(tx, covered)) {
    e.check = BlockCheck::Bad;
  }
  if (parts_.faults.Take(Fault::BadCheck)) {
    e.faulted = true;
    e.fault = Fault::BadCheck;
    const std::string frame = ReplyFrame(txLength_, txWindow_, 1);
    e.expected = static_cast<uint8_t>(ReplyCheck() ^ 1);
    parts_.port.SendRaw(std::move(e), frame, FaultEvent(Fault::BadCheck, FaultTarget::ReplyBlock));
  } else {
    e.expected = ReplyCheck();
    parts_.port.SendRaw(std::move(e), parts_.link.RxFrame);
  }
}

void ReadRequestFields(Event& e, std::string_view data) {
  e.job = frames::ByteAt(data, frames::kJobCodePos);
  e.length = frames::ByteAt(data, 2);
  if (e.job == 4) {
    const uint32_t quantity = frames::GetBcd(data, frames::kPostingQuantity);
    e.waiter = frames::GetBcd(data, frames::kPostingWaiter);
    e.article = frames::GetBcd(data, frames::kPostingPlu);
    if (quantity >= 1 && quantity <= 100) {
      e.posting = Posting::Order;
      e.quantity = quantity;
    } else if (quantity > 1000) {
      e.posting = Posting::Cancellation;
      e.quantity = static_cast<uint16_t>(10000 - quantity);
    } else {
      e.posting = Posting::Ignored;
      e.quantity = quantity;
    }
  } else if (e.job == 5) {
    e.waiter = frames::GetBcd(data, frames::kTableWaiter);
    e.table = frames::GetBcd(data, frames::kTableNumber);
    e.occupy = frames::ByteAt(data, frames::kTableOccupyPos) != 0;
  }
}

uint8_t BlockLink::ReplyCheck() const {
  return frames::WindowCheck(TxBlock.View(), txWindow_ == CheckWindow::Long
                                                 ? frames::kBookingReplyCheck
                                                 : frames::kShortReplyCheck);
}

std::string BlockLink::ReplyFrame(uint16_t length, CheckWindow window, uint8_t flip) const {
  // The check covers a fixed window of whatever TxBlock holds now, positions that this reply
  // does not send included. `flip` garbles the check for the bad-check fault.
  const frames::CheckWindow covered =
      window == CheckWindow::Long ? frames::kBookingReplyCheck : frames::kShortReplyCheck;
  if (flip == 0) return frames::EncodeReplyBlock(TxBlock.View(), length, covered);
  const std::string_view buffer = TxBlock.View();
  return frames::EncodeBlock(buffer.substr(0, std::min<std::size_t>(length, buffer.size())),
                             static_cast<uint8_t>(frames::WindowCheck(buffer, covered) ^ flip));
}

}  // namespace brixola

// Block link: the per-byte state machine of the block protocol (register type 2).
//
// The register drives every exchange: EOT, a direction character, ENQ. After '1' it sends one
// request block (DLE STX, data with each DLE doubled, an XOR check byte, DLE ETX), which the
// link stores unstuffed in RxBlock and acknowledges with DLE '1' or rejects with NAK. After '0'
// the link answers with the reply that BuildBlock sends, or with EOT when there is none, and
// the register acknowledges the reply with DLE '0' (or asks for it again with NAK).
//
// Each state reloads BlockTimer where its row says so; the poll tick counts it down and sends
// the link back to Idle when it runs out. A stray byte replaces the tick's invalid bytes (the
// tick reports only the last one) and changes neither state nor timer.
#include <string>

#include "schankanlage.h"

namespace brixola {

namespace {

constexpr uint8_t kZero = '0';
constexpr uint8_t kOne = '1';

// XOR of all stored bytes but the last, compared with the last one (the check byte). The
// caller makes sure at least one byte (the check byte) was stored.
bool BlockCheckHolds(const Buffer1<200>& block, uint8_t count) {
  const std::size_t checkPos = static_cast<std::size_t>(count) - 1;
  uint8_t x = 0;
  for (std::size_t i = 1; i < checkPos; ++i) x ^= block.Get(i);
  return x == block.Get(checkPos);
}

}  // namespace

void Schankanlage::BlockByte(uint8_t b, std::string& invalidBytes) {
  auto reload = [this] { BlockTimer = Konfig.Timeout1; };
  auto enter = [this](BlockZustand next) { BlockState = static_cast<uint8_t>(next); };
  auto stray = [&invalidBytes, b] { invalidBytes.assign(1, static_cast<char>(b)); };

  switch (static_cast<BlockZustand>(BlockState)) {
    case BlockZustand::Idle:
      if (b == EOT) {  // a new exchange; whatever stray byte came before is forgotten
        invalidBytes.clear();
        RxOverflow = 0;
        enter(BlockZustand::WaitDirection);
        reload();
      }  // any other byte is ignored
      break;

    case BlockZustand::WaitDirection:
      if (b == kOne) {  // the register sends a request block
        InFrame = 0;
        enter(BlockZustand::WaitEnq);
        reload();
      } else if (b == kZero) {  // the register asks for the reply
        InFrame = 1;
        enter(BlockZustand::WaitEnq);
        reload();
      } else {
        stray();
      }
      break;

    case BlockZustand::WaitEnq:
      if (b != ENQ) {
        stray();
      } else if (InFrame == 0) {
        SendRaw(std::string{static_cast<char>(DLE), static_cast<char>(kZero)});
        enter(BlockZustand::WaitDle);
        reload();
      } else if (BuildBlock(RxCount)) {  // the reply frame is on its way
        enter(BlockZustand::WaitAckDle);
        reload();
      } else {  // nothing to send
        port().PortWriteByte(EOT);
        enter(BlockZustand::Idle);
        reload();
      }
      break;

    case BlockZustand::WaitDle:
      if (RxOverflow != 0) {
        SkipOversizeByte(b);
      } else if (b == DLE) {
        enter(BlockZustand::WaitStx);
        reload();
      } else {
        stray();
      }
      break;

    case BlockZustand::WaitStx:
      if (b == STX) {
        StartBlock();
      } else {
        stray();
      }
      break;

    case BlockZustand::InBlock:
      ReceiveBlockByte(b);  // never stray
      break;

    case BlockZustand::WaitEot:
      if (b == EOT) {  // the receive exchange is over; replies count from 0 again
        TxSeq = 0;
        enter(BlockZustand::Idle);
        reload();
      } else {
        stray();
      }
      break;

    case BlockZustand::WaitAckDle:
      if (b == DLE) {
        enter(BlockZustand::WaitAckZero);
        reload();
      } else if (b == NAK) {  // the same frame again; the wait for DLE '0' is not extended
        SendRaw(RxFrame);
      } else {
        stray();
      }
      break;

    case BlockZustand::WaitAckZero:
      if (b == kZero) {  // the reply was taken; close the exchange
        port().PortWriteByte(EOT);
        enter(BlockZustand::Idle);
      } else {
        stray();
      }
      break;
  }
  // A BlockState outside the nine states ignores the byte.
}

void Schankanlage::StartBlock() {
  RxCount = 1;
  DlePending = 0;
  BlockState = static_cast<uint8_t>(BlockZustand::InBlock);
  BlockTimer = Konfig.Timeout1;
}

// One byte between DLE STX and DLE ETX. A DLE announces ETX (end of block) or a doubled DLE;
// after a single DLE any other byte is kept and the DLE dropped (DLE STX does not restart).
void Schankanlage::ReceiveBlockByte(uint8_t b) {
  if (DlePending != 0 && b == ETX) {
    DlePending = 0;
    // RxCount 1: nothing was stored, not even a check byte. Refused like a failed check.
    if (RxCount >= 2 && BlockCheckHolds(RxBlock, RxCount)) {
      SendRaw(std::string{static_cast<char>(DLE), static_cast<char>(kOne)});
      BlockState = static_cast<uint8_t>(BlockZustand::WaitEot);  // no reload
    } else {
      RejectBlock();
    }
    return;
  }
  if (DlePending == 0 && b == DLE) {
    DlePending = 1;
    return;
  }
  DlePending = 0;  // a doubled DLE is stored once; so is ETX without DLE
  if (!Buffer1<200>::InRange(RxCount)) {
    // RxBlock holds 200 bytes (199 data bytes and the check byte). The block is refused at
    // once and the rest of it is skipped up to its DLE ETX.
    AddMessage("Block länger als 200 Bytes - abgewiesen !");
    RejectBlock();
    RxOverflow = 1;
    return;
  }
  RxBlock.Set(RxCount, b);
  ++RxCount;
}

void Schankanlage::RejectBlock() {
  RxCount = 0;
  port().PortWriteByte(NAK);
  BlockState = static_cast<uint8_t>(BlockZustand::WaitDle);
  BlockTimer = Konfig.Timeout1;
}

// The rest of a refused oversized block, waiting for the register's next DLE STX. The doubled
// DLEs of its data are followed, so that data bytes 10 10 02 are not taken for DLE STX; its
// bytes are dropped without being reported (they are not strays but the tail of a block that
// was answered already).
void Schankanlage::SkipOversizeByte(uint8_t b) {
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

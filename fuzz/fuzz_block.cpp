// Fuzz target: the byte stream from the register into the block protocol (register type 2):
// the link state machine, the request blocks, and the replies the builder makes from them and
// from the bookings the operator queued. Timeout1 (poll ticks) comes from the input, zero and
// negative values included.
//
// Input layout:
//   byte 0   Timeout1 as a signed byte (-128..127)
//   byte 1   bit 0: table mode; bits 1..2: bookings queued before the first byte arrives
//   then records, each an op byte: kind = op & 3, n = op >> 2
//     0  feed:     n bytes arrive at the port, then one poll tick
//     1  settings: one byte, the new Timeout1 (signed); the settings are confirmed: the send
//                  queue is emptied and the port opened again (the link goes idle)
//     2  booking:  8 bytes of entry fields, then "an Kasse Senden"
//     3  ticks:    n + 1 poll ticks with nothing new
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/fakes.h"
#include "fuzz_support.h"
#include "schankanlage.h"

namespace {

using brixola::BlockZustand;
using brixola::BookingEntry;
using brixola::Schankanlage;
using brixola::fuzz::EntryFrom;
using brixola::fuzz::Tape;
using brixola::test::FakeHost;
using brixola::test::FakePort;

bool KnownState(uint8_t s) {
  switch (static_cast<BlockZustand>(s)) {
    case BlockZustand::Idle:
    case BlockZustand::WaitDirection:
    case BlockZustand::WaitEnq:
    case BlockZustand::WaitDle:
    case BlockZustand::WaitStx:
    case BlockZustand::InBlock:
    case BlockZustand::WaitEot:
    case BlockZustand::WaitAckDle:
    case BlockZustand::WaitAckZero:
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Tape tape(data, size);
  FakePort port;
  FakeHost host;
  Schankanlage sa{port, host};

  const uint8_t h0 = tape.Byte();
  const uint8_t h1 = tape.Byte();
  sa.Konfig = brixola::KonfigDefault;
  sa.Konfig.KassenTyp = 2;
  sa.Konfig.Timeout1 = static_cast<int8_t>(h0);
  sa.Konfig.TischModus = h1 & 1;
  // A new Schankanlage is in the state FormShowReset gives (its ledger cleared, the line
  // receiver idle); calling it would only clear 2.5 MB of quantities again in every run.
  FUZZ_CHECK(sa.PollIndex == 0 && sa.InFrame == 0 && sa.AwaitLrc == 0 && sa.RxFrame.empty());
  sa.PortOpened();
  int32_t maxTimeout = sa.Konfig.Timeout1 > 0 ? sa.Konfig.Timeout1 : 0;
  int32_t minTimeout = sa.Konfig.Timeout1 < 0 ? sa.Konfig.Timeout1 : 0;
  for (int i = 0; i < ((h1 >> 1) & 3); ++i) sa.SendBtnClick(BookingEntry{1, 345, 0, 42, 3});

  while (!tape.Done()) {
    const uint8_t op = tape.Byte();
    const uint8_t n = op >> 2;
    switch (op & 3) {
      case 0:
        port.Feed(tape.Take(n));
        sa.Timer1Timer();
        break;
      case 1:
        sa.Konfig.Timeout1 = static_cast<int8_t>(tape.Byte());
        if (sa.Konfig.Timeout1 > maxTimeout) maxTimeout = sa.Konfig.Timeout1;
        if (sa.Konfig.Timeout1 < minTimeout) minTimeout = sa.Konfig.Timeout1;
        sa.ClearSendeBuffer();
        sa.PortOpened();
        break;
      case 2:
        sa.SendBtnClick(EntryFrom(tape));
        break;
      default:
        for (int i = 0; i <= n; ++i) sa.Timer1Timer();
        break;
    }
  }
  for (int i = 0; i < 8 && !port.in.empty(); ++i) sa.Timer1Timer();

  FUZZ_CHECK(host.pumpPasses == 0);  // the block protocol answers within one byte, never waits
  if (brixola::fuzz::Tracing()) brixola::fuzz::Trace(host.logLines, port.written);
  FUZZ_CHECK(sa.ErrList().size() <= Schankanlage::kLogMaxLines);
  FUZZ_CHECK(port.readsOnEmpty == 0);
  FUZZ_CHECK(KnownState(sa.BlockState));
  FUZZ_CHECK(sa.RxCount <= decltype(sa.RxBlock)::kSize + 1);
  FUZZ_CHECK(sa.DlePending <= 1 && sa.InFrame <= 1);
  // The longest frame: DLE STX, 200 positions all doubled, a doubled check byte, DLE ETX.
  FUZZ_CHECK(sa.RxFrame.size() <= 2 + 2 * decltype(sa.TxBlock)::kSize + 2 + 2);
  // BlockTimer is only ever loaded with Timeout1 and counted down while positive.
  FUZZ_CHECK(sa.BlockTimer >= minTimeout && sa.BlockTimer <= maxTimeout);
  for (const std::string& line : sa.SendeBuffer()) FUZZ_CHECK(line.size() == 26);
  return 0;
}

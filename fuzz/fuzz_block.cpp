// Fuzz target: the byte stream from the register into the block link (register type 2): the
// link state machine, the request blocks, and the replies the builder makes from them and
// from the bookings the operator queued. Timeout1 (poll ticks) comes from the input, zero and
// negative values included. The link runs on its own with the small parts it reaches (log,
// queue, ledger, port writer).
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

#include "blockproto/blocklink.h"
#include "fuzz_support.h"

using brixola::BlockLink;
using brixola::BookingEntry;
using brixola::fuzz::EntryFrom;
using brixola::fuzz::SmallParts;
using brixola::fuzz::Tape;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Tape tape(data, size);
  SmallParts p;
  BlockLink block{p.Parts()};

  const uint8_t h0 = tape.Byte();
  const uint8_t h1 = tape.Byte();
  p.konfig.KassenTyp = 2;
  p.konfig.Timeout1 = static_cast<int8_t>(h0);
  p.konfig.TischModus = h1 & 1;
  for (int i = 0; i < ((h1 >> 1) & 3); ++i) p.Book(BookingEntry{1, 345, 0, 42, 3});

  // The core's poll tick for the block link: the countdown, the bytes, the timeout rule.
  auto tick = [&] {
    block.CountDown();
    p.Tick([&](uint8_t b, std::string& invalid) {
      block.BlockByte(b, invalid);
      return true;
    });
    block.ApplyTimeout();
  };

  while (!tape.Done()) {
    const uint8_t op = tape.Byte();
    const uint8_t n = op >> 2;
    switch (op & 3) {
      case 0:
        p.port.Feed(tape.Take(n));
        tick();
        break;
      case 1:
        p.konfig.Timeout1 = static_cast<int8_t>(tape.Byte());
        p.ConfirmSettings();
        block.Idle();
        break;
      case 2:
        p.Book(EntryFrom(tape));
        break;
      default:
        for (int i = 0; i <= n; ++i) tick();
        break;
    }
  }
  for (int i = 0; i < 8 && !p.port.in.empty(); ++i) tick();

  FUZZ_CHECK(p.host.pumpPasses == 0);  // the block protocol answers within one byte, never waits
  if (brixola::fuzz::Tracing()) brixola::fuzz::Trace(p.host.logLines, p.port.written);
  p.CheckCommon();
  FUZZ_CHECK(p.link.InFrame <= 1);
  return 0;
}

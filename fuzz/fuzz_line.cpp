// Fuzz target: the byte stream from the register into the line link (register types 0 and 1),
// with bookings queued by the operator and the register's answers to the simulator's own
// telegrams, so that the sender's nested waits, the jobs and the nested poll ticks run. The
// link runs on its own with the small parts it reaches (log, queue, ledger, port writer).
//
// Input layout:
//   byte 0   bit 0: register type (0 BRIXOLA, 1 VENTRA); bit 1: table mode;
//            bits 2..7: Timeout2 + 1 (-1..62 ms)
//   byte 1   the clock's start: 0 starts at 0; any other value n starts 256 - n ms before
//            the 32-bit counter wraps
//   then records, each an op byte: kind = op & 3, n = op >> 2
//     0  feed:     n bytes arrive at the port, then one poll tick
//     1  answer:   byte a, then n bytes the register sends while the simulator waits for its
//                  answer: the pump delivers them after (a & 63) passes; bit 6 of a also
//                  queues a booking then, bit 7 confirms the settings then
//     2  booking:  8 bytes of entry fields, then "an Kasse Senden"
//     3  n < 48:   n + 1 poll ticks with nothing new, 1 ms apart
//        n >= 48:  the settings are confirmed with the other line register type: the send
//                  queue is emptied and the port opened again
//
// The fake clock advances by 1 ms in every pump pass, so every wait of the sender ends.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "fuzz_support.h"
#include "lineproto/linelink.h"

namespace {

using brixola::BookingEntry;
using brixola::LineLink;
using brixola::fuzz::EntryFrom;
using brixola::fuzz::SmallParts;
using brixola::fuzz::Tape;

struct Answer {
  uint8_t passes;  // pump passes before delivery
  bool booking;
  bool settings;
  std::string bytes;
};

// No input can keep the simulator waiting for this many pump passes: each wait ends after
// at most three times (Timeout2 + 2) passes, and every telegram costs the input four bytes.
constexpr long kMaxPumpPasses = 2'000'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Tape tape(data, size);
  SmallParts p;
  LineLink line{p.Parts()};

  const uint8_t h0 = tape.Byte();
  const uint8_t h1 = tape.Byte();
  p.konfig.KassenTyp = h0 & 1;
  p.konfig.TischModus = (h0 >> 1) & 1;
  p.konfig.Timeout2 = static_cast<int32_t>(h0 >> 2) - 1;
  p.host.now = h1 == 0 ? 0u : 0u - 256u + h1;

  auto tick = [&] {
    p.Tick([&](uint8_t b, std::string& invalid) {
      return line.LineByte(b, invalid) == LineLink::StepResult::GoOn;
    });
  };
  auto confirmSettings = [&] {
    p.konfig.KassenTyp ^= 1;
    p.ConfirmSettings();
  };

  std::deque<Answer> answers;
  long pumpPasses = 0;
  p.host.pump = [&] {
    ++p.host.now;
    FUZZ_CHECK(++pumpPasses < kMaxPumpPasses);
    if (!answers.empty()) {
      if (answers.front().passes > 0) {
        --answers.front().passes;
      } else {
        Answer a = std::move(answers.front());
        answers.pop_front();
        p.port.Feed(a.bytes);
        if (a.booking) p.Book(BookingEntry{1, 12, 3, 42, 3});
        if (a.settings) confirmSettings();
      }
    }
    tick();  // the pass's nested poll tick
  };

  while (!tape.Done()) {
    const uint8_t op = tape.Byte();
    const uint8_t n = op >> 2;
    switch (op & 3) {
      case 0:
        p.port.Feed(tape.Take(n));
        tick();
        break;
      case 1: {
        const uint8_t a = tape.Byte();
        answers.push_back(
            Answer{static_cast<uint8_t>(a & 63), (a & 64) != 0, (a & 128) != 0, tape.Take(n)});
        break;
      }
      case 2:
        p.Book(EntryFrom(tape));
        break;
      default:
        if (n < 48) {
          for (int i = 0; i <= n; ++i) {
            ++p.host.now;
            tick();
          }
        } else {
          confirmSettings();
        }
        break;
    }
  }
  // Whatever is still waiting at the port is read by the following ticks.
  for (int i = 0; i < 8 && !p.port.in.empty(); ++i) tick();

  if (brixola::fuzz::Tracing()) brixola::fuzz::Trace(p.host.logLines, p.port.written);
  p.CheckCommon();
  FUZZ_CHECK(p.link.InFrame <= 1);
  FUZZ_CHECK(p.link.RxFrame.size() <= 250);
  return 0;
}

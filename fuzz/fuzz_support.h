// Shared pieces of the fuzz targets: a reader over the fuzz input that never reads past its
// end (missing bytes read as 0), a check that aborts with a message, so that libFuzzer
// records the input as a crash, and the small parts a protocol link works with.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "events/eventbus.h"
#include "fakes.h"
#include "log/eventlog.h"
#include "queue/bookingline.h"
#include "seriallink/linkparts.h"
#include "settings/globdef.h"

namespace brixola::fuzz {

#define FUZZ_CHECK(cond)                                                                \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)

class Tape {
 public:
  Tape(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Done() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Up to n bytes, fewer at the end of the input.
  std::string Take(std::size_t n) {
    std::size_t k = n < size_ - pos_ ? n : size_ - pos_;
    std::string s(reinterpret_cast<const char*>(data_ + pos_), k);
    pos_ += k;
    return s;
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// With BRIXOLA_FUZZ_TRACE set in the environment, a target prints what the simulator logged
// and wrote, to follow a reproducer by hand (fuzz_line crash-... with BRIXOLA_FUZZ_TRACE=1).
inline bool Tracing() {
  static const bool on = std::getenv("BRIXOLA_FUZZ_TRACE") != nullptr;
  return on;
}

inline void Trace(const std::vector<std::string>& logLines, const std::string& written) {
  for (const std::string& line : logLines) std::fprintf(stderr, "log: %s\n", line.c_str());
  std::fprintf(stderr, "written:");
  for (char c : written) std::fprintf(stderr, " %02X", static_cast<uint8_t>(c));
  std::fprintf(stderr, "\n");
}

// The eight bytes of a booking entry, read so that every field can also fall outside its
// range: service, table (16 bits), seat, PLU (24 bits, less 1000), quantity.
inline BookingEntry EntryFrom(Tape& tape) {
  uint8_t b[8];
  for (uint8_t& x : b) x = tape.Byte();
  BookingEntry e;
  e.service = static_cast<int8_t>(b[0]);
  e.table = static_cast<int16_t>(b[1] | b[2] << 8);
  e.seat = static_cast<int8_t>(b[3]);
  e.plu = static_cast<int64_t>(b[4] | b[5] << 8 | b[6] << 16) - 1000;  // -1000..16776215
  e.quantity = static_cast<int8_t>(b[7]);
  return e;
}

// The parts a link reaches, on a fake port and a fake host; the ledger is empty and small
// until the register books a quantity.
struct SmallParts {
  test::FakePort port;
  test::FakeHost host;
  TKonfig konfig = KonfigDefault;
  FaultPolicy faults;  // nothing armed
  MessageLog log{host};
  EventBus events;
  PortWriter writer{port, faults, host, events};
  SendQueue queue{host};
  TablesAndQuantities ledger{host};
  FrameRecorder frames{events};
  LinkState link;

  // The log fills from the links' events, as in the core.
  SmallParts() {
    events.Subscribe([this](const brixola::Event& e) { brixola::LogEvent(e, log); });
  }
  SmallParts(const SmallParts&) = delete;
  SmallParts& operator=(const SmallParts&) = delete;

  brixola::LinkParts Parts() {
    return {konfig, link, writer, host, queue, ledger, faults, events, frames};
  }
  // "an Kasse Senden" with the entry read from the tape.
  void Book(const BookingEntry& entry) {
    if (auto line = BookingLine(entry, konfig.KassenTyp, konfig.TischModus)) queue.Append(*line);
  }
  // The settings were confirmed: the queue is emptied and the port opened again.
  void ConfirmSettings() {
    queue.Clear();
    port.PortDiscardIn();
  }
  // One poll tick for one link: at most 1000 waiting bytes, each handed to `step`, which
  // answers false to end the tick early. The tick never reads a byte that is not waiting.
  template <class Step>
  void Tick(Step step) {
    std::string InvalidBytes;
    const uint16_t budget = std::min<uint16_t>(port.PortInCount(), 1000);
    for (uint16_t taken = 0; taken < budget && port.PortInCount() > 0; ++taken) {
      if (!step(port.PortReadByte(), InvalidBytes)) break;
    }
    FUZZ_CHECK(InvalidBytes.size() <= 250);
    // The frame begun stays within the longest frame a link takes; the bytes no frame took
    // are reported at the end of the tick, as the core's tick does.
    FUZZ_CHECK(frames.Pending().bytes.size() <= 512);
    FUZZ_CHECK(frames.TakeUnframed().bytes.size() <= 1000);
    if (!InvalidBytes.empty()) port.PortDiscardIn();  // after the report, as the core's tick
  }
  void CheckCommon() const {
    FUZZ_CHECK(log.Lines().size() <= MessageLog::kMaxLines);
    FUZZ_CHECK(port.readsOnEmpty == 0);
    for (const std::string& line : queue.Lines()) FUZZ_CHECK(line.size() == 26);
  }
};

}  // namespace brixola::fuzz

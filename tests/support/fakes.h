// Test doubles for the core: an in-memory port that records every byte written, and a host
// with a hand-driven clock and a scriptable message pump.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host.h"
#include "schankanlage.h"
#include "seriallink/port.h"

namespace brixola {

// The unit tests' way to the telegram sender, which only the jobs call: the link's own
// functions, never its fields.
struct CoreProbe {
  static LineLink& Line(Schankanlage& sa) { return sa.lineLink_; }
  static SendQueue& Queue(Schankanlage& sa) { return sa.queue_; }
};

}  // namespace brixola

namespace brixola::test {

// The settings changed as the settings dialog does it: `edit` changes a copy, which is then
// applied as a whole. (The record is packed: its fields are written by name, never through a
// pointer, which could be misaligned.)
template <class Edit>
void EditKonfig(Schankanlage& sa, Edit edit) {
  TKonfig edited = sa.Konfig();
  edit(edited);
  sa.ApplyKonfig(edited);
}

// Bytes as a std::string from a list of values: Bytes({0x02, 'K', 0x03, 'H'}).
inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Bytes as "10 02 00 ...", so that failures show the wire bytes.
inline std::string ToHex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (char c : bytes) {
    if (!hex.empty()) hex += ' ';
    hex += kDigits[static_cast<uint8_t>(c) >> 4];
    hex += kDigits[static_cast<uint8_t>(c) & 0xF];
  }
  return hex;
}

class FakePort : public Port {
 public:
  std::deque<uint8_t> in;  // waiting received bytes, oldest first
  std::string written;     // every byte written since the last TakeWritten
  int discardInCount = 0;
  int discardOutCount = 0;
  int readsOnEmpty = 0;  // PortReadByte called with nothing waiting (a fault of the caller)

  void Feed(const std::string& bytes) {
    for (char c : bytes) in.push_back(static_cast<uint8_t>(c));
  }
  std::string TakeWritten() {
    std::string w;
    w.swap(written);
    return w;
  }

  uint16_t PortInCount() override {
    return static_cast<uint16_t>(in.size() > 65535 ? 65535 : in.size());
  }
  uint8_t PortReadByte() override {
    if (in.empty()) {
      ++readsOnEmpty;
      return 0;
    }
    uint8_t b = in.front();
    in.pop_front();
    return b;
  }
  void PortWriteByte(uint8_t b) override { written.push_back(static_cast<char>(b)); }
  void PortDiscardIn() override {
    in.clear();
    ++discardInCount;
  }
  void PortDiscardOut() override { ++discardOutCount; }
};

class FakeHost : public Host {
 public:
  uint32_t now = 0;                    // the millisecond counter; tests move it
  std::string timeOfDay = "12:34:56";  // every log line's stamp
  // One pass of the sender's wait. The default advances the clock by 1 ms; tests replace it
  // to play the register's answer and to run nested ticks.
  std::function<void()> pump = [this] { ++now; };
  int pumpPasses = 0;

  std::vector<std::string> logLines;  // every line ever appended, in order
  int tablesChanged = 0;
  std::string pollChars;  // every poll indicator character shown, in order
  std::string kassenLabel;
  int seatVisible = -1;  // -1 never told, else 0/1

  uint32_t TickCount() override { return now; }
  std::string TimeOfDay() override { return timeOfDay; }
  void PumpMessages() override {
    ++pumpPasses;
    pump();
  }
  void LogAppended(const std::string& line, std::size_t) override { logLines.push_back(line); }
  void TablesChanged() override { ++tablesChanged; }
  void PollIndicatorChanged(char c) override { pollChars.push_back(c); }
  void KassenLabelChanged(const std::string& text) override { kassenLabel = text; }
  void SeatControlsChanged(bool visible) override { seatVisible = visible ? 1 : 0; }
};

// A Schankanlage on a fake port and a fake host, with the default settings loaded in memory
// (no file) and the start-up reset done.
struct Rig {
  FakePort port;
  FakeHost host;
  Schankanlage sa{port, host};

  explicit Rig(uint8_t kassenTyp = 1) {
    TKonfig konfig = KonfigDefault;
    konfig.KassenTyp = kassenTyp;
    sa.ApplyKonfig(konfig);
    sa.FormShowReset();
  }
  // Log lines without their "hh:nn:ss " stamp, in order; the findings' lines about the
  // scripted register's mistakes ("Kassenfehler: ...") are in Findings().
  std::vector<std::string> Messages() const {
    std::vector<std::string> m;
    for (const auto& l : host.logLines) {
      if (!l.substr(9).starts_with("Kassenfehler: ")) m.push_back(l.substr(9));
    }
    return m;
  }
  std::vector<std::string> Findings() const {
    std::vector<std::string> m;
    for (const auto& l : host.logLines) {
      if (l.substr(9).starts_with("Kassenfehler: ")) m.push_back(l.substr(9));
    }
    return m;
  }
  // The telegram sender with any text, as a job calls it.
  bool SendTelegram(const std::string& text) { return CoreProbe::Line(sa).SendTelegram(text); }
  // Feeds bytes and runs one poll tick at the clock as it stands.
  void Tick(const std::string& bytes = {}) {
    port.Feed(bytes);
    sa.Timer1Timer();
  }
  // Feeds bytes and runs one poll tick a millisecond after the last (the poll timer's period),
  // for the block protocol's countdown.
  void TickNextMs(const std::string& bytes = {}) {
    ++host.now;
    Tick(bytes);
  }
  // Feeds bytes and runs one poll tick at the clock's `ms`.
  void TickAt(uint32_t ms, const std::string& bytes = {}) {
    port.Feed(bytes);
    host.now = ms;
    sa.Timer1Timer();
  }
};

}  // namespace brixola::test

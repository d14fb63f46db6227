// Wire helpers for the line-protocol tests: telegram frames, and a register that answers the
// simulator's telegrams from a script while the sender waits.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "fakes.h"
#include "oracle.h"

namespace brixola::test {

// STX text ETX LRC, the LRC from the tests' oracle.
inline std::string Telegram(std::string_view text) {
  return OracleTelegram(text);
}

inline const std::string kAck(1, static_cast<char>(ACK));
inline const std::string kNak(1, static_cast<char>(NAK));

// The line receiver stands outside a telegram with no LRC awaited: a poll is answered, and a
// telegram "K" runs its job (with an empty queue it is answered with ACK), adding no log line.
inline void ExpectLineReceiverIdle(Rig& rig) {
  ASSERT_TRUE(rig.sa.SendeBuffer().empty());
  rig.port.TakeWritten();
  const std::size_t lines = rig.host.logLines.size();
  rig.Tick(std::string(1, static_cast<char>(ENQ)) + Telegram("K"));
  EXPECT_EQ(ToHex(rig.port.TakeWritten()), "06 06");
  EXPECT_EQ(rig.host.logLines.size(), lines);
}

// The register on the fake port while the simulator waits for an answer. Each pass of the
// host's pump: note what the simulator wrote; if it wrote a telegram, feed the next scripted
// answer (nothing when the script is used up: the register stays silent); advance the clock
// by 1 ms; run one nested poll tick.
class ScriptedRegister {
 public:
  explicit ScriptedRegister(Rig& rig) : rig_(rig) {
    rig_.host.pump = [this] { Pass(); };
  }
  ScriptedRegister(const ScriptedRegister&) = delete;
  ScriptedRegister& operator=(const ScriptedRegister&) = delete;

  std::deque<std::string> answers;      // one per telegram the simulator sends
  std::vector<uint32_t> telegramTimes;  // the clock when each telegram was seen

  // Everything the simulator wrote since the last call, in order.
  std::string Wire() {
    wire_ += rig_.port.TakeWritten();
    std::string w;
    w.swap(wire_);
    return w;
  }

 private:
  void Pass() {
    std::string w = rig_.port.TakeWritten();
    if (!w.empty()) {
      wire_ += w;
      if (w.find(static_cast<char>(STX)) != std::string::npos) {
        telegramTimes.push_back(rig_.host.now);
        if (!answers.empty()) {
          rig_.port.Feed(answers.front());
          answers.pop_front();
        }
      }
    }
    ++rig_.host.now;
    rig_.sa.Timer1Timer();
  }

  Rig& rig_;
  std::string wire_;
};

}  // namespace brixola::test

// A scripted simulator for the emulator's engine: each expected write of the register is
// answered with given bytes; time is fake and runs forward only while the engine waits.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "channel.h"

namespace brixola::kasse::test {

inline std::string B(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

class ScriptedChannel : public Channel {
 public:
  // When the register writes `expected`, the simulator answers `answer`.
  void On(std::string expected, std::string answer) {
    steps.emplace_back(std::move(expected), std::move(answer));
  }
  // Bytes the simulator sends without being asked.
  void Push(const std::string& bytes) { in.append(bytes); }

  void Write(std::string_view bytes) override {
    written.append(bytes);
    writeTimes.push_back(now);
    if (steps.empty()) {
      unexpected.append(bytes);
      return;
    }
    if (steps.front().first != bytes) {
      unexpected.append(bytes);
      return;
    }
    in.append(steps.front().second);
    steps.pop_front();
  }
  std::optional<uint8_t> Read(int timeoutMs) override {
    if (in.empty()) {
      now += static_cast<uint64_t>(timeoutMs);
      return std::nullopt;
    }
    auto b = static_cast<uint8_t>(in.front());
    in.erase(0, 1);
    return b;
  }
  uint64_t NowMs() override { return now; }

  std::deque<std::pair<std::string, std::string>> steps;
  std::string in, written, unexpected;
  std::vector<uint64_t> writeTimes;  // the fake clock at each write
  uint64_t now = 1000;
};

}  // namespace brixola::kasse::test

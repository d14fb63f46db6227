// The register's channel as the link benchmark uses it: the register emulator's channel on the
// master end of the pseudo-terminal, with a stopwatch. Each write starts a request; the first
// byte read after it ends the request's wait, and the pair is kept as a sample. Before a write
// that starts an exchange it may pause 0 to 2 ms, so that requests meet the simulator at every
// phase of its poll timer. It also counts the bytes in both directions, for pacing a load.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "benchutil.h"
#include "channel.h"
#include "wire.h"

namespace brixola::bench {

struct Sample {
  std::string request;  // the bytes written
  uint8_t first;        // the first byte read after them
  double us;            // from the write to that byte
};

class TimedChannel : public kasse::Channel {
 public:
  explicit TimedChannel(kasse::Channel& inner) : inner_(inner) {}

  void Write(std::string_view bytes) override {
    if (jitter_ && StartsExchange(bytes)) SleepMs(pause_(rng_));
    inner_.Write(bytes);
    sent_ = Clock::now();
    request_.assign(bytes);
    waiting_ = true;
    bytes_ += bytes.size();
  }
  std::optional<uint8_t> Read(int timeoutMs) override {
    std::optional<uint8_t> b = inner_.Read(timeoutMs);
    if (b) {
      const auto now = Clock::now();
      ++bytes_;
      if (waiting_) samples_.push_back({request_, *b, MicrosBetween(sent_, now)});
      waiting_ = false;
    }
    return b;
  }
  uint64_t NowMs() override { return inner_.NowMs(); }
  bool WaitPeer(int timeoutMs) override { return inner_.WaitPeer(timeoutMs); }

  void SetJitter(bool on) { jitter_ = on; }
  std::vector<Sample>& Samples() { return samples_; }
  uint64_t Bytes() const { return bytes_; }

  // The samples of one exchange: `request` answered with `first`, in microseconds.
  std::vector<double> Take(std::string_view request, uint8_t first) const {
    std::vector<double> us;
    for (const Sample& s : samples_)
      if (s.request == request && s.first == first) us.push_back(s.us);
    return us;
  }

 private:
  // ENQ, a telegram, EOT direction ENQ: what a register sends to begin an exchange.
  static bool StartsExchange(std::string_view b) {
    if (b.empty()) return false;
    return b[0] == kasse::ENQ || b[0] == kasse::STX || (b[0] == kasse::EOT && b.size() == 3);
  }

  kasse::Channel& inner_;
  bool jitter_ = true;
  std::mt19937 rng_{12345};
  std::uniform_real_distribution<double> pause_{0.0, 2.0};
  Clock::time_point sent_{};
  std::string request_;
  bool waiting_ = false;
  std::vector<Sample> samples_;
  uint64_t bytes_ = 0;
};

}  // namespace brixola::bench

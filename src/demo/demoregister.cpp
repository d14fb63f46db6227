#include "demo/demoregister.h"

#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <deque>
#include <ostream>
#include <random>
#include <streambuf>
#include <vector>

#include "app/simulator.h"
#include "command.h"
#include "demo/demochannel.h"
#include "demo/demotext.h"
#include "engine.h"
#include "fdchannel.h"
#include "settings/globdef.h"

namespace brixola {

using namespace brixola::kasse;

namespace {

// The register stops what it is doing: the program ends or the register type changed.
struct Interrupted {};

// The engine's channel, cut into short waits so that a stop or a change of register type
// ends any wait of the engine within a few tens of milliseconds.
class InterruptibleChannel : public Channel {
 public:
  InterruptibleChannel(Channel& inner, std::function<bool()> interrupted)
      : inner_(inner), interrupted_(std::move(interrupted)) {}

  void Write(std::string_view bytes) override {
    Check();
    inner_.Write(bytes);
  }
  std::optional<uint8_t> Read(int timeoutMs) override {
    const uint64_t deadline = NowMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
    for (;;) {
      Check();
      const uint64_t now = NowMs();
      const int left = now >= deadline ? 0 : static_cast<int>(deadline - now);
      if (std::optional<uint8_t> b = inner_.Read(std::min(left, kSliceMs))) return b;
      if (left <= kSliceMs) return std::nullopt;
    }
  }
  uint64_t NowMs() override { return inner_.NowMs(); }
  bool WaitPeer(int timeoutMs) override {
    const uint64_t deadline = NowMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
    for (;;) {
      Check();
      if (inner_.WaitPeer(kSliceMs)) return true;
      if (NowMs() >= deadline) return false;
    }
  }
  // Sleeps `ms` milliseconds, ending early when interrupted.
  void Pause(int ms) {
    const uint64_t deadline = NowMs() + static_cast<uint64_t>(ms);
    while (NowMs() < deadline) {
      Check();
      std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
    }
  }

 private:
  static constexpr int kSliceMs = 50;
  void Check() {
    if (interrupted_()) throw Interrupted{};
  }
  Channel& inner_;
  std::function<bool()> interrupted_;
};

// The engine prints whole lines to a stream; each line goes to `sink`.
class LineBuf : public std::streambuf {
 public:
  explicit LineBuf(std::function<void(const std::string&)> sink) : sink_(std::move(sink)) {}

 protected:
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    if (c == '\n') {
      sink_(line_);
      line_.clear();
    } else {
      line_.push_back(static_cast<char>(c));
    }
    return c;
  }

 private:
  std::function<void(const std::string&)> sink_;
  std::string line_;
};

// One round of the register's traffic, as emulator commands.
std::vector<std::string> Round(int type, int round, std::mt19937& rng, std::deque<int>& tables) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static constexpr int kArticles[] = {42, 17, 105, 230, 7, 64};
  const int waiter = pick(1, 9);
  const int article = kArticles[pick(0, 5)];
  const int quantity = pick(2, 4);
  const bool tableJobs = type == 0 || type == 2;
  std::vector<std::string> round_;
  auto add = [&round_](std::string s) { round_.push_back(std::move(s)); };
  const std::string w = std::to_string(waiter);
  if (type == 2) {
    add("posting " + w + " " + std::to_string(article) + " " + std::to_string(quantity));
  } else {
    add("order " + w + " " + std::to_string(article) + " " + std::to_string(quantity));
  }
  if (tableJobs) {
    const int table = pick(1, 60);
    tables.push_back(table);
    add("table " + w + " " + std::to_string(table));
  }
  add("fetch");
  add("idle");
  if (type == 2) {
    add("posting " + w + " " + std::to_string(article) + " -1");
    if (round % 4 == 3) add("short");
  } else {
    add("cancel " + w + " " + std::to_string(article) + " 1");
    // Now and then more than was ordered: the simulator refuses it.
    if (round % 4 == 3) add("cancel " + w + " " + std::to_string(article) + " 99");
    if (round % 6 == 5) add("waiter-cancel " + w);
  }
  add("fetch");
  add("idle");
  if (tableJobs && tables.size() > 5) {
    add("free " + std::to_string(tables.front()));
    tables.pop_front();
    add("fetch");
    add("idle");
  }
  return round_;
}

constexpr int kIdleMs = 1500;  // between the steps of a round
constexpr int kPollMs = 2000;  // line protocol: ENQ while idle
constexpr int kProbeMs = 300;  // one attempt to reach the simulator
constexpr int kRetryMs = 700;  // pause between such attempts
// Line protocol: after this many unanswered probes in a row, and every as many again, the
// register closes a telegram the simulator may hold open.
constexpr int kProbesBeforeClosing = 3;

// ETX and an LRC with bit 7 set, which never matches: a receiver inside a telegram answers
// NAK and is idle again; one outside a telegram reports two invalid bytes.
constexpr char kCloseTelegram[] = {'\x03', '\x80'};

}  // namespace

DemoRegister::DemoRegister(Simulator& sim, QObject* parent) : QObject(parent), sim_(sim) {
  // The settings change only on the main thread; the register thread reads the type from here.
  connect(&sim_, &Simulator::konfigChanged, this,
          [this] { wantedType_ = sim_.Konfig().KassenTyp; });
  connect(&sim_, &Simulator::tickEnabledChanged, this, [this](bool on) {
    held_ = !on;
    if (held_) heldSeen_ = true;
  });
}

DemoRegister::~DemoRegister() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

bool DemoRegister::Start(QString& why) {
  std::string slave;
  try {
    channel_ = OpenDemoChannel(slave);
  } catch (const OpenError& e) {
    why = QString::fromStdString(e.what());
    return false;
  }
  device_ = QString::fromStdString(slave);
  sim_.SetDeviceOverride(device_);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void DemoRegister::Say(const std::string& line) {
  if (muted_) return;
  // Posted before the bytes go out, so the log shows the cause before the simulator's answer.
  const std::string text = "[Kasse] " + GermanDemoLine(line);
  QMetaObject::invokeMethod(
      this, [this, text] { sim_.AddMessage(text); }, Qt::QueuedConnection);
}

void DemoRegister::Run() {
  LineBuf buf([this](const std::string& line) { Say(line); });
  std::ostream out(&buf);
  std::mt19937 rng(std::random_device{}());
  int type = -1;
  InterruptibleChannel ch(*channel_, [this, &type] { return stop_ || wantedType_ != type; });

  while (!stop_) {
    type = wantedType_;
    if (type < 0 || type > 2) {
      try {
        ch.Pause(1000000);  // no protocol for this type: rest until it changes
      } catch (const Interrupted&) {
      }
      continue;
    }
    Say(std::string("spielt ") + brixola::kRegisterTypeNames[static_cast<std::size_t>(type)]);
    EngineOptions options;
    options.kassenTyp = static_cast<uint8_t>(type);
    options.pollMs = kPollMs;
    Engine engine(ch, options, out);
    std::string error;
    const WireProtocol protocol = ProtocolFor(options.kassenTyp);
    std::deque<int> tables;
    try {
      for (int round = 0; !stop_; ++round) {
        // Reach the simulator first: quietly, however long it does not answer.
        for (int attempt = 0, unanswered = 0;; ++attempt) {
          if (attempt == 1) Say("wartet auf die Schankanlage ...");
          muted_ = attempt > 0;
          heldSeen_ = held_.load();
          try {
            engine.Execute(*ParseCommand("sync " + std::to_string(kProbeMs), protocol, error));
            muted_ = false;
            break;
          } catch (const ProtocolError&) {
            muted_ = false;
            // Unanswered while the simulator runs its ticks: its receiver may be inside a
            // telegram it never finished.
            unanswered = heldSeen_ ? 0 : unanswered + 1;
            if (protocol == WireProtocol::Line && unanswered >= kProbesBeforeClosing &&
                unanswered % kProbesBeforeClosing == 0) {
              Say("keine Antwort auf ENQ: schließt ein offenes Telegramm mit ETX und falschem "
                  "LRC");
              try {
                ch.Write(std::string_view(kCloseTelegram, sizeof kCloseTelegram));
                while (ch.Read(kProbeMs)) {
                }  // the NAK, or nothing
              } catch (const ProtocolError&) {
              }  // the simulator is gone: the next probe waits for it
            }
            ch.Pause(kRetryMs);
          }
        }
        try {
          for (const std::string& step : Round(type, round, rng, tables)) {
            heldSeen_ = held_.load();
            if (step == "idle") {
              engine.Idle(kIdleMs);
            } else if (std::optional<Command> cmd = ParseCommand(step, protocol, error)) {
              engine.Execute(*cmd);
            }
          }
        } catch (const ProtocolError& e) {
          // An answer the settings dialog held back is no error: the register waits, as it
          // does for a simulator that does not answer yet.
          if (!heldSeen_) Say(std::string("Fehler: ") + e.what());
          ch.Pause(kRetryMs);
        }
      }
    } catch (const Interrupted&) {
      muted_ = false;
    }
  }
}

}  // namespace brixola

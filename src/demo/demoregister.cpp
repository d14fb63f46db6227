#include "demo/demoregister.h"

#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "app/simulator.h"
#include "command.h"
#include "demo/demochannel.h"
#include "engine.h"
#include "fdchannel.h"
#include "settings/globdef.h"

namespace brixola {

using namespace brixola::kasse;

namespace {

// The register stops what it is doing: the program ends or the register type changed.
struct Interrupted {};

// The engine's channel as the demo register sees it. Its waits are cut into short slices, so
// that a stop or a change of register type ends any wait of the engine within a few tens of
// milliseconds. Its clock stands still while the simulator holds its answers (the settings
// dialog open, the port not open or being reopened): the register sends nothing during a
// hold and waits for an answer the hold keeps back instead of giving up on it, so the hold
// costs neither side an error. A hang-up of the device during a hold is the simulator
// reopening its port.
class DemoChannel : public Channel {
 public:
  DemoChannel(Channel& inner, std::function<bool()> interrupted, std::function<bool()> held)
      : inner_(inner), interrupted_(std::move(interrupted)), held_(std::move(held)) {}

  void Write(std::string_view bytes) override {
    WaitWhileHeld();
    inner_.Write(bytes);
  }
  std::optional<uint8_t> Read(int timeoutMs) override {
    const uint64_t deadline = NowMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
    for (;;) {
      Check();
      const bool held = Held();
      const uint64_t now = NowMs();
      const int left = now >= deadline ? 0 : static_cast<int>(deadline - now);
      try {
        if (std::optional<uint8_t> b = inner_.Read(held ? kSliceMs : std::min(left, kSliceMs))) {
          return b;
        }
      } catch (const ProtocolError&) {
        if (!held && !Held()) throw;
        Pause(kSliceMs);  // the simulator reopens its port: the register waits for it
      }
      if (!Held() && NowMs() >= deadline) return std::nullopt;
    }
  }
  // Milliseconds that passed outside the simulator's holds.
  uint64_t NowMs() override {
    const uint64_t real = inner_.NowMs();
    const bool held = held_();
    if (held && !heldSince_) heldSince_ = real;
    if (!held && heldSince_) {
      heldTotal_ += real - *heldSince_;
      heldSince_.reset();
    }
    return (heldSince_ ? *heldSince_ : real) - heldTotal_;
  }
  bool WaitPeer(int timeoutMs) override {
    const uint64_t deadline = NowMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
    for (;;) {
      Check();
      if (inner_.WaitPeer(kSliceMs)) return true;
      if (NowMs() >= deadline) return false;
    }
  }
  // Sleeps `ms` milliseconds of the register's clock, ending early when interrupted.
  void Pause(int ms) {
    const uint64_t deadline = NowMs() + static_cast<uint64_t>(ms);
    do {
      Check();
      std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
    } while (NowMs() < deadline);
  }
  // Returns once the simulator holds nothing back.
  void WaitWhileHeld() {
    for (;;) {
      Check();
      if (!Held()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
    }
  }

 private:
  static constexpr int kSliceMs = 50;
  bool Held() {
    NowMs();
    return heldSince_.has_value();
  }
  void Check() {
    if (interrupted_()) throw Interrupted{};
  }
  Channel& inner_;
  std::function<bool()> interrupted_;
  std::function<bool()> held_;
  std::optional<uint64_t> heldSince_;  // the real time the current hold began
  uint64_t heldTotal_ = 0;             // milliseconds of the holds that ended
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
constexpr int kQuietMs = 500;  // after an error: the simulator has said all it had to say
// How often the register sends again what got NAK or no answer, and refuses with NAK what
// came with a wrong LRC or check byte, as a register must.
constexpr int kRepeats = 3;

}  // namespace

DemoRegister::DemoRegister(Simulator& sim, QObject* parent) : QObject(parent), sim_(sim) {
  // The settings change only on the main thread; the register thread reads the type from here.
  connect(&sim_, &Simulator::konfigChanged, this,
          [this] { wantedType_ = sim_.Konfig().KassenTyp; });
  // The simulator holds its answers while its poll tick is off (the settings dialog) and while
  // its port is not open: the register starts once the port is open and waits during a hold.
  auto follow = [this] { held_ = !sim_.TickEnabled() || sim_.State() != PortState::Open; };
  connect(&sim_, &Simulator::tickEnabledChanged, this, follow);
  connect(&sim_, &Simulator::portStateChanged, this, follow);
  follow();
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
  const std::string text = "[Kasse] " + line;
  QMetaObject::invokeMethod(
      this, [this, text] { sim_.AddMessage(text); }, Qt::QueuedConnection);
}

void DemoRegister::MakeMistake() {
  mistakeWanted_ = true;
}

void DemoRegister::Run() {
  std::mt19937 rng(std::random_device{}());
  int type = -1;
  DemoChannel ch(
      *channel_, [this, &type] { return stop_ || wantedType_ != type; },
      [this] { return held_.load(); });

  while (!stop_) {
    type = wantedType_;
    try {
      if (type < 0 || type > 2) {
        ch.Pause(1000000);  // no protocol for this type: rest until it changes
        continue;
      }
      ch.WaitWhileHeld();  // the simulator's port is open before the register begins
    } catch (const Interrupted&) {
      continue;
    }
    Say(std::string("spielt ") + brixola::kRegisterTypeNames[static_cast<std::size_t>(type)]);
    EngineOptions options;
    options.kassenTyp = static_cast<uint8_t>(type);
    options.pollMs = kPollMs;
    options.repeats = kRepeats;
    // The engine writes each of its lines in German too; the log shows that one.
    Engine engine(ch, options, [this](const Outcome& o) { Say(o.line.de); });
    std::string error;
    const WireProtocol protocol = ProtocolFor(options.kassenTyp);
    std::deque<int> tables;
    try {
      // Reach the simulator first: quietly, however long it does not answer.
      for (int attempt = 0;; ++attempt) {
        if (attempt == 1) Say("wartet auf die Schankanlage ...");
        muted_ = attempt > 0;
        try {
          engine.Execute(*ParseCommand("sync " + std::to_string(kProbeMs), protocol, error));
          muted_ = false;
          break;
        } catch (const ProtocolError&) {
          muted_ = false;
          ch.Pause(kRetryMs);
        }
      }
      for (int round = 0; !stop_; ++round) {
        try {
          for (const std::string& step : Round(type, round, rng, tables)) {
            if (mistakeWanted_.exchange(false)) {
              const Misbehave mistake =
                  protocol == WireProtocol::Block ? Misbehave::BadCheck : Misbehave::BadLrc;
              engine.Arm(mistake);
              Say(protocol == WireProtocol::Block
                      ? "macht absichtlich einen Fehler: der nächste Anforderungsblock kommt "
                        "zuerst mit falscher Prüfsumme"
                      : "macht absichtlich einen Fehler: das nächste Telegramm kommt zuerst mit "
                        "falschem LRC");
            }
            if (step == "idle") {
              engine.Idle(kIdleMs);
            } else if (std::optional<Command> cmd = ParseCommand(step, protocol, error)) {
              engine.Execute(*cmd);
            }
          }
        } catch (const ProtocolError& e) {
          Say("Fehler: " + e.German());
          // What the simulator still sends for the broken exchange is read and dropped; the
          // register then goes on with its next round.
          ch.Pause(kRetryMs);
          try {
            while (ch.Read(kQuietMs)) {
            }
          } catch (const ProtocolError&) {
          }
        }
      }
    } catch (const Interrupted&) {
      muted_ = false;
    }
  }
}

}  // namespace brixola

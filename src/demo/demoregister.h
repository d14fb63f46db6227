// The demo register: the register emulator's engine plays the register inside the program,
// in a thread of its own, on a pair of connected channels whose other end every port number
// names (a pseudo-terminal pair; on Windows a loopback TCP connection, see demochannel.h).
// It follows the register type of the settings (0, 1 and 2; other types rest), keeps trying
// while the simulator does not answer (the settings dialog open, the port being reopened),
// and shows each of its transmissions in the simulator's log as "[Kasse] ...", in German.
// When its polls of the line protocol go unanswered for a while, it closes a telegram the
// simulator may still hold open (ETX and an LRC that never matches), as a register does after
// a restart, and tries again. Its traffic:
// orders and cancellations (most of them valid), table jobs for BRIXOLA and TARVENIK, and a
// fetch of the queued bookings every round.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace brixola {

class Simulator;

namespace kasse {
class Channel;
}

class DemoRegister : public QObject {
  Q_OBJECT

 public:
  explicit DemoRegister(Simulator& sim, QObject* parent = nullptr);
  ~DemoRegister() override;  // stops the register and waits for its thread

  // Creates the channel pair, makes its device the simulator's device for every port
  // number and starts the register. Call before the simulator opens its port. False
  // with `why` set when no channel pair could be made.
  bool Start(QString& why);

  // The device the simulator opens; empty before Start.
  QString Device() const { return device_; }

 private:
  void Run();                         // the register thread
  void Say(const std::string& line);  // one log line, from the register thread

  Simulator& sim_;
  QString device_;
  std::unique_ptr<brixola::kasse::Channel> channel_;
  std::atomic<int> wantedType_{-1};  // the settings' register type, -1 before it is known
  std::atomic<bool> stop_{false};
  std::atomic<bool> muted_{false};  // while waiting for the simulator: no probe lines
  // The settings dialog holds the simulator's poll tick: the register waits instead of
  // reporting an error. `held_` is the state now, `heldSeen_` stays set until the register
  // thread takes it (a dialog opened and closed during one answer's wait counts too).
  std::atomic<bool> held_{false};
  std::atomic<bool> heldSeen_{false};
  std::thread thread_;
};

}  // namespace brixola

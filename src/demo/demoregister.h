// The demo register: the register emulator's engine plays the register inside the program,
// in a thread of its own, on a pair of connected channels whose other end every port number
// names (a pseudo-terminal pair; on Windows a loopback TCP connection, see demochannel.h).
// It follows the register type of the settings (0, 1 and 2; other types rest), starts once
// the simulator's port is open, waits while the simulator holds its answers (the settings
// dialog open, the port being reopened), and shows each of its transmissions in the
// simulator's log as "[Kasse] ...", in German. It is a correct register: it refuses a
// telegram or reply block with a wrong LRC or check byte with NAK and sends again what got
// NAK or no answer. Its traffic: orders and cancellations (most of them valid), table jobs
// for BRIXOLA and TARVENIK, and a fetch of the queued bookings every round. On request it
// makes one mistake on purpose (MakeMistake), so that the findings and the conformance run
// can be seen failing it.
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

  // The next telegram (line protocol) or request block (block protocol) goes out first with
  // a wrong LRC or check byte, then right: one mistake, a finding "Kassenfehler".
  void MakeMistake();

 private:
  void Run();                         // the register thread
  void Say(const std::string& line);  // one log line, from the register thread

  Simulator& sim_;
  QString device_;
  std::unique_ptr<brixola::kasse::Channel> channel_;
  std::atomic<int> wantedType_{-1};  // the settings' register type, -1 before it is known
  std::atomic<bool> stop_{false};
  std::atomic<bool> muted_{false};  // while waiting for the simulator: no probe lines
  // The simulator holds its answers (the settings dialog is open, the port is not open): set
  // on the main thread, read by the register thread.
  std::atomic<bool> held_{true};
  std::atomic<bool> mistakeWanted_{false};
  std::thread thread_;
};

}  // namespace brixola

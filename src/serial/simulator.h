// What the window and the console front end share: the port, the Qt host, the core object
// and the poll timer Timer1, plus the start-up steps, OpenComPort and the applying of
// confirmed settings. The front end supplies what only it can do (busy cursor, asking for a
// port, reporting a failed open) and shows what the signals tell.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

#include "comport.h"
#include "monitor/trace.h"
#include "monitor/tracingport.h"
#include "qthost.h"
#include "schankanlage.h"

namespace brixola {

class Simulator : public QObject {
  Q_OBJECT

 public:
  struct Hooks {
    std::function<void(bool on)> busyCursor;             // around OpenComPort
    std::function<std::optional<QString>()> askForPort;  // port number 0; nothing = cancel
    std::function<void(const QString& why)> openFailed;  // the failed open, told to the user
  };

  explicit Simulator(QObject* parent = nullptr);
  ~Simulator() override;

  void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }

  brixola::Schankanlage& Core() { return sa_; }
  ComPort& Port() { return port_; }
  QtHost& Host() { return host_; }
  QTimer& Timer1() { return timer1_; }
  // The wire trace: every byte the core reads and writes, decoded, with the counters. On from
  // the start; the front ends add their sinks (the window's store, the console's file).
  brixola::monitor::Trace& WireTrace() { return trace_; }
  // "/dev/ttyUSB0 9600 7O1": the device last opened and the line settings; for a network port
  // its address and peer ("tcp-listen:127.0.0.1:4001 verbunden mit 127.0.0.1:53122").
  QString PortDescription() const;

  // Start-up before the port is opened: loads the settings file of the working directory
  // (creating it with the defaults when it cannot be opened) and resets the ledger's
  // quantities and the receiver state. True when the box "Neue Konfiguration erstellt !" is
  // due, that is, when no existing settings file could be opened.
  bool Start();

  // Applies the settings to the port and opens it; on success the register-type label, the
  // seat controls and the block state follow the settings and the poll tick is on. A failure
  // is told through the openFailed hook; the label, the seat controls and the tick keep their
  // state. True when the port is open afterwards.
  bool OpenComPort();

  // The settings dialog was confirmed: save the settings file, reopen the port with them
  // (its result is not used), empty the send queue.
  void ApplySettings();

  // The poll timer; off while the settings dialog is shown. While it is on, Timer1 itself
  // may rest when no tick could do anything (see OnTimer1); TickEnabled says whether ticks
  // are allowed, not whether the timer is running at this moment.
  void SetTickEnabled(bool on);
  bool TickEnabled() const { return tickEnabled_; }

 signals:
  void logAppended(const QString& line, int trimmedFront);
  void logCleared();
  void queueAppended(const QString& line);
  void queueFrontRemoved();
  void queueCleared();
  void tablesChanged();
  void pollCharChanged(QChar c);
  void kassenLabelChanged(const QString& text);
  void seatControlsChanged(bool visible);
  // The trace handed on what it had gathered (after a poll tick, or when a partial frame grew
  // stale): a front end writes out its buffered trace lines.
  void traceFlushed();
  // The port was opened, lost or reopened.
  void portStateChanged();

 private:
  void FlushTrace();
  void OnPortNotice(const QString& text);

  void OnTimer1();
  void OnInputArrived();
  void RunTick(void (brixola::Schankanlage::*tick)());
  void RestOrGoOn();  // stops the timer when no tick could act
  bool TickCanAct();

  ComPort port_;
  brixola::monitor::Trace trace_;
  brixola::monitor::TracingPort tracingPort_;
  QtHost host_;
  brixola::Schankanlage sa_;
  QTimer timer1_;
  QTimer staleTimer_;  // hands on a partial frame the register left unfinished
  bool portLost_ = false;
  bool tickEnabled_ = true;
  bool countedEarly_ = false;  // this millisecond's tick ran early, on arriving bytes
  bool inTick_ = false;
  Hooks hooks_;
};

}  // namespace brixola

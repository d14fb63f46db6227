// The front ends' one facade: what the window and the console front end share. It owns the
// port, the Qt host, the core object, the wire trace and the poll timer Timer1, runs the
// start-up steps, OpenComPort and the applying of confirmed settings, and passes the
// operator's handlers on. The front end supplies what only it can do (busy cursor, asking
// for a port, reporting a failed open) and shows what the signals tell; it never reaches the
// core object itself.
#pragma once

#include <QChar>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <deque>
#include <memory>

#include "events/event.h"
#include "events/eventbus.h"
#include "faults/faults.h"
#include "findings/findings.h"
#include "ledger/ledger.h"
#include "monitor/counters.h"
#include "monitor/frame.h"
#include "ports/portmap.h"
#include "queue/bookingline.h"
#include "settings/globdef.h"

namespace brixola {

class ComPort;
class QtHost;
class Schankanlage;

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

  // ---- settings ----------------------------------------------------------------------------
  const TKonfig& Konfig() const;
  // The settings dialog was confirmed with an edited copy of the settings and the devices it
  // mapped to port numbers (an empty device removes a mapping): take them, save the settings
  // file and the port map, tell konfigChanged once, reopen the port with them (its result is
  // not used), empty the send queue. Returns what could not be written, in German, for the
  // user ("Brixola.CFG konnte nicht geschrieben werden"); empty when everything was saved.
  QString ApplySettings(const TKonfig& edited, const PortMap& portMap = {});
  // Every port number opens this device instead of its own (the demo's pseudo-terminal);
  // empty: each number opens its own device again.
  void SetDeviceOverride(const QString& device) { deviceOverride_ = device; }
  // The device that port number `n` opens (the environment's BRIXOLA_COM<n>, else the port
  // map's, else the system's name for it); a port map that cannot be read sets `mapProblem`.
  static QString DeviceForComNr(int n, QString* mapProblem = nullptr);

  // ---- start-up ----------------------------------------------------------------------------
  // Start-up before the port is opened: loads the settings file of the working directory
  // (creating it with the defaults when it cannot be opened) and resets the ledger's
  // quantities and the receiver state. True when the box "Neue Konfiguration erstellt !" is
  // due, that is, when no existing settings file could be opened. The log's first line names
  // the settings file's full path ("Einstellungen: /home/…/Brixola.CFG").
  bool Start();
  // The settings file's full path: Brixola.CFG in the working directory.
  static QString SettingsFilePath();

  // Applies the settings to the port and opens it; on success the register-type label, the
  // seat controls and the block state follow the settings and the poll tick is on. A failure
  // is told through the openFailed hook; the label, the seat controls and the tick keep their
  // state. True when the port is open afterwards.
  bool OpenComPort();

  // The poll timer; off while the settings dialog is shown. While it is on, Timer1 itself
  // may rest when no tick could do anything (see OnTimer1); TickEnabled says whether ticks
  // are allowed, not whether the timer is running at this moment.
  void SetTickEnabled(bool on);
  bool TickEnabled() const { return tickEnabled_; }

  // The program is ending: a waiting telegram sender gives up at its next pass.
  void RequestStop();

  // ---- the operator's handlers -------------------------------------------------------------
  // A line of the front end's own in the message log ("hh:nn:ss " is put before it).
  void AddMessage(std::string_view text);
  const std::deque<std::string>& ErrList() const;
  void ErrListDblClick();
  BookingResult SendBtnClick(const BookingEntry& entry);
  const std::deque<std::string>& SendeBuffer() const;
  const std::vector<std::string>& OpenTables() const;
  void Button1Click(int selectedRow);
  void Button2Click();
  void SetTable(int64_t table, uint8_t waiter, uint8_t mode);
  const Ledger& LedgerTables() const;

  // ---- faults, findings, events ------------------------------------------------------------
  // Arms or clears a fault; the end of an offline time is logged when it comes.
  void ApplyFault(const FaultCommand& cmd);
  std::vector<std::string> FaultListing() const;
  // How often each mistake of the register was found (back to 0 with ResetCounters).
  const FindingCounts& FoundCounts() const;
  // `check repeat-within MS`: how long the register has to send a telegram again that the
  // simulator refused on purpose.
  int RepeatWithinMs() const;
  void SetRepeatWithinMs(int ms);
  void AddFindingListener(std::function<void(const Finding&)> listener);
  // Every decision of the links, the port layer and the fault policy, as typed events, to
  // `handler` until the subscription is destroyed.
  [[nodiscard]] ScopedSubscription Subscribe(EventBus::Handler handler);

  // ---- the wire trace ----------------------------------------------------------------------
  // Every byte the core reads and writes, decoded, with the counters. On from the start; the
  // front ends add their sinks (the window's store, the console's file).
  using TraceSink = std::function<void(const monitor::Frame&)>;
  void AddTraceSink(TraceSink sink);
  const monitor::Counters& Counters() const;
  // The trace's counters and the findings' counts back to 0.
  void ResetCounters();
  // Hands on what the trace has gathered; traceFlushed follows.
  void FlushTrace();

  // ---- the port ----------------------------------------------------------------------------
  // Open, closed, lost or retrying, as the last port event told.
  PortState State() const { return portState_; }
  // "/dev/ttyUSB0 9600 7O1": the device last opened and the line settings; for a network port
  // its address and peer ("tcp-listen:127.0.0.1:4001 verbunden mit 127.0.0.1:53122"). Empty
  // before the first successful open.
  QString PortDescription() const;

 signals:
  // Core texts are UTF-8; they arrive here decoded.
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
  // The port was opened, closed, lost, is being retried or was reopened (see State).
  void portStateChanged();
  // The settings were loaded or confirmed.
  void konfigChanged();
  // The poll tick was switched on or off (off while the settings dialog is open).
  void tickEnabledChanged(bool on);

 private:
  friend struct SimulatorProbe;  // tests: the core, the port and the timer

  // The port, the Qt host and the core object, which the front ends never reach; the parts
  // also carry the core's clock, pump and view notifications (brixola::Host) to the signals.
  struct Parts;
  std::unique_ptr<Parts> parts_;
  ComPort& port_;
  QtHost& host_;
  Schankanlage& sa_;

  // The core's notifications that need converting before they are signalled.
  void LogAppended(const std::string& line, std::size_t trimmedFront);
  void QueueAppended(const std::string& line);
  void KassenLabelChanged(const std::string& text);

  // Wakes the findings checker when its next time rule is due (a repeat that did not come).
  void ArmFindingDeadline();
  void OnPortNotice(const QString& text);
  void OnPortState(PortState state);
  void EmitPortEvent(EventKind kind, PortState state, std::string text);

  void OnTimer1();
  void OnInputArrived();
  void RunTick(void (brixola::Schankanlage::*tick)());
  void RestOrGoOn();  // stops the timer when no tick could act
  bool TickCanAct();

  QTimer timer1_;
  QTimer staleTimer_;    // shows a frame the register left unfinished
  QTimer findingTimer_;  // the findings checker's next deadline
  QTimer faultTimer_;    // the end of an offline time
  PortState portState_ = PortState::Closed;
  QString deviceOverride_;
  uint8_t kassenTyp_ = 0;  // the register type of the last open (the trace starts at 0)
  bool tickEnabled_ = true;
  uint64_t holdStartUs_ = 0;   // when the tick was last switched off (the events' clock)
  bool countedEarly_ = false;  // this millisecond's tick ran early, on arriving bytes
  bool inTick_ = false;
  Hooks hooks_;
};

}  // namespace brixola

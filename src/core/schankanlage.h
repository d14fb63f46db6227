// The simulator's one core object: the settings, the operator's handlers and the poll tick.
// It owns the parts, each keeping its own state: the message log, the send queue, the ledger
// (TablesAndQuantities), the line link (register types 0 and 1) and the block link (register
// type 2) with the two fields both links share, the events' bus, the wire trace and the
// findings checker. The application layer's Simulator owns one and is the front ends' facade;
// no front end reaches this object. No Qt here; the outside world is reached through Port and
// Host only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "blockproto/blocklink.h"
#include "events/eventbus.h"
#include "faults/faults.h"
#include "findings/findings.h"
#include "host.h"
#include "ledger/ledger.h"
#include "ledger/tablesandquantities.h"
#include "lineproto/linelink.h"
#include "log/messagelog.h"
#include "monitor/trace.h"
#include "queue/bookingline.h"
#include "queue/sendqueue.h"
#include "seriallink/controlbytes.h"
#include "seriallink/framerecorder.h"
#include "seriallink/linkparts.h"
#include "seriallink/linkstate.h"
#include "seriallink/port.h"
#include "seriallink/portwriter.h"
#include "settings/globdef.h"

namespace brixola {

class Schankanlage {
 public:
  Schankanlage(Port& port, Host& host);
  Schankanlage(const Schankanlage&) = delete;
  Schankanlage& operator=(const Schankanlage&) = delete;

  // ---- settings ----------------------------------------------------------------------------
  // The settings the links work with; all zero until the first ApplyKonfig.
  const TKonfig& Konfig() const { return konfig_; }
  // Takes an edited copy of the settings as a whole (loaded, or confirmed in the settings
  // dialog). A changed register type takes effect at the next byte the links read.
  void ApplyKonfig(const TKonfig& edited) { konfig_ = edited; }

  // ---- start-up ----------------------------------------------------------------------------
  // The core's steps of FormShow after the settings were loaded: clear BestellMengen; reset
  // PollIndex, InFrame, AwaitLrc and RxFrame.
  void FormShowReset();
  // The core's steps of OpenComPort once the port is open: discard waiting input, seat
  // controls by TischModus, BlockState idle, register-type label.
  void PortOpened();

  // ---- message log -------------------------------------------------------------------------
  static constexpr std::size_t kLogMaxLines = MessageLog::kMaxLines;
  // Appends "hh:nn:ss " + text; trims the oldest lines first so at most 51 remain.
  void AddMessage(std::string_view text) { log_.AddMessage(text); }
  void ErrListDblClick() { log_.Clear(); }  // deletes every line
  const std::deque<std::string>& ErrList() const { return log_.Lines(); }

  // ---- booking entry and send queue --------------------------------------------------------
  using BookingResult = brixola::BookingResult;
  // Builds the 26-character booking line (or the notice "Kasse nicht implementiert !" for
  // register types 3 and up) and appends it to the send queue. Each value is clamped to its
  // field's range first; a PLU above 99999 is refused with a log line and nothing is queued.
  BookingResult SendBtnClick(const BookingEntry& entry);
  const std::deque<std::string>& SendeBuffer() const { return queue_.Lines(); }
  void ClearSendeBuffer() { queue_.Clear(); }  // the settings were confirmed

  // ---- ledger ------------------------------------------------------------------------------
  const Ledger& LedgerTables() const { return ledger_.Entries(); }
  // Applies the mode, reports a table without entry in the log, rebuilds the open-tables list.
  void SetTable(int64_t table, uint8_t waiter, uint8_t mode);
  const std::vector<std::string>& OpenTables() const { return ledger_.OpenTables(); }
  // "Tisch löschen" with the selected row of the open-tables list (-1: none selected).
  void Button1Click(int selectedRow) { ledger_.FreeRow(selectedRow); }
  // "Alle Tische löschen".
  void Button2Click() { ledger_.FreeAll(); }

  // ---- serial link -------------------------------------------------------------------------
  // Discards waiting input and pending output, then writes the bytes in order.
  void SendRaw(std::string_view bytes) { writer_.SendRaw(bytes); }
  // The poll tick: BlockTimer countdown, at most 1000 bytes to the register type's per-byte
  // step, the invalid-byte report, the block protocol's timeout rule.
  void Timer1Timer();
  // The poll tick without the countdown: for bytes that arrive between two ticks, so that
  // BlockTimer counts only the milliseconds that passed, however often bytes come.
  void ReadArrivedBytes();
  // The poll tick runs again after the simulator held it (the settings dialog): the block
  // protocol's countdown does not count the held time, as no tick counted it.
  void TicksResumed() { blockLink_.HoldCount(); }
  static constexpr uint16_t kTickBudget = 1000;
  // True while a poll tick with no byte waiting still changes something: the block link is
  // counting down in a state other than Idle, or an answer held back by the delay fault is
  // waiting for its time. While false, ticks without bytes may rest.
  bool CountdownRunning() const { return blockLink_.CountdownRunning() || writer_.Holding(); }
  // Answers the delay fault holds back now (at most PortWriter::kMaxHeld).
  std::size_t HeldAnswers() const { return writer_.HeldCount(); }
  // The register's frame begun has waited `staleUs` since its first byte: reported once as
  // FrameUnfinished with its bytes so far (the link still waits for the rest).
  void ReportStaleFrame(uint64_t staleUs);
  // True while the register has a frame begun.
  bool FrameBegun() const { return frames_.Begun(); }

  // ---- events ------------------------------------------------------------------------------
  // Every decision of the links, the port layer and the fault policy, as typed events. The
  // log, the counters and the monitor subscribe here; so may any other consumer.
  EventBus& Events() { return events_; }
  // Reports an event of the port layer or the front end (port opened, lost, ...).
  void Emit(Event event) { events_.Emit(std::move(event)); }

  // ---- the wire trace ----------------------------------------------------------------------
  // Every frame of both directions with its meaning, built from the events, and the counters.
  // Off until switched on; the front ends add their sinks.
  monitor::Trace& Trace() { return trace_; }
  const monitor::Trace& Trace() const { return trace_; }

  // ---- findings ----------------------------------------------------------------------------
  // The register's mistakes, judged from the events: each is logged ("Kassenfehler: ..."),
  // counted and handed to every listener.
  FindingsChecker& Findings() { return findings_; }
  const FindingsChecker& Findings() const { return findings_; }
  using FindingListener = std::function<void(const Finding&)>;
  void AddFindingListener(FindingListener listener) {
    findingListeners_.push_back(std::move(listener));
  }
  // Judges the rules that wait for time, on the events' clock (the front end calls it when
  // Findings().NextDeadline() is due).
  void CheckFindingDeadlines() { findings_.CheckDeadlines(events_.Now()); }

  // ---- faults ------------------------------------------------------------------------------
  // The faults armed for the links; the front ends arm them with `fault ...` commands.
  FaultPolicy& Faults() { return faults_; }
  const FaultPolicy& Faults() const { return faults_; }
  // Carries out a parsed `fault ...` command on the host's clock; arming and clearing are
  // logged.
  void ApplyFault(const FaultCommand& cmd);
  // What is armed, as FaultPolicy::Listing.
  std::vector<std::string> FaultListing() const;
  // Logs "Störung aus: Ausfall" once an offline time has run out (each poll tick asks too).
  void ExpireFaults();
  // Milliseconds until an offline time runs out; nullopt when none is running.
  std::optional<uint32_t> OfflineLeftMs() const;

 private:
  friend struct CoreProbe;  // unit tests: the links' own functions, no fields

  LinkParts Parts();  // what the links work with
  // A changed register type: the link that takes over starts from its idle state. The same
  // type keeps every state as it stands.
  void FollowKassenTyp();

  Port& port_;
  Host& host_;
  TKonfig konfig_{};
  EventBus events_;  // first: every part below may emit while it is built or destroyed
  FrameRecorder frames_;
  FaultPolicy faults_;
  MessageLog log_;
  PortWriter writer_;
  SendQueue queue_;
  TablesAndQuantities ledger_;
  LinkState linkState_;
  LineLink lineLink_;
  BlockLink blockLink_;
  monitor::Trace trace_;
  FindingsChecker findings_;
  std::vector<FindingListener> findingListeners_;
  uint8_t linkType_ = 0;  // the register type the links last read bytes for
};

}  // namespace brixola

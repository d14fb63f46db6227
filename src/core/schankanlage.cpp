// The core object: construction, the start-up steps, the booking entry and the poll tick.
#include "schankanlage.h"

#include <string>
#include <utility>

#include "log/eventlog.h"
#include "monitor/summary.h"

namespace brixola {

Schankanlage::Schankanlage(Port& port, Host& host)
    : port_(port),
      host_(host),
      frames_(events_),
      log_(host, host),
      writer_(port, faults_, host, events_),
      queue_(host),
      ledger_(host),
      lineLink_(Parts()),
      blockLink_(Parts()),
      trace_([this] { return events_.Now(); }, monitor::WallMillis),
      findings_(konfig_, [this](const Finding& f) {
        log_.AddMessage(std::string(kFindingLogPrefix) + f.text);
        trace_.Finding(FindingKey(f.kind), std::string(kFindingLogPrefix) + f.text);
        for (const FindingListener& listener : findingListeners_) listener(f);
      }) {
  // The log shows the links' events in its own words and the trace their frames; the findings
  // checker judges them after both, so a finding's line and row follow what it judges.
  events_.Subscribe([this](const Event& e) { LogEvent(e, log_); });
  events_.Subscribe([this](const Event& e) { trace_.OnEvent(e); });
  events_.Subscribe([this](const Event& e) { findings_.OnEvent(e); });
}

LinkParts Schankanlage::Parts() {
  return LinkParts{konfig_, linkState_, writer_, host_,   host_,
                   queue_,  ledger_,    faults_, events_, frames_};
}

void Schankanlage::ApplyFault(const FaultCommand& cmd) {
  faults_.Apply(cmd, host_.TickCount());
  if (cmd.kind == FaultCommand::Kind::List) return;
  AddMessage(FaultCommandLogLine(cmd));
  // A delay that ends lets the answers to carried-out requests leave now and drops the rest.
  if (faults_.DelayMs() == 0) writer_.DelayCleared();
}

std::vector<std::string> Schankanlage::FaultListing() const {
  return faults_.Listing(host_.TickCount());
}

void Schankanlage::SetTable(int64_t table, uint8_t waiter, uint8_t mode) {
  if (ledger_.SetTable(table, waiter, mode) == LedgerResult::OutOfRange)
    AddMessage(TableOutOfRangeText(table));
}

void Schankanlage::ReportStaleFrame(uint64_t staleUs) {
  if (!frames_.Stale(events_.Now(), staleUs)) return;
  Event e = MakeEvent(EventKind::FrameUnfinished);
  e.block = konfig_.KassenTyp == 2;
  e.rx = frames_.Pending();
  events_.Emit(std::move(e));
}

void Schankanlage::FormShowReset() {
  ledger_.ClearQuantities();
  lineLink_.Reset();
  linkState_.InFrame = 0;
  linkState_.RxFrame.clear();
  linkType_ = konfig_.KassenTyp;
}

void Schankanlage::FollowKassenTyp() {
  if (konfig_.KassenTyp == linkType_) return;
  linkType_ = konfig_.KassenTyp;
  lineLink_.Idle();
}

void Schankanlage::PortOpened() {
  frames_.Reset();
  writer_.DiscardIn();  // bytes that arrived before or during the open are dropped
  host_.SeatControlsChanged(konfig_.TischModus != 0);
  blockLink_.Idle();
  host_.KassenLabelChanged(RegisterTypeName(konfig_.KassenTyp));
}

// "an Kasse Senden": the booking entry's line goes to the send queue.
Schankanlage::BookingResult Schankanlage::SendBtnClick(const BookingEntry& entry) {
  std::optional<std::string> line = BookingLine(entry, konfig_.KassenTyp, konfig_.TischModus);
  if (!line) {
    AddMessage("PLU " + std::to_string(entry.plu) +
               " hat mehr als 5 Stellen - Buchung nicht gesendet !");
    return BookingResult::Refused;
  }
  queue_.Append(std::move(*line));
  return konfig_.KassenTyp >= 3 ? BookingResult::Notice : BookingResult::Queued;
}

// The poll tick, the only driver of the protocols.
void Schankanlage::ExpireFaults() {
  // The end of an outage is logged when it ends, not when the register next sends.
  if (faults_.ExpireOffline(host_.TickCount())) {
    FaultCommand off;
    off.kind = FaultCommand::Kind::Arm;
    off.fault = Fault::Offline;
    off.value = 0;
    AddMessage(FaultCommandLogLine(off));
  }
}

std::optional<uint32_t> Schankanlage::OfflineLeftMs() const {
  return faults_.OfflineLeftMs(host_.TickCount());
}

void Schankanlage::Timer1Timer() {
  ExpireFaults();
  // The block link's wait for the register runs from the moment its answer leaves: while
  // the delay fault holds an answer back, the register cannot have seen it.
  if (writer_.Holding()) {
    blockLink_.HoldCount();
  } else {
    blockLink_.CountDown();
  }
  writer_.ReleaseDue();  // answers held back by the delay fault
  ReadArrivedBytes();
}

void Schankanlage::ReadArrivedBytes() {
  // Each tick, nested ones too, has its own budget and its own invalid bytes.
  std::string InvalidBytes;
  FollowKassenTyp();
  uint16_t budget = port_.PortInCount();
  if (budget > kTickBudget) budget = kTickBudget;

  // A per-byte step may discard the waiting input (SendRaw) and nested ticks consume bytes
  // of this budget, so the count is checked again before every read: the tick never reads a
  // byte that is not waiting.
  for (uint16_t taken = 0; taken < budget && port_.PortInCount() > 0;) {
    uint8_t b = port_.PortReadByte();
    ++taken;
    uint8_t type = konfig_.KassenTyp;
    if (type == 0 || type == 1) {
      if (lineLink_.LineByte(b, InvalidBytes) == LineLink::StepResult::EndLoop) break;
    } else if (type == 2) {
      blockLink_.BlockByte(b, InvalidBytes);
    } else {
      // Other register types have no protocol: the byte is dropped, taken by no frame.
      frames_.Unframed(b);
    }
  }

  // The tick's report of the bytes that fit no rule, with the bytes no frame took since the
  // last frame closed.
  WireFrame unframed = frames_.TakeUnframed();
  if (!InvalidBytes.empty() || !unframed.bytes.empty()) {
    Event e = MakeEvent(EventKind::InvalidBytes);
    e.inside = linkState_.InFrame != 0;
    e.block = konfig_.KassenTyp == 2;
    e.count = InvalidBytes.size();
    e.bytes = std::move(InvalidBytes);
    e.rx = std::move(unframed);
    const bool invalid = e.count > 0;
    events_.Emit(std::move(e));
    if (invalid) writer_.DiscardIn();
  }

  blockLink_.ApplyTimeout();
}

}  // namespace brixola

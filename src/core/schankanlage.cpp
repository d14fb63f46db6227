// The core object: construction and the start-up steps.
#include "schankanlage.h"

#include "log/eventlog.h"

namespace brixola {

Schankanlage::Schankanlage(Port& port, Host& host)
    : port_(port),
      host_(host),
      log_(host),
      writer_(port, faults_, host, log_, events_),
      queue_(host),
      belegung_(log_, host),
      lineLink_(Parts()),
      blockLink_(Parts()),
      findings_(Konfig, [this](const Finding& f) {
        log_.AddMessage(std::string(kFindingLogPrefix) + f.text);
        for (const FindingListener& listener : findingListeners_) listener(f);
      }) {
  // The log shows the links' events in its own words; the findings checker judges them after
  // it, so a finding's line follows the line of what it judges.
  events_.Subscribe([this](const Event& e) { LogEvent(e, log_); });
  events_.Subscribe([this](const Event& e) { findings_.OnEvent(e); });
}

LinkParts Schankanlage::Parts() {
  return LinkParts{Konfig, linkState_, writer_, host_, log_, queue_, belegung_, faults_, events_};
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

void Schankanlage::FormShowReset() {
  belegung_.ClearQuantities();
  lineLink_.Reset();
  linkState_.InFrame = 0;
  linkState_.RxFrame.clear();
  linkType_ = Konfig.KassenTyp;
}

void Schankanlage::FollowKassenTyp() {
  if (Konfig.KassenTyp == linkType_) return;
  linkType_ = Konfig.KassenTyp;
  lineLink_.Idle();
}

void Schankanlage::PortOpened() {
  port_.PortDiscardIn();  // bytes that arrived before or during the open are dropped
  host_.SeatControlsChanged(Konfig.TischModus != 0);
  blockLink_.Idle();
  host_.KassenLabelChanged(RegisterTypeName(Konfig.KassenTyp));
}

}  // namespace brixola

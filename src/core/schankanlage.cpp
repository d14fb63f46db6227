// The core object: construction, start-up steps, the message log and the send queue.
#include "schankanlage.h"

#include <cstring>

namespace brixola {

Schankanlage::Schankanlage(Port& port, Host& host)
    : Timers([&host] { return host.TickCount(); }), port_(port), host_(host) {
  // FormCreate: TischBelegung starts clear (the ledger is built empty).
  std::memset(&Konfig, 0, sizeof Konfig);
}

void Schankanlage::FormShowReset() {
  ClearQuantities();
  PollIndex = 0;
  InFrame = 0;
  AwaitLrc = 0;
  RxFrame.clear();
}

void Schankanlage::PortOpened() {
  port_.PortDiscardIn();  // bytes that arrived before or during the open are dropped
  host_.SeatControlsChanged(Konfig.TischModus != 0);
  BlockState = static_cast<uint8_t>(BlockZustand::Idle);
  host_.KassenLabelChanged(KassenName(Konfig.KassenTyp));
}

void Schankanlage::AddMessage(std::string_view text) {
  // Trimming runs before the append, so the log holds the newest line and the 50 before it.
  std::size_t trimmed = 0;
  while (errList_.size() > kLogMaxLines - 1) {
    errList_.pop_front();
    ++trimmed;
  }
  std::string line = host_.TimeOfDay();
  line += ' ';
  line += text;
  errList_.push_back(line);
  host_.LogAppended(errList_.back(), trimmed);
}

void Schankanlage::ErrListDblClick() {
  errList_.clear();
  host_.LogCleared();
}

void Schankanlage::ClearSendeBuffer() {
  sendeBufferRemoved_ += sendeBuffer_.size();
  sendeBuffer_.clear();
  host_.QueueCleared();
}

void Schankanlage::RemoveFirstBooking() {
  if (sendeBuffer_.empty()) return;
  sendeBuffer_.pop_front();
  ++sendeBufferRemoved_;
  host_.QueueFrontRemoved();
}

}  // namespace brixola

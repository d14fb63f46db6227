// The core object: construction and the start-up steps.
#include "schankanlage.h"

namespace brixola {

Schankanlage::Schankanlage(Port& port, Host& host)
    : port_(port),
      host_(host),
      writer_(port),
      log_(host),
      queue_(host),
      belegung_(log_, host),
      lineLink_(Parts()),
      blockLink_(Parts()) {}

LinkParts Schankanlage::Parts() {
  return LinkParts{Konfig, linkState_, writer_, host_, log_, queue_, belegung_};
}

void Schankanlage::FormShowReset() {
  belegung_.ClearQuantities();
  lineLink_.Reset();
  linkState_.InFrame = 0;
  linkState_.RxFrame.clear();
}

void Schankanlage::PortOpened() {
  port_.PortDiscardIn();  // bytes that arrived before or during the open are dropped
  host_.SeatControlsChanged(Konfig.TischModus != 0);
  blockLink_.Idle();
  host_.KassenLabelChanged(KassenName(Konfig.KassenTyp));
}

}  // namespace brixola

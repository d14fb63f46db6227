// What a protocol link works with: the settings it reads, the link state both links share,
// the port writer it answers through, the clock and message pump, the view, the parts it acts
// on, the fault policy it asks where it decides an answer, and the event sink it reports
// each decision to (the log is written from those events, never by a link). The owner hands
// the same set to both links.
#pragma once

#include "events/eventbus.h"
#include "faults/faults.h"
#include "host.h"
#include "ledger/tablesandquantities.h"
#include "queue/sendqueue.h"
#include "seriallink/framerecorder.h"
#include "seriallink/linkstate.h"
#include "seriallink/portwriter.h"
#include "settings/globdef.h"

namespace brixola {

struct LinkParts {
  const TKonfig& konfig;
  LinkState& link;
  PortWriter& port;
  Clock& clock;  // and the message pump
  View& view;
  SendQueue& queue;
  TablesAndQuantities& ledger;
  FaultPolicy& faults;
  EventBus& events;       // where each decision is reported
  FrameRecorder& frames;  // the register's frame begun and the bytes no frame takes
};

}  // namespace brixola

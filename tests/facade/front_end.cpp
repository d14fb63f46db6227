// A front end's source, compiled with a front end's include paths only: the facade compiles;
// with REACH_PAST, a header behind it must not.
#include "app/conformancesession.h"
#include "app/simulator.h"
#ifdef REACH_PAST
#include REACH_PAST
#endif

int FrontEndProbe() {
  return brixola::Simulator::DeviceForComNr(1).isEmpty() ? 0 : 1;
}

// The tests' way behind the simulator's facade: the core object, the port, the poll timer
// and the Qt host that the front ends never reach.
#pragma once

#include "app/qthost.h"
#include "app/simulator.h"
#include "ports/comport.h"
#include "schankanlage.h"

namespace brixola {

struct SimulatorProbe {
  static Schankanlage& Core(Simulator& sim) { return sim.sa_; }
  static ComPort& Port(Simulator& sim) { return sim.port_; }
  static QTimer& Timer1(Simulator& sim) { return sim.timer1_; }
  static QtHost& Host(Simulator& sim) { return sim.host_; }
};

}  // namespace brixola

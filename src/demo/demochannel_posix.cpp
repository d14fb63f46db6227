// The demo register on a pseudo-terminal pair: the register holds the master, the simulator
// opens the slave's device with the line protocol's settings.
#include "demo/demochannel.h"

#include "fdchannel.h"

namespace brixola {

std::unique_ptr<kasse::Channel> OpenDemoChannel(std::string& device) {
  return kasse::FdChannel::OpenPty(kasse::DefaultLineParams(1), device);
}

}  // namespace brixola

// The demo register's side of the connection to the simulator, and the name the simulator opens
// for its side. One implementation per platform: a pseudo-terminal pair (demochannel_posix.cpp),
// a loopback TCP connection on Windows, which has no pseudo-terminals (demochannel_win.cpp).
#pragma once

#include <memory>
#include <string>

#include "channel.h"

namespace brixola {

// The register's channel; `device` receives the port name for the simulator. Throws
// kasse::OpenError when no pair can be made.
std::unique_ptr<kasse::Channel> OpenDemoChannel(std::string& device);

}  // namespace brixola

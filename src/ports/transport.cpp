// Choosing the transport from the port name.
#include "ports/transport.h"

#include "ports/nettransport.h"

namespace brixola {

std::unique_ptr<Transport> MakeTransport(const QString& name, QString* why) {
  if (IsNetworkName(name)) {
    const std::optional<NetAddress> address = ParseNetAddress(name, why);
    if (!address) return nullptr;
    return std::make_unique<NetTransport>(*address);
  }
  return MakeSerialTransport(name);
}

}  // namespace brixola

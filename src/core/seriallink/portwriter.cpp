// SendRaw: the links' way to put a frame on the wire.
#include "seriallink/portwriter.h"

namespace brixola {

void PortWriter::SendRaw(std::string_view bytes) {
  port_.PortDiscardIn();
  SendKeepingInput(bytes);
}

void PortWriter::SendKeepingInput(std::string_view bytes) {
  port_.PortDiscardOut();
  for (char c : bytes) port_.PortWriteByte(static_cast<uint8_t>(c));
}

}  // namespace brixola

// Control bytes on the wire, shared by both protocols: the frame functions' own constants.
#pragma once

#include "frames/controlbytes.h"

namespace brixola {

using frames::ACK;
using frames::DLE;
using frames::ENQ;
using frames::EOT;
using frames::ETX;
using frames::NAK;
using frames::STX;

}  // namespace brixola

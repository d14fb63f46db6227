// Job interpreter of the line protocol.
#include "schankanlage.h"

namespace brixola {

void Schankanlage::ProcessJob(const std::string& /*text*/) {}

}  // namespace brixola

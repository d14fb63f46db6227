// Telegram sender of the line protocol.
#include "schankanlage.h"

namespace brixola {

bool Schankanlage::SendTelegram(const std::string& /*text*/) { return false; }

}  // namespace brixola

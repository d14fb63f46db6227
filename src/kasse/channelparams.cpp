// What the emulator's channels share on every platform: the line parameters of a register
// type and "HOST:PORT" as the network options take it.
#include <charconv>

#include "fdchannel.h"
#include "tcpchannel.h"

namespace brixola::kasse {

LineParams DefaultLineParams(uint8_t kassenTyp) {
  if (kassenTyp == 2) return {9600, 8, Parity::None, 2};
  return {9600, 7, Parity::Odd, 1};
}

bool SplitHostPort(const std::string& text, std::string& host, uint16_t& port,
                   const std::string& defaultHost, bool allowZero) {
  std::string portText;
  if (text.starts_with('[')) {
    const std::size_t close = text.find("]:");
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    portText = text.substr(close + 2);
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
    host = text.substr(0, colon);
    portText = text.substr(colon + 1);
  } else {
    host = defaultHost;
    portText = text;
  }
  unsigned value = 0;
  auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
  if (host.empty() || portText.empty() || ec != std::errc{} ||
      end != portText.data() + portText.size() || value > 65535 || (value == 0 && !allowZero)) {
    return false;
  }
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace brixola::kasse

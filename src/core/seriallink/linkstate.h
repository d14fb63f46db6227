// The two fields both protocol links use, each in its own sense. Only one link runs at a
// time (the register type chooses it), and the poll tick reads InFrame for its report.
#pragma once

#include <cstdint>
#include <string>

namespace brixola {

struct LinkState {
  uint8_t InFrame = 0;  // line: inside a telegram; block: direction 1 = simulator sends
  std::string RxFrame;  // line: telegram text so far; block: the last reply frame sent
};

}  // namespace brixola

// The console simulator for end-to-end tests on a device of the test's own (a scripted
// register's pseudo-terminal): brixola-headless started on it, and its log lines counted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "e2e/kasse_session.h"
#include "childprocess.h"

namespace brixola::e2e {

// brixola-headless in `dir` with COM1 on `device`, and `args` on its command line.
inline std::unique_ptr<Process> StartHeadless(const std::string& dir, const std::string& device,
                                              const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv{kBin + "/brixola-headless"};
  argv.insert(argv.end(), args.begin(), args.end());
  return std::make_unique<Process>(argv, dir, std::vector<std::string>{"BRIXOLA_COM1=" + device});
}

// How many log lines of the simulator hold `text` after their time stamp.
inline int CountLogged(Process& headless, const std::string& text) {
  static const std::regex kStamp("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9] ");
  const std::string out = headless.Out();
  int n = 0;
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t nl = out.find('\n', pos);
    if (nl == std::string::npos) nl = out.size();
    std::string line = out.substr(pos, nl - pos);
    if (line.size() > 9 && std::regex_search(line.substr(0, 9), kStamp) &&
        line.find(text, 9) != std::string::npos)
      ++n;
    pos = nl + 1;
  }
  return n;
}

// The findings' counters in the lines of a `stats` answer ("findings_KEY N"): their sum, or
// the one of `key`.
inline uint64_t FindingsIn(const std::string& statsLines, const std::string& key = "") {
  uint64_t sum = 0;
  std::size_t pos = 0;
  while (pos < statsLines.size()) {
    std::size_t nl = statsLines.find('\n', pos);
    if (nl == std::string::npos) nl = statsLines.size();
    const std::string line = statsLines.substr(pos, nl - pos);
    const std::string prefix = "findings_" + key;
    const std::size_t blank = line.find(' ');
    if (line.starts_with(prefix) && blank != std::string::npos &&
        (key.empty() || blank == prefix.size()))
      sum += std::stoull(line.substr(blank + 1));
    pos = nl + 1;
  }
  return sum;
}
inline uint64_t FindingsIn(const std::vector<std::string>& statsLines,
                           const std::string& key = "") {
  std::string all;
  for (const std::string& l : statsLines) all += l + "\n";
  return FindingsIn(all, key);
}

}  // namespace brixola::e2e

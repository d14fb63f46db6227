// The console simulator for end-to-end tests: a settings file for a register type and
// brixola-headless in a fresh folder on a given device, with its commands' list answers and
// its log lines read back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "process.h"
#include "settings/globdef.h"

namespace brixola::e2e {

// The settings file for a register type: port 1, the type's usual line parameters.
inline void WriteConfig(const std::string& dir, uint8_t typ) {
  TKonfig k = KonfigDefault;
  k.KassenTyp = typ;
  k.ComNr = 1;
  k.Baudrate = 9600;
  k.DatenBits = typ == 2 ? 8 : 7;
  k.Paritaet = typ == 2 ? 0 : 1;
  k.StoppBits = typ == 2 ? 2 : 0;
  SaveConfig(k, dir + "/Brixola.CFG");
}

// brixola-headless in `dir` with COM1 on `device`, and `args` on its command line.
inline std::unique_ptr<Process> StartHeadless(const std::string& dir, const std::string& device,
                                              const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv{std::string(BRIXOLA_BIN_DIR) + "/brixola-headless"};
  argv.insert(argv.end(), args.begin(), args.end());
  return std::make_unique<Process>(argv, dir, std::vector<std::string>{"BRIXOLA_COM1=" + device});
}

// The lines a console command answers with, up to the line "." (log lines that come in
// between, with their time stamps, are left out); "(no answer)" when none came.
inline std::vector<std::string> ConsoleList(Process& headless, const std::string& command) {
  std::size_t from = headless.OutSize();
  headless.Write(command + "\n");
  std::optional<std::size_t> end = headless.WaitOut("\n.\n", from > 0 ? from - 1 : 0);
  if (!end) return {"(no answer)"};
  std::string out = headless.Out();
  static const std::regex kLogLine("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9] .*");
  std::vector<std::string> lines;
  std::size_t pos = from;
  while (pos <= *end) {
    std::size_t nl = out.find('\n', pos);
    std::string line = out.substr(pos, nl - pos);
    if (!line.empty() && !std::regex_match(line, kLogLine)) lines.push_back(line);
    pos = nl + 1;
  }
  return lines;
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

}  // namespace brixola::e2e

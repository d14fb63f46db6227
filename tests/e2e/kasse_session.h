// A session of brixola-headless served by brixola-kasse over a pseudo-terminal pair that the
// emulator creates, shared by the end-to-end tests of whole sessions.
#pragma once

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "childprocess.h"
#include "settings/globdef.h"

namespace brixola::e2e {

inline const std::string kBin = BRIXOLA_BIN_DIR;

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

// The register emulator on a new pseudo-terminal pair and the simulator on its other end; the
// emulator pauses `gapMs` after acknowledging a telegram.
class Session {
 public:
  // `headlessArgs` go to brixola-headless ("--trace", FILE).
  explicit Session(uint8_t typ, int gapMs = 0, const std::vector<std::string>& headlessArgs = {}) {
    WriteConfig(dir.path(), typ);
    kasse = std::make_unique<Process>(
        std::vector<std::string>{kBin + "/brixola-kasse", "--type", std::to_string(typ), "--pty",
                                 "--poll-ms", "200", "--gap-ms", std::to_string(gapMs)},
        dir.path());
    std::optional<std::size_t> end = kasse->WaitOut("\n");
    if (end && kasse->Out().starts_with("PTY ")) pty = kasse->Out().substr(4, *end - 4);
    std::vector<std::string> argv{kBin + "/brixola-headless"};
    argv.insert(argv.end(), headlessArgs.begin(), headlessArgs.end());
    headless = std::make_unique<Process>(argv, dir.path(),
                                         std::vector<std::string>{"BRIXOLA_COM1=" + pty});
  }

  // Sends a command to the emulator and waits for `expected` in its output after it.
  bool Kasse(const std::string& command, const std::string& expected) {
    std::size_t from = kasse->Out().size();
    kasse->Write(command + "\n");
    return kasse->WaitOut(expected, from).has_value();
  }
  // Waits for a log line of the simulator: "hh:nn:ss " and the text.
  bool Logged(const std::string& text) {
    std::optional<std::size_t> at = headless->WaitOut(" " + text + "\n");
    if (!at) return false;
    std::string out = headless->Out();
    std::size_t lineStart = out.rfind('\n', *at);
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    static const std::regex kStamp("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]");
    return *at - lineStart == 8 && std::regex_match(out.substr(lineStart, 8), kStamp);
  }
  // The answer of `tables` or `queue`: the lines before the line ".".
  std::vector<std::string> List(const std::string& command) {
    return ConsoleList(*headless, command);
  }
  std::string Dump() {
    return "kasse:\n" + kasse->Out() + kasse->Err() + "\nheadless:\n" + headless->Out() +
           headless->Err();
  }

  TempDir dir;
  std::string pty;
  std::unique_ptr<Process> kasse, headless;
};

}  // namespace brixola::e2e

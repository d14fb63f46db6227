// Console commands from a file.
#include "commandscript.h"

#include <charconv>
#include <fstream>

#include "console.h"

namespace brixola {

std::optional<int> ParseWaitMs(const std::vector<std::string_view>& args, std::string& error) {
  int ms = -1;
  if (args.size() == 1) {
    auto [end, ec] = std::from_chars(args[0].data(), args[0].data() + args[0].size(), ms);
    if (ec != std::errc{} || end != args[0].data() + args[0].size()) ms = -1;
  }
  if (ms < 0 || ms > CommandScript::kMaxWaitMs) {
    error = "wait MS erwartet eine Zahl von 0 bis " + std::to_string(CommandScript::kMaxWaitMs);
    return std::nullopt;
  }
  return ms;
}

CommandScript::CommandScript(Runner runner, QObject* parent)
    : QObject(parent), runner_(std::move(runner)) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &CommandScript::Next);
}

bool CommandScript::Load(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "Befehlsdatei nicht lesbar: " + path;
    return false;
  }
  path_ = path;
  lines_.clear();
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(std::move(line));
  }
  return true;
}

void CommandScript::Start() {
  next_ = 0;
  failed_ = false;
  notHeld_ = false;
  ++generation_;
  timer_.start(0);
}

void CommandScript::Fail(std::size_t index, const std::string& why) {
  failed_ = true;
  PrintErr("brixola-headless: " + path_ + ":" + std::to_string(index + 1) + ": " + why);
}

// One line per call; the next one follows in the next pass of the event loop, or after the
// time of a `wait`.
void CommandScript::Next() {
  while (next_ < lines_.size()) {
    const std::size_t index = next_++;
    const std::string& line = lines_[index];
    std::vector<std::string_view> words = Words(line);
    if (words.empty() || words[0].starts_with('#')) continue;
    if (words[0] == "quit" && words.size() == 1) break;
    if (words[0] == "wait") {
      std::string error;
      std::optional<int> ms = ParseWaitMs({words.begin() + 1, words.end()}, error);
      if (!ms) {
        Fail(index, error);
        ms = 0;
      }
      timer_.start(*ms);
      return;
    }
    runner_(line,
            [this, index, generation = generation_](Outcome outcome, const std::string& failure) {
              if (generation != generation_) return;
              if (outcome == Outcome::Wrong) Fail(index, "fehlgeschlagen: " + lines_[index]);
              if (outcome == Outcome::NotHeld) {
                notHeld_ = true;
                PrintFailure(path_ + ":" + std::to_string(index + 1) + ": " + failure);
              }
              timer_.start(0);
            });
    return;
  }
  next_ = lines_.size();
  emit finished(failed_ ? kCommandFailed : notHeld_ ? kExpectationFailed : 0);
}

}  // namespace brixola

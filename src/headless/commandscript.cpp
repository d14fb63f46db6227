// Console commands from a file.
#include "commandscript.h"

#include "platformfiles.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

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

CommandScript::~CommandScript() {
  if (file_ != nullptr) std::fclose(file_);
}

bool CommandScript::Load(const std::string& path, std::string& error) {
  const std::string shown = ShownText(path, 200);
  std::string why;
  std::FILE* file = OpenRegularFile(path, why);
  if (file == nullptr) {
    error = "Befehlsdatei nicht lesbar: " + shown + ": " + why;
    return false;
  }
  if (file_ != nullptr) std::fclose(file_);
  file_ = file;
  path_ = shown;
  lineNumber_ = 0;
  return true;
}

void CommandScript::Start() {
  failed_ = false;
  notHeld_ = false;
  ++generation_;
  timer_.start(0);
}

void CommandScript::Fail(std::size_t number, const std::string& why) {
  failed_ = true;
  PrintErr("brixola-headless: " + path_ + ":" + std::to_string(number) + ": " + why);
}

std::optional<std::string> CommandScript::ReadLine(bool& tooLong) {
  tooLong = false;
  if (file_ == nullptr) return std::nullopt;
  std::string line;
  int c = 0;
  while ((c = std::fgetc(file_)) != EOF && c != '\n') {
    if (line.size() < kMaxLine) {
      line.push_back(static_cast<char>(c));
    } else {
      tooLong = true;  // the rest of the line is read and dropped
    }
  }
  if (c == EOF && line.empty() && !tooLong) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// One command per call; the next one follows in the next pass of the event loop, or after
// the time of a `wait`.
void CommandScript::Next() {
  bool quit = false;
  for (int skipped = 0; skipped < kSkipPerPass; ++skipped) {
    bool tooLong = false;
    const std::optional<std::string> read = ReadLine(tooLong);
    if (!read) break;
    const std::size_t number = ++lineNumber_;
    const std::string& line = *read;
    if (tooLong) {
      Fail(number, "Zeile länger als " + std::to_string(kMaxLine) + " Zeichen - ignoriert");
      timer_.start(0);
      return;
    }
    std::vector<std::string_view> words = Words(line);
    if (words.empty() || words[0].starts_with('#')) continue;
    if (words[0] == "quit" && words.size() == 1) {
      quit = true;
      break;
    }
    if (words[0] == "wait") {
      std::string error;
      std::optional<int> ms = ParseWaitMs({words.begin() + 1, words.end()}, error);
      if (!ms) {
        Fail(number, error);
        ms = 0;
      }
      timer_.start(*ms);
      return;
    }
    runner_(line, [this, number, shown = ShownText(line, 200), generation = generation_](
                      Outcome outcome, const std::string& failure) {
      if (generation != generation_) return;
      if (outcome == Outcome::Wrong) Fail(number, "fehlgeschlagen: " + shown);
      if (outcome == Outcome::NotHeld) {
        notHeld_ = true;
        PrintFailure(path_ + ":" + std::to_string(number) + ": " + failure);
      }
      timer_.start(0);
    });
    return;
  }
  if (!quit && file_ != nullptr && !std::feof(file_) && !std::ferror(file_)) {
    timer_.start(0);  // a long run of comments: the rest in the next pass
    return;
  }
  if (!quit && file_ != nullptr && std::ferror(file_)) {
    Fail(lineNumber_ + 1, std::string("Lesefehler: ") + std::strerror(errno));
  }
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  emit finished(failed_ ? kCommandFailed : notHeld_ ? kExpectationFailed : 0);
}

}  // namespace brixola

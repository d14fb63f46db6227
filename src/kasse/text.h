// The emulator's texts in both its languages, written where they are made: English for the
// output of brixola-kasse, German for the demo register's lines in the simulator's log.
// Wire texts (control bytes by name, quoted telegrams, hex) read the same in both.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace brixola::kasse {

struct Text {
  std::string en;
  std::string de;

  Text() = default;
  Text(std::string english, std::string german) : en(std::move(english)), de(std::move(german)) {}
  // The same in both languages: wire texts, numbers.
  static Text Same(const std::string& both) { return Text(both, both); }

  const std::string& In(bool german) const { return german ? de : en; }
  Text& operator+=(const Text& more) {
    en += more.en;
    de += more.de;
    return *this;
  }
};

inline Text operator+(Text a, const Text& b) {
  return a += b;
}
// A wire text or a number joins both languages unchanged.
inline Text operator+(Text a, std::string_view both) {
  a.en += both;
  a.de += both;
  return a;
}
inline Text operator+(std::string_view both, const Text& b) {
  return Text(std::string(both) + b.en, std::string(both) + b.de);
}

}  // namespace brixola::kasse

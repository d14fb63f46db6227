// One Qt application object per test program, created on first use and kept until the
// process ends (the widget tests run with the offscreen platform).
#pragma once

#include <QCoreApplication>

namespace brixola::test {

template <class App = QCoreApplication>
void EnsureApp() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "brixola_tests";
  static char* argv[] = {name, nullptr};
  new App(argc, argv);  // deliberately never destroyed
}

}  // namespace brixola::test

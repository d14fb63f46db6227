// One QApplication for the widget tests of the settings dialog and its controls, created on
// first use and kept until the process ends (the tests run with the offscreen platform).
#pragma once

#include <QApplication>

inline void EnsureQApplication() {
  if (QApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "gui_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // deliberately never destroyed
}

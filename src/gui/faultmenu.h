// The window's menu "Störungen": one item per fault the simulator can inject, each asking for
// its number (occurrences, seconds or milliseconds) in a small dialog, or arming it until it is
// cleared ("bis auf Widerruf"), and one item that clears every fault. It arms the faults
// through the facade, as the console's `fault` commands do. A fault the configured register
// type cannot meet is disabled: the wrong check byte of a reply block under the line protocol,
// the wrong LRC of a telegram under the block protocol.
#pragma once

#include <QMenu>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brixola {

class Simulator;

class FaultMenu : public QMenu {
  Q_OBJECT

 public:
  // The answer of the fault's dialog: a number, or nullopt for "until cleared".
  struct Answer {
    std::optional<int> number;
  };
  // Asks for a number between `min` and `max`, starting at `value`; with `untilCleared` it may
  // also be armed until cleared. Nothing when cancelled.
  using AskNumber = std::function<std::optional<Answer>(const QString& label, int value, int min,
                                                        int max, bool untilCleared)>;

  // `ask` defaults to FaultDialog over `parent`.
  FaultMenu(Simulator& sim, QWidget* parent, AskNumber ask = {});

  // The armed faults in German, from the core's listing ("nak 2", "offline 27"):
  // "NAK 2 Mal, Ausfall 27 s"; empty when none is armed.
  static QString ArmedText(const std::vector<std::string>& listing);
  // Checks the items of the armed faults (also done each time the menu opens).
  void ShowArmed();
  // Enables the items the configured register type can meet (also done each time the menu
  // opens and when the settings change).
  void ShowApplicable();

 private:
  Simulator& sim_;
  AskNumber ask_;
};

}  // namespace brixola

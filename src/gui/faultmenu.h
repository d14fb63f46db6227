// The window's menu "Störungen": one item per fault the simulator can inject, each asking for
// its number (occurrences, seconds or milliseconds) in a small dialog, and one item that
// clears every fault. It arms the faults through the core object, as the console's `fault`
// commands do.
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
  // Asks for a number between `min` and `max`, starting at `value`; nothing when cancelled.
  using AskNumber =
      std::function<std::optional<int>(const QString& label, int value, int min, int max)>;

  // `ask` defaults to a QInputDialog over `parent`.
  FaultMenu(Simulator& sim, QWidget* parent, AskNumber ask = {});

  // The armed faults in German, from the core's listing ("nak 2", "offline 27"):
  // "NAK 2 Mal, Ausfall 27 s"; empty when none is armed.
  static QString ArmedText(const std::vector<std::string>& listing);
  // Checks the items of the armed faults (also done each time the menu opens).
  void ShowArmed();

 private:
  Simulator& sim_;
  AskNumber ask_;
};

}  // namespace brixola

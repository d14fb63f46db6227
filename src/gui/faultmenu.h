// The window's menu "Störungen": one item per fault the simulator can inject, each asking for
// its number (occurrences, seconds or milliseconds) in a small dialog, and one item that
// clears every fault. It arms the faults through the core object, as the console's `fault`
// commands do.
#pragma once

#include <QMenu>
#include <QString>
#include <functional>
#include <optional>

namespace brixola {

class Schankanlage;

class FaultMenu : public QMenu {
  Q_OBJECT

 public:
  // Asks for a number between `min` and `max`, starting at `value`; nothing when cancelled.
  using AskNumber =
      std::function<std::optional<int>(const QString& label, int value, int min, int max)>;

  // `ask` defaults to a QInputDialog over `parent`.
  FaultMenu(Schankanlage& core, QWidget* parent, AskNumber ask = {});

 private:
  Schankanlage& core_;
  AskNumber ask_;
};

}  // namespace brixola

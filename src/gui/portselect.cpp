#include "portselect.h"

std::optional<QString> AskForPort(QWidget* /*parent*/) { return std::nullopt; }

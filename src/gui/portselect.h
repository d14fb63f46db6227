// The port-selection dialog used when the settings name no port (port number 0): the ports
// Qt finds plus an editable device path. Pseudo-terminals are never listed.
#pragma once

#include <QString>
#include <optional>

class QWidget;

// Asks for a device; nothing when the operator cancels.
std::optional<QString> AskForPort(QWidget* parent);

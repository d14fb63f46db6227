// Where the program's own windows (the monitor, the quantities, the register check) open: beside
// the main window where the screen has room, else over it, and always whole on the screen.
#pragma once

class QWidget;

namespace brixola {

// Sizes `window` (a top-level widget not shown yet) to fit the screen of `anchor` and moves it
// to the right of `anchor`, else to its left, else over it a little below its title; the frame
// the window manager adds is taken as that of `anchor`.
void PlaceBeside(QWidget* window, const QWidget* anchor);

}  // namespace brixola

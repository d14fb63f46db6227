// The program's own tool windows (the monitor, the quantities, the register check): where they
// open (beside the main window where the screen has room, else over it, and always whole on the
// screen) and that Escape closes them, as it closes a dialog.
#pragma once

class QWidget;

namespace brixola {

// Sizes `window` (a top-level widget not shown yet) to fit the screen of `anchor` and moves it
// to the right of `anchor`, else to its left, else over it a little below its title; the frame
// the window manager adds is taken as that of `anchor`.
void PlaceBeside(QWidget* window, const QWidget* anchor);

// Makes `window` a tool window of `anchor`: placed by PlaceBeside, closed by Escape from any of
// its controls.
void SetUpToolWindow(QWidget* window, const QWidget* anchor);

}  // namespace brixola

// What a failed open of a serial device leaves to find out: whether the device only keeps the
// line settings of a program that was killed, and who holds a device that is in use.
#pragma once

#include <QString>

namespace brixola {

// A program that ends without closing its port (SIGKILL) leaves the device with the line
// settings it had set. A pseudo-terminal left at 7 data bits and odd parity then keeps only
// part of the same settings when they are asked for again (it holds 8 data bits without
// parity), and Qt refuses the open with "Invalid argument". This sets the device back to a
// terminal's plain defaults so that the next open applies the settings afresh. False when the
// device could not be reset (and always where there are no terminal settings).
bool ResetLineSettings(const QString& device);

// True when this program has the rights to read and write the device, so that a refused open
// means that another program holds it.
bool MayOpen(const QString& device);

// The reason told for a device held by another program, naming the holder when its lock file
// (/var/lock/LCK..<name>: the holder's process id, then its name) says who it is.
QString InUseReason(const QString& device);

}  // namespace brixola

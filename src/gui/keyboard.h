// The keyboard rules every window of the program shares.
#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace brixola {

// Makes every push button of `window` (not those of its dialogs) take Return when it has the
// focus, as a classic desktop program does; Space works anyway.
void PressOnReturn(QWidget* window);

// The accelerator letter of a text ("an Kasse &Senden" gives 's'), in lower case; a null
// character when it has none ("&&" is a literal ampersand).
QChar Mnemonic(const QString& text);

}  // namespace brixola

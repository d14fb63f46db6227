// The window's message boxes and its German standard texts.
#pragma once

#include <QMessageBox>
#include <QString>
#include <memory>

class QCoreApplication;
class QTranslator;

namespace brixola {

// Loads Qt's German translations, so that the standard buttons and dialogs read "Ja",
// "Nein", "Abbrechen" and so on. Returns the installed translator (owned by `app`), or null
// when the translations are not installed (the texts stay English).
QTranslator* InstallGermanTranslations(QCoreApplication& app);

// A message box as the window shows it. `details` (may be empty) goes below the text. The
// box is wide enough for its title, and an empty title stays empty on screen (the platform
// would otherwise show the program's name there).
std::unique_ptr<QMessageBox> MakeMessageBox(QMessageBox::Icon icon, const QString& title,
                                            const QString& text, const QString& details,
                                            QMessageBox::StandardButtons buttons, QWidget* parent);

}  // namespace brixola

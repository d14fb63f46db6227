#include "keyboard.h"

#include <QPushButton>
#include <QWidget>

namespace brixola {

void PressOnReturn(QWidget* window) {
  // Outside a dialog a push button takes Return only when it is an auto-default button.
  for (QPushButton* button : window->findChildren<QPushButton*>()) {
    if (button->window() == window) button->setAutoDefault(true);
  }
}

QChar Mnemonic(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] == QLatin1Char('&')) {
      ++i;  // a literal ampersand
      continue;
    }
    return text[i + 1].toLower();
  }
  return {};
}

}  // namespace brixola

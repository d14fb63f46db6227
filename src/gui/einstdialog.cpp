#include "einstdialog.h"

TEinstellDialog::TEinstellDialog(brixola::TKonfig& konfig, QWidget* parent)
    : QDialog(parent), konfig_(konfig) {
  setWindowTitle("Einstellungen");
}

// The settings dialog: register type, port, line parameters, timeouts and table mode.
// Showing it copies the settings into the controls; OK copies them back.
#pragma once

#include <QDialog>

#include "settings/globdef.h"

class TEinstellDialog : public QDialog {
  Q_OBJECT

 public:
  // `konfig` is the settings record the dialog shows and, on OK, writes.
  explicit TEinstellDialog(brixola::TKonfig& konfig, QWidget* parent = nullptr);

 private:
  brixola::TKonfig& konfig_;
};

// The settings dialog: register type, port, line parameters, timeouts and table mode.
// Showing it copies the settings into the controls; OK copies them back.
#pragma once

#include <QDialog>
#include <QString>
#include <map>
#include <memory>
#include <optional>

#include "settings/globdef.h"

namespace Ui {
class TEinstellDialog;
}

class QPushButton;

namespace brixola {

class TEinstellDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TEinstellDialog(QWidget* parent = nullptr);
  ~TEinstellDialog() override;

  // Runs FormShow each time the dialog is about to be shown, and centres it on the screen.
  void setVisible(bool visible) override;

  // The settings the dialog shows when it opens next; the caller's record stays untouched.
  void SetKonfig(const brixola::TKonfig& konfig) { konfig_ = konfig; }
  // The dialog's copy: after OK, the edited settings.
  const brixola::TKonfig& Konfig() const { return konfig_; }
  // After OK: the devices mapped to port numbers with "Gerät zuordnen..." while it was open
  // (an empty device removes a mapping). The dialog writes no file; the caller saves them.
  const std::map<int, QString>& PortMappings() const { return pendingMappings_; }

  // Closing with OK always goes through OKBtnClick, so an accepted dialog's Konfig is edited.
  void accept() override;

  // The show handler: copies the settings record into the controls.
  void FormShow();
  // The click handler of the register-type group: fills in the preset of the picked type.
  void KasseClick();
  // The click handler of "OK": copies the controls into the settings record (reserved bytes
  // untouched) and closes the dialog with the result OK. It saves no file.
  void OKBtnClick();
  // The button beside the Com group: the port chooser maps the selected COMn to a device,
  // written to the port map beside the settings file (Brixola.ports) when the dialog is
  // confirmed with OK (by the caller, from PortMappings); the environment variable
  // BRIXOLA_COM<n> still wins over it.
  void MapPortClick();
  QPushButton* MapPortButton() const { return mapPort_; }
  // The demo plays the register on `device`, a pseudo-terminal that ends with the program:
  // "Gerät zuordnen..." then only says so and maps nothing.
  void SetDemoDevice(const QString& device) { demoDevice_ = device; }

 protected:
  // Asks for the device of COMn, showing `current` first; nothing when cancelled.
  virtual std::optional<QString> AskMappedDevice(int n, const QString& current);
  // Tells the operator that the demo maps no device.
  virtual void WarnDemo();

 private:
  int SelectedComNr() const;
  void ShowMapping();

  brixola::TKonfig konfig_{};
  std::unique_ptr<Ui::TEinstellDialog> ui_;
  QPushButton* mapPort_;
  QString demoDevice_;
  std::map<int, QString> pendingMappings_;  // COMn -> device, written on OK
};

}  // namespace brixola

// The info dialog: product name, version, the maker's notice and where the settings file is;
// OK closes it.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TInfoAnzeige;
}
class QLabel;

namespace brixola {

class TInfoAnzeige : public QDialog {
  Q_OBJECT

 public:
  explicit TInfoAnzeige(QWidget* parent = nullptr);
  ~TInfoAnzeige() override;

  QLabel* ProductName() const;
  QLabel* Version() const;
  // The line below the notice that names the settings file ("Einstellungen: /home/…/Brixola.CFG").
  QLabel* SettingsFile() const { return settingsFile_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Every text shows whole at any font size: a label grows to its text, the labels below it
  // move down, the panel and the dialog grow around them, OK stays centred below the panel.
  void FitToTexts();

  std::unique_ptr<Ui::TInfoAnzeige> ui_;
  QLabel* settingsFile_ = nullptr;
};

}  // namespace brixola

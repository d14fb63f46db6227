// The info dialog: product name, version and the maker's notice; OK closes it.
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

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Every text shows whole at any font size: a label grows to its text, the labels below it
  // move down, the panel and the dialog grow around them, OK stays centred below the panel.
  void FitToTexts();

  std::unique_ptr<Ui::TInfoAnzeige> ui_;
};

}  // namespace brixola

// A group box with a caption and a column of rows of radio buttons, as the classic toolkit's
// radio group has it: rows are given as texts, spread over `columns` columns top to bottom,
// then left to right, and at most one row is selected. `itemIndex` -1 means no row.
#pragma once

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QRadioButton;

namespace brixola {

class RadioGroup : public QGroupBox {
  Q_OBJECT
  Q_PROPERTY(int columns READ columns WRITE setColumns)
  Q_PROPERTY(QStringList items READ items WRITE setItems)
  Q_PROPERTY(int itemIndex READ itemIndex WRITE setItemIndex NOTIFY itemIndexChanged)

 public:
  explicit RadioGroup(QWidget* parent = nullptr);

  int columns() const { return columns_; }
  // At least one column.
  void setColumns(int columns);

  QStringList items() const { return items_; }
  // Replaces the rows; the selection is cleared without a signal.
  void setItems(const QStringList& items);

  // The selected row, -1 for none.
  int itemIndex() const { return index_; }
  // An index below -1 counts as -1 (no row), one beyond the last row selects the last row.
  // Emits itemIndexChanged when the selection changes, and only then.
  void setItemIndex(int index);

  // The text of the selected row; empty when no row is selected.
  QString selectedText() const;

  // The button of a row, for tests and focus handling; null when out of range.
  QRadioButton* button(int row) const;

 signals:
  // The group's click event: raised on every change of the selection, whether the operator
  // clicked another row or code selected another row. Setting the selected row again raises
  // nothing.
  void itemIndexChanged(int index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  void arrange();
  void showSelection();
  void buttonToggled(int row, bool checked);

  int columns_ = 1;
  QStringList items_;
  QList<QRadioButton*> buttons_;
  int index_ = -1;
  bool updating_ = false;  // the buttons are being set from index_; their signals are ours
};

}  // namespace brixola

#include "radiogroup.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>

#include <algorithm>

namespace brixola {

// The group takes part in the tab order as one control: it is a tab stop whose focus goes to its
// rows, so that the form can place it in the tab order like any other control.
RadioGroup::RadioGroup(QWidget* parent) : QGroupBox(parent) {
  setFocusPolicy(Qt::TabFocus);
}

void RadioGroup::setColumns(int columns) {
  columns_ = std::max(1, columns);
  arrange();
}

void RadioGroup::setItems(const QStringList& items) {
  items_ = items;
  index_ = -1;
  rebuild();
}

void RadioGroup::setItemIndex(int index) {
  const int last = static_cast<int>(buttons_.size()) - 1;
  index = std::clamp(index, -1, last);  // last is -1 when there are no rows
  if (index == index_) return;
  index_ = index;
  showSelection();
  emit itemIndexChanged(index_);
}

QString RadioGroup::selectedText() const {
  return index_ < 0 ? QString() : items_.at(index_);
}

QRadioButton* RadioGroup::button(int row) const {
  return row >= 0 && row < buttons_.size() ? buttons_.at(row) : nullptr;
}

void RadioGroup::rebuild() {
  setFocusProxy(nullptr);
  qDeleteAll(buttons_);
  buttons_.clear();
  for (int row = 0; row < items_.size(); ++row) {
    auto* b = new QRadioButton(items_.at(row), this);
    connect(b, &QRadioButton::toggled, this,
            [this, row](bool checked) { buttonToggled(row, checked); });
    b->installEventFilter(this);
    buttons_.append(b);
    b->show();
  }
  setFocusProxy(buttons_.isEmpty() ? nullptr : buttons_.first());
  arrange();
}

// Rows run down the first column, then the second, and so on; every column gets the same
// number of rows (the last may have fewer), every cell the same size.
void RadioGroup::arrange() {
  if (buttons_.isEmpty()) return;
  QStyleOptionGroupBox opt;
  initStyleOption(&opt);
  const QRect area =
      style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxContents, this);
  constexpr int kIndent = 6;
  const int count = static_cast<int>(buttons_.size());
  const int perColumn = (count + columns_ - 1) / columns_;
  const int cellWidth = std::max(1, (area.width() - kIndent) / columns_);
  const int cellHeight = std::max(1, area.height() / perColumn);
  const int topMargin = (area.height() - cellHeight * perColumn) / 2;
  for (int row = 0; row < count; ++row) {
    buttons_.at(row)->setGeometry(area.left() + kIndent + (row / perColumn) * cellWidth,
                                  area.top() + topMargin + (row % perColumn) * cellHeight,
                                  cellWidth, cellHeight);
  }
}

// Brings the buttons in line with index_. Radio buttons cannot be unchecked while they are
// auto-exclusive, so clearing lifts that for the moment.
void RadioGroup::showSelection() {
  updating_ = true;
  if (index_ >= 0) {
    buttons_.at(index_)->setChecked(true);
  } else {
    for (QRadioButton* b : buttons_) {
      if (!b->isChecked()) continue;
      b->setAutoExclusive(false);
      b->setChecked(false);
      b->setAutoExclusive(true);
    }
  }
  updating_ = false;
}

// The operator picked a row (mouse, keyboard): the button is already checked, the group
// follows and raises its event.
void RadioGroup::buttonToggled(int row, bool checked) {
  if (updating_ || !checked) return;
  setItemIndex(row);
}

// The keyboard of the classic toolkit's radio group. Focus coming into the group by keyboard
// or code lands on the selected row (Qt would take the first row of the group). The arrow keys
// move through the rows in item order, wrapping at the ends, Right and Down to the next row,
// Left and Up to the previous, and select the row they land on (Qt would move by screen
// position and only show the focus on the first press).
bool RadioGroup::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn && index_ >= 0 && watched != buttons_.at(index_)) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::MouseFocusReason) {
      buttons_.at(index_)->setFocus(reason);
      return true;
    }
  }
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const qsizetype from = buttons_.indexOf(watched);
    int step = 0;
    if (key->key() == Qt::Key_Right || key->key() == Qt::Key_Down) step = 1;
    if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Up) step = -1;
    if (step != 0 && from >= 0 && key->modifiers() == Qt::NoModifier) {
      const int count = static_cast<int>(buttons_.size());
      setItemIndex((static_cast<int>(from) + step + count) % count);
      // The click handler may have moved the selection on; the focus follows the selection.
      if (index_ >= 0) buttons_.at(index_)->setFocus(Qt::OtherFocusReason);
      return true;
    }
  }
  return QGroupBox::eventFilter(watched, event);
}

void RadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  arrange();
}

void RadioGroup::changeEvent(QEvent* event) {
  QGroupBox::changeEvent(event);
  const QEvent::Type type = event->type();
  // A caption set or changed, another font or style: the rows move.
  if (type == QEvent::ContentsRectChange || type == QEvent::FontChange ||
      type == QEvent::StyleChange) {
    arrange();
  }
}

}  // namespace brixola

#include "growlayout.h"

#include <QWidget>
#include <QWidgetItem>
#include <algorithm>
#include <cmath>

GrowLayout::GrowLayout(QWidget* parent, QSize base) : QLayout(parent), base_(base) {
  setContentsMargins(0, 0, 0, 0);
}

GrowLayout::~GrowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void GrowLayout::Place(QWidget* widget, Share share) {
  addChildWidget(widget);
  entries_.append(Entry{new QWidgetItem(widget), widget->geometry(), share});
  invalidate();
}

void GrowLayout::addItem(QLayoutItem* item) {
  const QRect where = item->widget() != nullptr ? item->widget()->geometry() : item->geometry();
  entries_.append(Entry{item, where, Share{}});
}

QLayoutItem* GrowLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? entries_[index].item : nullptr;
}

QLayoutItem* GrowLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  return entries_.takeAt(index).item;
}

// Every widget whole at its place of the base size, with a margin right and below; the
// growing widgets then give up room, and the ones beside them move along.
QSize GrowLayout::minimumSize() const {
  int right = 0, bottom = 0;
  for (const Entry& e : entries_) {
    right = std::max(right, e.base.right() + 1);
    bottom = std::max(bottom, e.base.bottom() + 1);
  }
  return {std::min(right + 8, base_.width()), std::min(bottom + 8, base_.height())};
}

void GrowLayout::setGeometry(const QRect& given) {
  QLayout::setGeometry(given);
  // The form's positions count from the parent's corner, frame and title included (a group
  // box gives its layout only the room inside them).
  const QRect rect = parentWidget() != nullptr ? parentWidget()->rect() : given;
  const int extraW = rect.width() - base_.width();
  const int extraH = rect.height() - base_.height();
  for (const Entry& e : entries_) {
    const auto part = [](int extra, double share) {
      return static_cast<int>(std::lround(extra * share));
    };
    QRect r(e.base.x() + part(extraW, e.share.x), e.base.y() + part(extraH, e.share.y),
            e.base.width() + part(extraW, e.share.w), e.base.height() + part(extraH, e.share.h));
    if (QWidget* w = e.item->widget())
      w->setGeometry(r);
    else
      e.item->setGeometry(r);
  }
}

void ScaleFormGeometry(QWidget* root, double factor) {
  if (factor == 1.0) return;
  const auto scaled = [factor](int v) { return static_cast<int>(std::lround(v * factor)); };
  for (QWidget* child : root->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (child->isWindow()) continue;
    const bool managed = root->layout() != nullptr && root->layout()->indexOf(child) >= 0;
    if (!managed) {
      const QRect g = child->geometry();
      child->setGeometry(scaled(g.x()), scaled(g.y()), scaled(g.width()), scaled(g.height()));
    }
    // Into the form's own containers only; other widgets place their parts themselves.
    if (child->layout() == nullptr &&
        child->metaObject()->className() == QLatin1String("QGroupBox"))
      ScaleFormGeometry(child, factor);
  }
}

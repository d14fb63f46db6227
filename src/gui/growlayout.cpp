#include "growlayout.h"

#include <QAbstractScrollArea>
#include <QWidget>
#include <QWidgetItem>
#include <algorithm>
#include <cmath>

namespace brixola {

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

namespace {

// The least size a placed widget may take: what its own layout needs, else what the widget
// says it needs when it grows with the window, else its place in the form.
QSize LeastSize(QWidget* w, const QRect& base, bool growsW, bool growsH) {
  QSize least = base.size();
  QSize need = w->layout() != nullptr ? w->layout()->minimumSize() : w->minimumSizeHint();
  // A list or log scrolls: a line or two of it is enough in the smallest window.
  if (qobject_cast<QAbstractScrollArea*>(w) != nullptr) need = QSize(60, 40);
  if (growsW || w->layout() != nullptr) least.setWidth(std::min(base.width(), need.width()));
  if (growsH || w->layout() != nullptr) least.setHeight(std::min(base.height(), need.height()));
  return least;
}

}  // namespace

// The most room the layout can give up in one direction: every widget keeps at least its
// least size, stays inside, and widgets side by side in the form do not run into each other.
int GrowLayout::Shrinkable(bool horizontal) const {
  const int baseSize = horizontal ? base_.width() : base_.height();
  const auto pos = [&](const Entry& e, int extra) {
    const double share = horizontal ? e.share.x : e.share.y;
    return (horizontal ? e.base.x() : e.base.y()) + static_cast<int>(std::lround(extra * share));
  };
  const auto len = [&](const Entry& e, int extra) {
    const double share = horizontal ? e.share.w : e.share.h;
    return (horizontal ? e.base.width() : e.base.height()) +
           static_cast<int>(std::lround(extra * share));
  };
  // A widget keeps a little room before the parent's far edge where the form gives it some:
  // a group box draws its frame there.
  const int edge = parentWidget() != nullptr ? parentWidget()->fontMetrics().height() / 2 : 0;
  QList<int> leastLen, endGap;
  for (const Entry& e : entries_) {
    const int end = horizontal ? e.base.x() + e.base.width() : e.base.y() + e.base.height();
    endGap.append(std::clamp(baseSize - end, 0, edge));
    QWidget* w = e.item->widget();
    const QSize least =
        w != nullptr ? LeastSize(w, e.base, e.share.w > 0, e.share.h > 0) : e.base.size();
    leastLen.append(horizontal ? least.width() : least.height());
  }
  int extra = 0;
  for (int next = -1; next > -baseSize; --next) {
    bool fits = true;
    for (qsizetype i = 0; i < entries_.size() && fits; ++i) {
      const Entry& a = entries_[i];
      QWidget* w = a.item->widget();
      if (w == nullptr || w->isHidden()) continue;
      if (len(a, next) < leastLen[i] || pos(a, next) < 0 ||
          pos(a, next) + len(a, next) > baseSize + next - endGap[i]) {
        fits = false;
        break;
      }
      for (const Entry& b : entries_) {
        const int aEnd = pos(a, 0) + len(a, 0), bStart = pos(b, 0);
        if (&a != &b && aEnd <= bStart && pos(a, next) + len(a, next) > pos(b, next)) {
          fits = false;
          break;
        }
      }
    }
    if (!fits) break;
    extra = next;
  }
  return -extra;
}

QSize GrowLayout::minimumSize() const {
  if (!minimum_.isValid())
    minimum_ = QSize(base_.width() - Shrinkable(true), base_.height() - Shrinkable(false));
  return minimum_;
}

void GrowLayout::invalidate() {
  minimum_ = QSize();
  QLayout::invalidate();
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

}  // namespace brixola

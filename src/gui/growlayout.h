// A layout for forms drawn at fixed positions: at the form's own size every widget stands
// where the form puts it; the room beyond that size goes to the widgets that should grow
// (lists, logs), and the widgets beside or below them move along. Below the form's size the
// same shares take room away, down to a minimum where every widget keeps what it needs and
// stays inside, and widgets beside each other do not overlap.
#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

class QWidget;

namespace brixola {

class GrowLayout : public QLayout {
 public:
  // Parts of the extra width (x, w) and height (y, h) a widget moves by and grows by.
  struct Share {
    double x = 0, y = 0, w = 0, h = 0;
  };

  // `base` is the size of `parent` at which the form's positions hold.
  GrowLayout(QWidget* parent, QSize base);
  ~GrowLayout() override;

  // Takes `widget` (a child of the parent) with its present geometry as its place at the base
  // size. Widgets not taken stay where they are.
  void Place(QWidget* widget, Share share);

  QSize sizeHint() const override { return base_; }
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;
  void invalidate() override;
  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override { return static_cast<int>(entries_.size()); }

 private:
  int Shrinkable(bool horizontal) const;

  struct Entry {
    QLayoutItem* item;
    QRect base;
    Share share;
  };
  QList<Entry> entries_;
  QSize base_;
  mutable QSize minimum_;  // invalid until computed
};

// Scales the geometry of every widget below `root` that no layout manages by `factor`: the
// form drawn for 96 dpi at a larger font.
void ScaleFormGeometry(QWidget* root, double factor);

}  // namespace brixola

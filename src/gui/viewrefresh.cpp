// The window's views, refreshed at the screen's pace.
#include "viewrefresh.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

#include "app/simulator.h"

namespace brixola {

// Turns the simulator's change signals into pending state and later shows it in the list widgets,
// the label and the open-tables callback. Each signal handler just records its change and calls
// Schedule(), which arms a single-shot timer unless it already runs. Apply() writes the gathered
// changes to the views and resets the record, so the next signal starts from nothing. The delegate
// set on both lists keeps laid-out text and sizes between repaints, so a refresh lays out little
// beyond the new lines.
ViewRefresh::ViewRefresh(Simulator& sim, Views views, QObject* parent)
    : QObject(parent), views_(std::move(views)) {
  views_.log->setItemDelegate(new LineDelegate(views_.log));
  views_.queue->setItemDelegate(new LineDelegate(views_.queue));
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &ViewRefresh::Apply);

  connect(&sim, &Simulator::logAppended, this, [this](const QString& line, int trimmedFront) {
    log_.removedFront += trimmedFront;
    log_.appended << line;
    Schedule();
  });
  connect(&sim, &Simulator::logCleared, this, [this] {
    log_.Clear();
    Schedule();
  });
  connect(&sim, &Simulator::queueAppended, this, [this](const QString& line) {
    queue_.appended << line;
    Schedule();
  });
  connect(&sim, &Simulator::queueFrontRemoved, this, [this] {
    ++queue_.removedFront;
    Schedule();
  });
  connect(&sim, &Simulator::queueCleared, this, [this] {
    queue_.Clear();
    Schedule();
  });
  connect(&sim, &Simulator::tablesChanged, this, [this] {
    tablesChanged_ = true;
    Schedule();
  });
  connect(&sim, &Simulator::pollCharChanged, this, [this](QChar c) {
    // Just the last character before a refresh is shown; earlier ones are overwritten here.
    pollChar_ = c;
    Schedule();
  });
}

void ViewRefresh::Schedule() {
  // A running timer is left alone: restarting it on each change would keep pushing the refresh
  // back while changes stream in.
  if (timer_.isActive()) return;
  qint64 wait = kGatherMs;
  // 30 ms after the last refresh this waits max(16, 70) = 70 ms; after 95 ms or after a long pause
  // it waits 16, since the difference is then smaller or negative.
  if (sinceApply_.isValid()) wait = std::max(wait, kIntervalMs - sinceApply_.elapsed());
  timer_.start(static_cast<int>(wait));
}

void ViewRefresh::Apply() {
  // Apply() may also be called directly; a shot still waiting would then fire for nothing.
  timer_.stop();
  sinceApply_.start();
  if (log_.ApplyTo(views_.log)) {
    views_.log->setCurrentRow(views_.log->count() - 1);  // the newest line, selected and in view
    views_.log->scrollToBottom();
  }
  // Reset after ApplyTo(), or the same lines would be added again at the next refresh.
  log_ = {};
  if (queue_.ApplyTo(views_.queue)) {
    views_.queue->setCurrentRow(views_.queue->count() - 1);
    views_.queue->scrollToBottom();
  }
  queue_ = {};
  if (tablesChanged_) {
    // Cleared before the callback, so a change signalled while it runs is kept for another
    // refresh.
    tablesChanged_ = false;
    views_.showOpenTables();
  }
  if (pollChar_) {
    views_.pollIndicator->setText(QString(*pollChar_));
    pollChar_.reset();
  }
}

// Whatever was noted earlier is void after a clear. The count must go back to 0 too, or it would
// take away lines that arrive afterwards.
void ViewRefresh::PendingLines::Clear() {
  cleared = true;
  removedFront = 0;
  appended.clear();
}

// Removals use up the shown lines first, then the new ones. With 3 lines shown, removedFront 5 and
// 4 appended, all 3 shown lines go, the first 2 new ones are dropped and the last 2 are added.
bool ViewRefresh::PendingLines::ApplyTo(QListWidget* list) {
  if (cleared) list->clear();
  const int fromShown = std::min(removedFront, list->count());
  // takeItem() hands the item over to the caller, hence the delete; the rest move up, so the index
  // stays 0.
  for (int i = 0; i < fromShown; ++i) delete list->takeItem(0);
  // New lines that left again before they were shown are never added.
  const int fromNew = std::min<int>(removedFront - fromShown, static_cast<int>(appended.size()));
  appended.remove(0, fromNew);
  list->addItems(appended);
  return !appended.isEmpty();
}

void LineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QWidget* widget = opt.widget;
  const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  const QString text = opt.text;
  opt.text.clear();  // background, selection and focus frame as the style draws them
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

  // The text where the style puts a line without icon or check box: the whole item inside the
  // text margins, vertically centred, elided.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  const QRect r = opt.rect.adjusted(margin, 0, -margin, 0);
  // The width is part of the key because the elided text depends on it.
  const QString key =
      QString::number(r.width()) + QLatin1Char('|') + FontKey(opt.font) + QLatin1Char('|') + text;
  auto it = laidOut_.constFind(key);
  if (it == laidOut_.constEnd()) {
    // Emptied before the insert, so the new iterator stays valid and the cache holds at most
    // kMaxKept entries.
    if (laidOut_.size() >= kMaxKept) laidOut_.clear();
    QStaticText laid(opt.fontMetrics.elidedText(text, opt.textElideMode, r.width()));
    // The default format guesses, and a line that looks like markup would be drawn as rich text.
    laid.setTextFormat(Qt::PlainText);
    laid.prepare(painter->transform(), opt.font);
    it = laidOut_.insert(key, laid);
  }
  const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                     : (opt.state & QStyle::State_Active) ? QPalette::Active
                                                                          : QPalette::Inactive;
  const bool selected = (opt.state & QStyle::State_Selected) != 0;
  painter->save();
  painter->setFont(opt.font);
  painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
  const qreal top = r.top() + (r.height() - opt.fontMetrics.height()) / 2.0;
  // drawStaticText() takes the top left corner, not the baseline, which is why `top` needs no
  // ascent.
  painter->drawStaticText(QPointF(r.left(), top), *it);
  painter->restore();
}

QSize LineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The lines are plain text in the list's font (as paint() takes them).
  const QString key = FontKey(option.font) + QLatin1Char('|') + index.data().toString();
  auto it = sizes_.constFind(key);
  if (it == sizes_.constEnd()) {
    if (sizes_.size() >= kMaxKept) sizes_.clear();
    it = sizes_.insert(key, QStyledItemDelegate::sizeHint(option, index));
  }
  return *it;
}

bool LineDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                             const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip)
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  // A line wider than the list's visible width is whole in the tooltip (the scroll bar shows
  // the rest too, a piece at a time).
  const QRect visible = view->viewport()->rect();
  const int width = sizeHint(option, index).width();
  // With a viewport 200 pixels wide and scrolled by 30, the item starts at -30 and gets the
  // tooltip even if its end is visible.
  if (option.rect.left() < visible.left() || option.rect.left() + width > visible.right()) {
    QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view);
  } else {
    QToolTip::hideText();
  }
  return true;
}

const QString& LineDelegate::FontKey(const QFont& font) const {
  // The empty check covers the first call, when the default lastFont_ may equal `font`. The
  // returned reference changes with the next different font, so callers copy it into their key at
  // once.
  if (lastFontKey_.isEmpty() || font != lastFont_) {
    lastFont_ = font;
    lastFontKey_ = font.key();
  }
  return lastFontKey_;
}

}  // namespace brixola

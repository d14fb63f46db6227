// The window's views follow the core at the screen's pace. Under a busy register the core
// changes many times a millisecond (every poll moves the poll indicator, every job writes log
// lines), and a view that follows each change one by one repaints far more often than anyone
// can see. The simulator's signals only note what changed; a timer shows it all at once: a
// change after a quiet spell kGatherMs later (with whatever came with it), and while changes
// keep coming at most one refresh every kIntervalMs (a line a second or sixty look the same
// at ten refreshes a second, and each refresh repaints the whole visible log). What the views
// show once the timer has run is the same as if they had followed every change: the log's
// last (at most 51) lines with the newest selected, the send queue with the newest line
// selected, the open tables, the poll indicator.
#pragma once

#include <QChar>
#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QObject>
#include <QStaticText>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTimer>
#include <functional>
#include <optional>

class QLabel;
class QListWidget;

namespace brixola {
class Simulator;

class ViewRefresh : public QObject {
  Q_OBJECT

 public:
  static constexpr int kGatherMs = 16;
  static constexpr int kIntervalMs = 100;

  struct Views {
    QListWidget* log = nullptr;
    QListWidget* queue = nullptr;
    QLabel* pollIndicator = nullptr;
    std::function<void()> showOpenTables;  // rebuilds the open-tables list from the core
  };

  ViewRefresh(Simulator& sim, Views views, QObject* parent = nullptr);

  // True while changes wait for the timer.
  bool Pending() const { return timer_.isActive(); }
  // Shows every waiting change now.
  void Apply();

 private:
  // Changes to a list of lines that the view has not shown yet. Lines leave at the front and
  // arrive at the back, so any sequence of them adds up to a number of lines gone from the
  // front of (shown lines, then new lines) and the new lines.
  struct PendingLines {
    bool cleared = false;
    int removedFront = 0;
    QStringList appended;

    void Clear();
    bool Empty() const { return !cleared && removedFront == 0 && appended.isEmpty(); }
    // Applies the changes to `list`; true when lines were appended.
    bool ApplyTo(QListWidget* list);
  };

  void Schedule();

  Views views_;
  QTimer timer_;
  QElapsedTimer sinceApply_;  // invalid until the first refresh
  PendingLines log_, queue_;
  bool tablesChanged_ = false;
  std::optional<QChar> pollChar_;
};

// Paints and measures a list's lines as the standard delegate does, with each line's text
// laid out and measured once and kept: the log repaints all its visible lines, and its view
// measures all of its lines, whenever a line arrives, and laying out text is most of the cost
// of a line.
class LineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The whole line as the tooltip where it is wider than the list shows.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  static constexpr qsizetype kMaxKept = 512;
  // The key of `font` (QFont::key() builds a string each call; the lines share one font).
  const QString& FontKey(const QFont& font) const;

  mutable QHash<QString, QStaticText> laidOut_;  // key: width, font and text
  mutable QHash<QString, QSize> sizes_;          // key: font and text
  mutable QFont lastFont_;
  mutable QString lastFontKey_;
};

}  // namespace brixola

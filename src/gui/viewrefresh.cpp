// The window's views, refreshed at the screen's pace.
#include "viewrefresh.h"

#include <QLabel>
#include <QListWidget>
#include <algorithm>

#include "simulator.h"

ViewRefresh::ViewRefresh(Simulator& sim, Views views, QObject* parent)
    : QObject(parent), views_(std::move(views)) {
  timer_.setSingleShot(true);
  timer_.setInterval(kRefreshMs);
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
    pollChar_ = c;
    Schedule();
  });
}

void ViewRefresh::Schedule() {
  if (!timer_.isActive()) timer_.start();
}

void ViewRefresh::Apply() {
  timer_.stop();
  if (log_.ApplyTo(views_.log)) {
    views_.log->setCurrentRow(views_.log->count() - 1);  // the newest line, selected and in view
    views_.log->scrollToBottom();
  }
  log_ = {};
  if (queue_.ApplyTo(views_.queue)) {
    views_.queue->setCurrentRow(views_.queue->count() - 1);
    views_.queue->scrollToBottom();
  }
  queue_ = {};
  if (tablesChanged_) {
    tablesChanged_ = false;
    views_.showOpenTables();
  }
  if (pollChar_) {
    views_.pollIndicator->setText(QString(*pollChar_));
    pollChar_.reset();
  }
}

void ViewRefresh::PendingLines::Clear() {
  cleared = true;
  removedFront = 0;
  appended.clear();
}

bool ViewRefresh::PendingLines::ApplyTo(QListWidget* list) {
  if (cleared) list->clear();
  const int fromShown = std::min(removedFront, list->count());
  for (int i = 0; i < fromShown; ++i) delete list->takeItem(0);
  // New lines that left again before they were shown are never added.
  const int fromNew = std::min<int>(removedFront - fromShown, static_cast<int>(appended.size()));
  appended.remove(0, fromNew);
  list->addItems(appended);
  return !appended.isEmpty();
}

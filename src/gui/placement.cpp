#include "placement.h"

#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QShortcut>
#include <QWidget>
#include <algorithm>

namespace brixola {

void PlaceBeside(QWidget* window, const QWidget* anchor) {
  QScreen* screen =
      anchor->screen() != nullptr ? anchor->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect room = screen->availableGeometry();
  const QRect outer = anchor->frameGeometry();
  const QRect inner = anchor->geometry();
  // The window manager's frame: the title bar above, the borders around.
  const QMargins frame(
      std::max(0, inner.left() - outer.left()), std::max(0, inner.top() - outer.top()),
      std::max(0, outer.right() - inner.right()), std::max(0, outer.bottom() - inner.bottom()));
  const QSize most(room.width() - frame.left() - frame.right(),
                   room.height() - frame.top() - frame.bottom());
  window->resize(window->size().boundedTo(most).expandedTo(window->minimumSize()));
  const QSize whole = window->size().grownBy(frame);

  const int top =
      std::clamp(outer.top(), room.top(), std::max(room.top(), room.bottom() + 1 - whole.height()));
  QPoint at;
  if (outer.right() + 1 + whole.width() <= room.right() + 1) {
    at = QPoint(outer.right() + 1, top);  // to the right
  } else if (outer.left() - whole.width() >= room.left()) {
    at = QPoint(outer.left() - whole.width(), top);  // to the left
  } else {
    // Over it, a little down and in, so that the main window's title stays in sight.
    const int step = std::max(frame.top(), 24);
    at = QPoint(outer.left() + step, outer.top() + step);
  }
  at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - whole.width())));
  at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - whole.height())));
  window->move(at);  // a window's position is that of its frame
}

void SetUpToolWindow(QWidget* window, const QWidget* anchor) {
  PlaceBeside(window, anchor);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
  escape->setObjectName(QStringLiteral("CloseOnEscape"));
  escape->setContext(Qt::WindowShortcut);
  QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
}

}  // namespace brixola

// The window "Bestellmengen".
#include "quantitieswindow.h"

#include <QHeaderView>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

namespace brixola {

void QuantitiesModel::SetCells(std::vector<Ledger::QuantityCell> cells) {
  const bool sameKeys =
      cells.size() == cells_.size() &&
      std::equal(cells.begin(), cells.end(), cells_.begin(), [](const auto& a, const auto& b) {
        return a.waiter == b.waiter && a.article == b.article;
      });
  if (!sameKeys) {
    beginResetModel();
    cells_ = std::move(cells);
    endResetModel();
    return;
  }
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].quantity == cells_[i].quantity) continue;
    cells_[i].quantity = cells[i].quantity;
    const QModelIndex at = index(static_cast<int>(i), 2);
    emit dataChanged(at, at);
  }
}

int QuantitiesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(cells_.size());
}

int QuantitiesModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 3;
}

QVariant QuantitiesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(cells_.size())) return {};
  const Ledger::QuantityCell& c = cells_[static_cast<std::size_t>(index.row())];
  if (role == Qt::DisplayRole) {
    // Numbers, so that the columns sort by value.
    switch (index.column()) {
      case 0:
        return c.waiter;
      case 1:
        return c.article;
      case 2:
        return c.quantity;
      default:
        return {};
    }
  }
  if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant QuantitiesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case 0:
      return QStringLiteral("Kellner");
    case 1:
      return QStringLiteral("Artikel");
    case 2:
      return QStringLiteral("Menge");
    default:
      return {};
  }
}

QuantitiesWindow::QuantitiesWindow(const Ledger& ledger, QWidget* parent)
    : QWidget(parent, Qt::Window), ledger_(ledger) {
  setWindowTitle(QStringLiteral("Bestellmengen"));
  setObjectName(QStringLiteral("Bestellmengen"));
  model_ = new QuantitiesModel(this);
  proxy_ = new QSortFilterProxyModel(this);
  proxy_->setSourceModel(model_);
  proxy_->setSortRole(Qt::DisplayRole);
  view_ = new QTableView(this);
  view_->setModel(proxy_);
  view_->setSortingEnabled(true);
  view_->sortByColumn(0, Qt::AscendingOrder);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->verticalHeader()->hide();
  view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  summary_ = new QLabel(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view_);
  layout->addWidget(summary_);
  // About three columns of five digits and a dozen rows, in the window's font.
  const QFontMetrics fm = fontMetrics();
  resize(fm.horizontalAdvance(QStringLiteral("Kellner  Artikel  Menge ")) * 2, fm.height() * 20);
  timer_.setInterval(kRefreshMs);
  connect(&timer_, &QTimer::timeout, this, &QuantitiesWindow::Refresh);
}

void QuantitiesWindow::Refresh() {
  const uint64_t now = ledger_.QuantitiesGeneration();
  if (shownOnce_ && now == shownGeneration_) return;
  shownOnce_ = true;
  shownGeneration_ = now;
  model_->SetCells(ledger_.Quantities());
  const int rows = model_->rowCount();
  summary_->setText(rows == 1 ? QStringLiteral("1 Eintrag")
                              : QStringLiteral("%1 Einträge").arg(rows));
}

void QuantitiesWindow::showEvent(QShowEvent* event) {
  Refresh();
  timer_.start();
  QWidget::showEvent(event);
}

void QuantitiesWindow::hideEvent(QHideEvent* event) {
  timer_.stop();
  QWidget::hideEvent(event);
}

}  // namespace brixola

// "Bestellmengen": a non-modal window with the ordered quantities (BestellMengen) of every
// waiter and article that holds one, following every change of the ledger, sortable by each
// column.
#pragma once

#include <QAbstractTableModel>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "ledger/ledger.h"

class QLabel;
class QSortFilterProxyModel;
class QTableView;

namespace brixola {

// The non-zero cells of BestellMengen as a table: Kellner, Artikel, Menge.
class QuantitiesModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit QuantitiesModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  // Shows `cells`: the rows whose cells stay report only their changed quantity, so the
  // sorting and the selection stay; any other change rebuilds the table.
  void SetCells(std::vector<Ledger::QuantityCell> cells);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<Ledger::QuantityCell> cells_;
};

class QuantitiesWindow : public QWidget {
  Q_OBJECT

 public:
  // How often the window looks for a change of the ledger while it is shown.
  static constexpr int kRefreshMs = 100;

  QuantitiesWindow(const Ledger& ledger, QWidget* parent = nullptr);

  QTableView* View() const { return view_; }
  QuantitiesModel* Model() const { return model_; }
  // Shows the ledger as it is now (the timer does this while the window is shown).
  void Refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  const Ledger& ledger_;
  QuantitiesModel* model_;
  QSortFilterProxyModel* proxy_;
  QTableView* view_;
  QLabel* summary_;
  QTimer timer_;
  uint64_t shownGeneration_ = 0;
  bool shownOnce_ = false;
};

}  // namespace brixola

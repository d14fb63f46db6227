// The "Schnittstellenmonitor": a non-modal window with every frame on the wire, decoded, in
// columns time, direction, hex and meaning. It shows the monitor's store (repeated polls
// folded into one row), picks up new rows at the screen's pace so that a flooding register
// cannot stall the window, and saves what it holds as text or as JSON Lines.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>

#include "monitor/framestore.h"

class QCheckBox;
class QPushButton;
class QTableView;

namespace brixola {

// The rows of a FrameStore that pass the filters, as a table model. Sync takes in what the
// store gained and lost since the last call; between calls the model shows what it had.
class MonitorModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { ColTime, ColDir, ColHex, ColText, ColumnCount };

  explicit MonitorModel(const brixola::monitor::FrameStore& store, QObject* parent = nullptr);

  void Sync();
  void SetHidePolls(bool on);
  void SetOnlyErrors(bool on);

  // The store's row shown at `row`; nullptr when the store has dropped it meanwhile.
  const brixola::monitor::FrameStore::Row* RowAt(int row) const;
  // The columns of `row` as text, separated by tabs (copy and the text save).
  QString RowText(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  bool Accepts(const brixola::monitor::FrameStore::Row& row) const;
  QString Cell(const brixola::monitor::FrameStore::Row& row, int column) const;
  void Refilter();

  const brixola::monitor::FrameStore& store_;
  std::deque<uint64_t> ids_;  // the store's row ids shown, in order
  uint64_t scannedEnd_ = 0;   // store rows below this id have been looked at
  bool hidePolls_ = false;
  bool onlyErrors_ = false;
};

class MonitorWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRefreshMs = 50;

  // `store` outlives the window; `flush` (may be empty) runs before each refresh so that
  // stray bytes and stale partial frames show.
  MonitorWindow(brixola::monitor::FrameStore& store, std::function<void()> flush,
                QWidget* parent = nullptr);

  MonitorModel& Model() { return model_; }
  QTableView* View() const { return view_; }
  QCheckBox* HidePollsBox() const { return hidePolls_; }
  QCheckBox* OnlyErrorsBox() const { return onlyErrors_; }
  QPushButton* PauseButton() const { return pause_; }

  // One refresh: what the store gained shows (unless paused), the view follows the end.
  void Refresh();
  void Clear();
  void CopySelection();
  // The rows as shown, one line each, tab-separated columns.
  bool SaveText(const QString& path) const;
  // Every frame the store holds, unfolded, as JSON Lines.
  bool SaveJsonLines(const QString& path) const;

  enum class SaveFormat { JsonLines, Text };
  // `path` with the format's extension (".jsonl", ".txt") where its name has none.
  static QString WithExtension(const QString& path, SaveFormat format);
  // Asks for a file name and the format, and saves.
  void SaveAs();

 protected:
  // The refresh timer runs only while the window is shown.
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  brixola::monitor::FrameStore& store_;
  std::function<void()> flush_;
  MonitorModel model_;
  QTableView* view_;
  QCheckBox* hidePolls_;
  QCheckBox* onlyErrors_;
  QPushButton* pause_;
  QTimer refresh_;
};

}  // namespace brixola

// The "Schnittstellenmonitor": a non-modal window with every frame on the wire, decoded, in
// columns time, time since the previous row, direction, hex, the bytes as text and meaning.
// It shows the monitor's store (repeated polls folded into one row), picks up new rows at the
// screen's pace so that a flooding register cannot stall the window, finds text or bytes in
// the rows, and saves what it holds as text or as JSON Lines.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <string>

#include "monitor/framestore.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace brixola {

// The rows of a FrameStore that pass the filters, as a table model. Sync takes in what the
// store gained and lost since the last call; between calls the model shows what it had.
class MonitorModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { ColTime, ColDelta, ColDir, ColHex, ColBytes, ColText, ColumnCount };

  explicit MonitorModel(const brixola::monitor::FrameStore& store, QObject* parent = nullptr);

  void Sync();
  void SetHidePolls(bool on);
  void SetOnlyErrors(bool on);

  // The store's row shown at `row`; nullptr when the store has dropped it meanwhile.
  const brixola::monitor::FrameStore::Row* RowAt(int row) const;
  // The columns of `row` as text, separated by tabs (copy and the text save).
  QString RowText(int row) const;
  // The row nearest after `from` (before it, backwards) whose meaning, direction, hex or text
  // holds `query` (case aside), or whose bytes hold the bytes `query` names in hex ("024B",
  // "02 4b"); the search goes round past the end. -1 when no row matches.
  int Find(const QString& query, int from, bool forward) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  bool Accepts(const brixola::monitor::FrameStore::Row& row) const;
  QString Cell(const brixola::monitor::FrameStore::Row& row, int column) const;
  // Milliseconds since the row shown before `row`; empty for the first row and after the port
  // opened again (the time counts from 0 anew).
  QString Delta(int row) const;
  bool Matches(int row, const QString& query, const std::string& bytes) const;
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
  QLineEdit* SearchField() const { return search_; }
  QLabel* SearchStatus() const { return searchStatus_; }

  // One refresh: what the store gained shows (unless paused), the view follows the end.
  void Refresh();
  void Clear();
  void CopySelection();
  // Selects the next (previous) row that matches the search field, from the current row on;
  // says "nicht gefunden" when none does.
  void FindNext(bool forward = true);
  // The rows as shown, one line each, tab-separated columns. False with the reason in `why`
  // (when given) when the file cannot be written; an old file is then untouched.
  bool SaveText(const QString& path, QString* why = nullptr) const;
  // Every frame the store holds, unfolded, as JSON Lines.
  bool SaveJsonLines(const QString& path, QString* why = nullptr) const;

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
  QLineEdit* search_;
  QLabel* searchStatus_;
  QTimer refresh_;
  // The view shows the newest rows as they come, until the reader scrolls away from the end.
  bool following_ = true;
};

}  // namespace brixola

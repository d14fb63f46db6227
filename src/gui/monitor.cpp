#include "monitor.h"

#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QClipboard>
#include <QColor>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "faults/faults.h"
#include "keyboard.h"
#include "monitor/jsonlines.h"

namespace brixola {

using brixola::monitor::Dir;
using brixola::monitor::FrameKind;
using brixola::monitor::FrameStore;

namespace {

QString DirText(Dir dir) {
  switch (dir) {
    case Dir::Rx:
      return QStringLiteral("← Kasse");
    case Dir::Tx:
      return QStringLiteral("→ Kasse");
    case Dir::Event:
      return QStringLiteral("Ereignis");
  }
  return {};
}

QColor DirColour(Dir dir) {
  switch (dir) {
    case Dir::Rx:
      return QColor(0, 0, 170);
    case Dir::Tx:
      return QColor(0, 115, 0);
    case Dir::Event:
      return QColor(110, 110, 110);
  }
  return {};
}

QString Millis(uint64_t t) {
  return QString::number(static_cast<double>(t) / 1000.0, 'f', 3);
}

}  // namespace

// ---- the model --------------------------------------------------------------------------------

MonitorModel::MonitorModel(const FrameStore& store, QObject* parent)
    : QAbstractTableModel(parent), store_(store), scannedEnd_(store.FirstRowId()) {}

bool MonitorModel::Accepts(const FrameStore::Row& row) const {
  const auto& f = store_.RowFrame(row);
  // A poll row and an unanswered poll both start with the register's ENQ.
  if (hidePolls_ && f.dir == Dir::Rx && f.kind == FrameKind::Enq) return false;
  if (onlyErrors_ && !f.error && f.fault.empty()) return false;
  return true;
}

void MonitorModel::Sync() {
  const uint64_t first = store_.FirstRowId();
  const uint64_t end = store_.EndRowId();

  // The last row seen may have grown (a poll run) or been replaced by a single frame.
  if (!ids_.empty() && ids_.back() + 1 == scannedEnd_ && ids_.back() >= first &&
      ids_.back() < end) {
    const int last = static_cast<int>(ids_.size()) - 1;
    emit dataChanged(index(last, 0), index(last, ColumnCount - 1));
  }

  // Rows the store dropped (the ring is full, or it was cleared), and rows it gained.
  const auto gone =
      static_cast<std::size_t>(std::lower_bound(ids_.begin(), ids_.end(), first) - ids_.begin());
  if (scannedEnd_ < first) scannedEnd_ = first;
  std::vector<uint64_t> added;
  for (uint64_t id = scannedEnd_; id < end; ++id)
    if (Accepts(store_.RowAt(id))) added.push_back(id);
  scannedEnd_ = end;

  // With the ring full, as many rows leave at the front as arrive at the end. Those are
  // shown as the same rows with new contents: removing rows at the front of a long table
  // costs the view time in proportion to its length, a repaint only what is visible.
  const std::size_t shifted = std::min(gone, added.size());
  if (gone > shifted) {
    beginRemoveRows({}, 0, static_cast<int>(gone - shifted - 1));
    ids_.erase(ids_.begin(), ids_.begin() + static_cast<std::ptrdiff_t>(gone - shifted));
    endRemoveRows();
  }
  if (shifted > 0) {
    ids_.erase(ids_.begin(), ids_.begin() + static_cast<std::ptrdiff_t>(shifted));
    ids_.insert(ids_.end(), added.begin(), added.begin() + static_cast<std::ptrdiff_t>(shifted));
    emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
  }
  if (added.size() > shifted) {
    const int at = static_cast<int>(ids_.size());
    beginInsertRows({}, at, at + static_cast<int>(added.size() - shifted) - 1);
    ids_.insert(ids_.end(), added.begin() + static_cast<std::ptrdiff_t>(shifted), added.end());
    endInsertRows();
  }
}

void MonitorModel::Refilter() {
  beginResetModel();
  ids_.clear();
  for (uint64_t id = store_.FirstRowId(); id < store_.EndRowId(); ++id)
    if (Accepts(store_.RowAt(id))) ids_.push_back(id);
  scannedEnd_ = store_.EndRowId();
  endResetModel();
}

void MonitorModel::SetHidePolls(bool on) {
  if (on == hidePolls_) return;
  hidePolls_ = on;
  Refilter();
}

void MonitorModel::SetOnlyErrors(bool on) {
  if (on == onlyErrors_) return;
  onlyErrors_ = on;
  Refilter();
}

const FrameStore::Row* MonitorModel::RowAt(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= ids_.size()) return nullptr;
  const uint64_t id = ids_[static_cast<std::size_t>(row)];
  if (id < store_.FirstRowId() || id >= store_.EndRowId()) return nullptr;
  return &store_.RowAt(id);
}

QString MonitorModel::Cell(const FrameStore::Row& row, int column) const {
  const auto& f = store_.RowFrame(row);
  switch (column) {
    case ColTime:
      return Millis(f.t);
    case ColDir:
      return DirText(f.dir);
    case ColHex:
      if (row.poll && row.polls > 0) return QStringLiteral("05 06");
      return QString::fromStdString(brixola::monitor::HexBytes(f.bytes));
    case ColText:
      if (row.poll && row.polls > 0) {
        QString text = QStringLiteral("ENQ → ACK");
        if (row.polls > 1) {
          text += QStringLiteral(" ×%1, zuletzt %2")
                      .arg(row.polls)
                      .arg(Millis(store_.RowLastFrame(row).t));
        }
        return text;
      }
      if (!f.fault.empty())
        return QString::fromStdString(f.text) +
               QStringLiteral(" [Störung: %1]")
                   .arg(QString::fromStdString(FaultTitleOfName(f.fault)));
      return QString::fromStdString(f.text);
    default:
      return {};
  }
}

QString MonitorModel::RowText(int row) const {
  const FrameStore::Row* r = RowAt(row);
  if (r == nullptr) return {};
  const QString wall =
      QDateTime::fromMSecsSinceEpoch(store_.RowFrame(*r).wallMs).toString("hh:mm:ss.zzz");
  return wall + QLatin1Char('\t') + Cell(*r, ColTime) + QLatin1Char('\t') + Cell(*r, ColDir) +
         QLatin1Char('\t') + Cell(*r, ColHex) + QLatin1Char('\t') + Cell(*r, ColText);
}

int MonitorModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

int MonitorModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant MonitorModel::data(const QModelIndex& index, int role) const {
  const FrameStore::Row* row = RowAt(index.row());
  if (row == nullptr) return {};
  const auto& f = store_.RowFrame(*row);
  switch (role) {
    case Qt::DisplayRole:
      return Cell(*row, index.column());
    case Qt::ForegroundRole:
      if (index.column() == ColDir) return QBrush(DirColour(f.dir));
      if (!f.finding.empty()) return QBrush(QColor(255, 255, 255));
      if (index.column() == ColText && (f.error || !f.fault.empty()))
        return QBrush(QColor(190, 0, 0));
      return {};
    case Qt::BackgroundRole:
      // A mistake of the register: white on dark red across the whole row.
      if (!f.finding.empty()) return QBrush(QColor(150, 0, 40));
      return {};
    case Qt::ToolTipRole:
      if (!f.finding.empty() && index.column() != ColTime)
        return QStringLiteral("Kassenfehler ") + QString::fromStdString(f.finding);
      if (index.column() == ColTime)
        return QDateTime::fromMSecsSinceEpoch(f.wallMs).toString("dd.MM.yyyy hh:mm:ss.zzz");
      return {};
    default:
      return {};
  }
}

QVariant MonitorModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case ColTime:
      return QStringLiteral("Zeit [ms]");
    case ColDir:
      return QStringLiteral("Richtung");
    case ColHex:
      return QStringLiteral("Hex");
    case ColText:
      return QStringLiteral("Bedeutung");
    default:
      return {};
  }
}

// ---- the window -------------------------------------------------------------------------------

MonitorWindow::MonitorWindow(FrameStore& store, std::function<void()> flush, QWidget* parent)
    : QWidget(parent, Qt::Window),
      store_(store),
      flush_(std::move(flush)),
      model_(store, this),
      view_(new QTableView(this)),
      hidePolls_(new QCheckBox(QStringLiteral("Abfragen ausblenden"), this)),
      onlyErrors_(new QCheckBox(QStringLiteral("Nur Fehler"), this)),
      pause_(new QPushButton(QStringLiteral("&Anhalten"), this)) {
  setWindowTitle(QStringLiteral("Schnittstellenmonitor"));
  setAttribute(Qt::WA_DeleteOnClose, false);

  auto* clear = new QPushButton(QStringLiteral("&Leeren"), this);
  auto* copy = new QPushButton(QStringLiteral("&Kopieren"), this);
  auto* save = new QPushButton(QStringLiteral("&Speichern..."), this);
  pause_->setCheckable(true);

  auto* bar = new QHBoxLayout;
  bar->addWidget(hidePolls_);
  bar->addWidget(onlyErrors_);
  bar->addStretch(1);
  bar->addWidget(pause_);
  bar->addWidget(clear);
  bar->addWidget(copy);
  bar->addWidget(save);

  view_->setModel(&model_);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setWordWrap(false);
  view_->verticalHeader()->hide();
  // One height for all rows and fixed column widths: no row is measured, however many.
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 4);
  const QFontMetrics fm = view_->fontMetrics();
  view_->setColumnWidth(MonitorModel::ColTime, fm.horizontalAdvance("0000000.000") + 12);
  view_->setColumnWidth(MonitorModel::ColDir, fm.horizontalAdvance("Ereignis__") + 12);
  view_->setColumnWidth(MonitorModel::ColHex,
                        fm.horizontalAdvance("00 00 00 00 00 00 00 00 00 00"));
  view_->horizontalHeader()->setStretchLastSection(true);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(view_, 1);
  resize(fm.horizontalAdvance(QLatin1Char('x')) * 120, fm.height() * 30);

  connect(hidePolls_, &QCheckBox::toggled, this, [this](bool on) { model_.SetHidePolls(on); });
  connect(onlyErrors_, &QCheckBox::toggled, this, [this](bool on) { model_.SetOnlyErrors(on); });
  connect(pause_, &QPushButton::toggled, this, [this](bool on) {
    if (!on) Refresh();
  });
  connect(clear, &QPushButton::clicked, this, &MonitorWindow::Clear);
  connect(copy, &QPushButton::clicked, this, &MonitorWindow::CopySelection);
  connect(save, &QPushButton::clicked, this, &MonitorWindow::SaveAs);

  PressOnReturn(this);
  refresh_.setInterval(kRefreshMs);
  connect(&refresh_, &QTimer::timeout, this, &MonitorWindow::Refresh);
  model_.Sync();
}

void MonitorWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh_.start();
  Refresh();
}

void MonitorWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  refresh_.stop();
}

void MonitorWindow::Refresh() {
  if (flush_) flush_();
  if (pause_->isChecked() || !isVisible()) return;
  QScrollBar* bar = view_->verticalScrollBar();
  const bool atEnd = bar->value() >= bar->maximum();
  model_.Sync();
  if (atEnd) view_->scrollToBottom();
}

void MonitorWindow::Clear() {
  store_.Clear();
  model_.Sync();
}

void MonitorWindow::CopySelection() {
  QModelIndexList rows = view_->selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end());
  QString text;
  for (const QModelIndex& i : rows) text += model_.RowText(i.row()) + QLatin1Char('\n');
  QApplication::clipboard()->setText(text);
}

bool MonitorWindow::SaveText(const QString& path) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  for (int row = 0; row < model_.rowCount(); ++row)
    file.write((model_.RowText(row) + QLatin1Char('\n')).toUtf8());
  return file.commit();
}

bool MonitorWindow::SaveJsonLines(const QString& path) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  std::string line;
  for (uint64_t seq = store_.FirstSeq(); seq < store_.EndSeq(); ++seq) {
    line = brixola::monitor::JsonLine(store_.FrameAt(seq));
    line += '\n';
    file.write(line.data(), static_cast<qint64>(line.size()));
  }
  return file.commit();
}

void MonitorWindow::SaveAs() {
  const QString json = QStringLiteral("JSON Lines (*.jsonl)");
  const QString text = QStringLiteral("Text (*.txt)");
  QString chosen;
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Speichern"), {},
                                                    json + QStringLiteral(";;") + text, &chosen);
  if (path.isEmpty()) return;
  if (chosen == text)
    SaveText(path);
  else
    SaveJsonLines(path);
}

}  // namespace brixola

/*
 * Keeps a filtered list of the store's row ids, renders each id as table cells, and lets the user
 * search, copy and save the result. While the window is shown, a timer calls Refresh, which runs
 * the flush callback, has the model's Sync compare its ids with the store's current id range, and
 * scrolls down if the view was at the end. The model holds ids rather than row data and looks each
 * one up on access, so a row dropped between two syncs gives empty cells. Copy, search and the
 * text save work on the listed rows; the JSON save reads the store's frames directly.
 */
#include "monitor.h"

#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QClipboard>
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/savefile.h"
#include "faults/faults.h"
#include "keyboard.h"
#include "monitor/jsonlines.h"

namespace brixola {

using brixola::monitor::Dir;
using brixola::monitor::FrameKind;
using brixola::monitor::FrameStore;

namespace {

// The search reads this text as well, so typing "Ereignis" finds the event rows.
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

// Turns microseconds into milliseconds with three decimals, so no digit is lost: 1234567 becomes
// "1234.567".
QString Millis(uint64_t t) {
  return QString::number(static_cast<double>(t) / 1000.0, 'f', 3);
}

}  // namespace

// ---- the model --------------------------------------------------------------------------------

MonitorModel::MonitorModel(const FrameStore& store, QObject* parent)
    : QAbstractTableModel(parent), store_(store), scannedEnd_(store.FirstRowId()) {}

// Judges a row by the frame RowFrame gives for it. The filters add up: with both on, a row must be
// no poll and must also carry an error or a fault.
bool MonitorModel::Accepts(const FrameStore::Row& row) const {
  const auto& f = store_.RowFrame(row);
  // A poll row and an unanswered poll both start with the register's ENQ.
  if (hidePolls_ && f.dir == Dir::Rx && f.kind == FrameKind::Enq) return false;
  // A frame that names a fault passes even when its error flag is not set.
  if (onlyErrors_ && !f.error && f.fault.empty()) return false;
  return true;
}

// Relies on ids_ being in ascending order and on scannedEnd_ lying one past the last id looked at.
// It repaints the last known row, counts the ids that left, collects the accepted new ones, and
// only then tells the view, in the order remove, reuse, append.
void MonitorModel::Sync() {
  const uint64_t first = store_.FirstRowId();
  const uint64_t end = store_.EndRowId();

  // The last row seen may have grown (a poll run) or been replaced by a single frame.
  if (!ids_.empty() && ids_.back() + 1 == scannedEnd_ && ids_.back() >= first &&
      ids_.back() < end) {
    // Reached only when the last row shown is also the last one scanned. If a filter rejected a
    // later row, the shown one was no longer at the store's end and needs no repaint.
    const int last = static_cast<int>(ids_.size()) - 1;
    emit dataChanged(index(last, 0), index(last, ColumnCount - 1));
  }

  // Rows the store dropped (the ring is full, or it was cleared), and rows it gained.
  const auto gone =
      static_cast<std::size_t>(std::lower_bound(ids_.begin(), ids_.end(), first) - ids_.begin());
  // When the store has moved past the scan mark, the ids between no longer exist and must not be
  // asked for. Scanned up to 100 with the store now starting at 150, the scan resumes at 150.
  if (scannedEnd_ < first) scannedEnd_ = first;
  // Collected before ids_ changes, because both the number of reused rows and the range given to
  // beginInsertRows depend on the final count.
  std::vector<uint64_t> added;
  for (uint64_t id = scannedEnd_; id < end; ++id)
    if (Accepts(store_.RowAt(id))) added.push_back(id);
  scannedEnd_ = end;

  // With the ring full, as many rows leave at the front as arrive at the end. Those are
  // shown as the same rows with new contents: removing rows at the front of a long table
  // costs the view time in proportion to its length, a repaint only what is visible.
  const std::size_t shifted = std::min(gone, added.size());
  // Only the surplus is really removed. With 30 rows gone and 20 added, 20 are reused and 10
  // removed; with 5 gone and 8 added, 5 are reused, none removed and 3 appended below.
  if (gone > shifted) {
    // The last row is inclusive, hence the - 1: ten rows to remove are rows 0 to 9. ids_ may
    // change only between the begin and end calls, or the view's row count disagrees with the
    // model's.
    beginRemoveRows({}, 0, static_cast<int>(gone - shifted - 1));
    ids_.erase(ids_.begin(), ids_.begin() + static_cast<std::ptrdiff_t>(gone - shifted));
    endRemoveRows();
  }
  if (shifted > 0) {
    // As many ids go in at the back as come out at the front, so the row count stays the same and
    // no begin/end pair is needed. Every row now stands for another id, which is why the whole
    // table is reported as changed.
    ids_.erase(ids_.begin(), ids_.begin() + static_cast<std::ptrdiff_t>(shifted));
    ids_.insert(ids_.end(), added.begin(), added.begin() + static_cast<std::ptrdiff_t>(shifted));
    emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
  }
  if (added.size() > shifted) {
    // The first new row number equals the present count: with 100 rows and 3 to append, rows 100
    // to 102 are announced.
    const int at = static_cast<int>(ids_.size());
    beginInsertRows({}, at, at + static_cast<int>(added.size() - shifted) - 1);
    ids_.insert(ids_.end(), added.begin() + static_cast<std::ptrdiff_t>(shifted), added.end());
    endInsertRows();
  }
}

// A filter change can touch any row, so the list is rebuilt under a model reset, which also drops
// the view's selection and current row.
void MonitorModel::Refilter() {
  beginResetModel();
  ids_.clear();
  for (uint64_t id = store_.FirstRowId(); id < store_.EndRowId(); ++id)
    if (Accepts(store_.RowAt(id))) ids_.push_back(id);
  // The rebuild has also taken in what the store gained since the last Sync. Without moving the
  // mark, the next Sync would append those rows a second time.
  scannedEnd_ = store_.EndRowId();
  endResetModel();
}

void MonitorModel::SetHidePolls(bool on) {
  // An unchanged setting returns early, which spares the full scan and keeps the selection.
  if (on == hidePolls_) return;
  hidePolls_ = on;
  Refilter();
}

void MonitorModel::SetOnlyErrors(bool on) {
  if (on == onlyErrors_) return;
  onlyErrors_ = on;
  Refilter();
}

// Checks the row number against the list first, then the id against the store. The methods here
// use the pointer at once and do not keep it, since the store may drop the row later.
const FrameStore::Row* MonitorModel::RowAt(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= ids_.size()) return nullptr;
  const uint64_t id = ids_[static_cast<std::size_t>(row)];
  if (id < store_.FirstRowId() || id >= store_.EndRowId()) return nullptr;
  return &store_.RowAt(id);
}

// Gives an empty text for ColDelta: that column needs the row above, which a store row alone does
// not reveal, so callers take it from Delta.
QString MonitorModel::Cell(const FrameStore::Row& row, int column) const {
  const auto& f = store_.RowFrame(row);
  switch (column) {
    case ColTime:
      return Millis(f.t);
    case ColDir:
      return DirText(f.dir);
    case ColHex:
      // A folded poll row stands for an exchange, not for one frame, so fixed texts for the ENQ
      // and ACK pair replace the frame's own bytes. With polls at 0 the row shows its frame like
      // any other.
      if (row.poll && row.polls > 0) return QStringLiteral("05 06");
      return QString::fromStdString(brixola::monitor::HexBytes(f.bytes));
    case ColBytes:
      if (row.poll && row.polls > 0) return QStringLiteral("<ENQ><ACK>");
      return QString::fromStdString(brixola::monitor::BytesAsText(f.bytes));
    case ColText:
      if (row.poll && row.polls > 0) {
        QString text = QStringLiteral("ENQ → ACK");
        // A single poll reads "ENQ → ACK". Twelve polls whose last frame came at 5000000 read "ENQ
        // → ACK ×12, zuletzt 5000.000".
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

// Measures from the last frame of the row above to the first of this one, so the length of a poll
// run does not count. A row above ending at 2000000 and this one starting at 2015250 give
// "15.250". The row above is the one shown, so with rows filtered out the gap spans them.
QString MonitorModel::Delta(int row) const {
  const FrameStore::Row* r = RowAt(row);
  const FrameStore::Row* before = RowAt(row - 1);
  if (r == nullptr || before == nullptr) return {};
  const uint64_t t = store_.RowFrame(*r).t, since = store_.RowLastFrame(*before).t;
  // The times are unsigned: 500 after 9000 would wrap round to a huge number instead of going
  // negative.
  return t >= since ? Millis(t - since) : QString();
}

// Puts the wall-clock time, which has no column in the table, before the six columns, so each line
// has seven tab-separated fields.
QString MonitorModel::RowText(int row) const {
  const FrameStore::Row* r = RowAt(row);
  if (r == nullptr) return {};
  const QString wall =
      QDateTime::fromMSecsSinceEpoch(store_.RowFrame(*r).wallMs).toString("hh:mm:ss.zzz");
  QString text = wall;
  for (int column = 0; column < ColumnCount; ++column) {
    text += QLatin1Char('\t');
    text += column == ColDelta ? Delta(row) : Cell(*r, column);
  }
  return text;
}

bool MonitorModel::Matches(int row, const QString& query, const std::string& bytes) const {
  const FrameStore::Row* r = RowAt(row);
  if (r == nullptr) return false;
  // The byte comparison comes first but does not decide alone: a query such as "05" may name a
  // byte or be part of a text, so on a miss the columns are still searched.
  if (!bytes.empty()) {
    // A folded poll row is compared as ENQ followed by ACK, so that a search for "05 06" finds
    // what its hex column shows.
    const std::string& wire =
        r->poll && r->polls > 0 ? std::string("\x05\x06") : store_.RowFrame(*r).bytes;
    if (wire.find(bytes) != std::string::npos) return true;
  }
  for (const int column : {ColText, ColBytes, ColHex, ColDir}) {
    if (Cell(*r, column).contains(query, Qt::CaseInsensitive)) return true;
  }
  return false;
}

int MonitorModel::Find(const QString& query, int from, bool forward) const {
  const int count = rowCount();
  if (query.isEmpty() || count == 0) return -1;
  // A query that reads as hex also finds those bytes, however they are spaced.
  const std::string bytes = brixola::monitor::ParseHexBytes(query.toStdString()).value_or("");
  // The limits -1 and count stand just outside the table: going forward from -1 tries row 0 first,
  // going backward from count tries the last row first.
  const int start = std::clamp(from, -1, count);
  for (int step = 1; step <= count; ++step) {
    // With 10 rows, forward from 8 tries 9, 0, 1 and so on, and 8 itself last, so a sole match is
    // found again. Backward from 0 gives -1 % 10, which is -1 in C++; adding count before the
    // second remainder turns it into 9.
    const int row = ((forward ? start + step : start - step) % count + count) % count;
    if (Matches(row, query, bytes)) return row;
  }
  return -1;
}

int MonitorModel::rowCount(const QModelIndex& parent) const {
  // The table is flat, so a valid parent, meaning a cell, has no rows beneath it.
  return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

int MonitorModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant MonitorModel::data(const QModelIndex& index, int role) const {
  // An invalid index has row -1, so it ends here too, as does a row the store has dropped since
  // the last Sync.
  const FrameStore::Row* row = RowAt(index.row());
  if (row == nullptr) return {};
  const auto& f = store_.RowFrame(*row);
  switch (role) {
    case Qt::DisplayRole:
      return index.column() == ColDelta ? Delta(index.row()) : Cell(*row, index.column());
    case Qt::ForegroundRole:
      // The order of these tests sets the priority: the direction keeps its colour even in a row
      // with a finding, elsewhere white on the dark red comes next, and the red of an error or
      // fault tints the meaning column only.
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
      // The finding takes the tooltip of every column but the time, which keeps the full date and
      // time. In such a row the full cell text is therefore not offered as a tooltip.
      if (!f.finding.empty() && index.column() != ColTime)
        return QStringLiteral("Kassenfehler ") + QString::fromStdString(f.finding);
      if (index.column() == ColTime)
        return QDateTime::fromMSecsSinceEpoch(f.wallMs).toString("dd.MM.yyyy hh:mm:ss.zzz");
      // A long telegram or block does not fit its column: the whole of it.
      if (index.column() == ColHex || index.column() == ColBytes || index.column() == ColText) {
        QString whole = Cell(*row, index.column());
        if (!whole.isEmpty()) return whole;
      }
      return {};
    default:
      return {};
  }
}

QVariant MonitorModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::ToolTipRole) {
    switch (section) {
      case ColTime:
        return QStringLiteral("Millisekunden seit dem Öffnen der Schnittstelle");
      case ColDelta:
        return QStringLiteral("Millisekunden seit der vorigen Zeile");
      case ColHex:
      case ColBytes:
        return QStringLiteral("Doppelklick: so breit wie der Inhalt");
      default:
        return {};
    }
  }
  if (role != Qt::DisplayRole) return {};
  switch (section) {
    case ColTime:
      return QStringLiteral("Zeit [ms]");
    case ColDelta:
      return QStringLiteral("Δt [ms]");
    case ColDir:
      return QStringLiteral("Richtung");
    case ColHex:
      return QStringLiteral("Hex");
    case ColBytes:
      return QStringLiteral("Text");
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
      pause_(new QPushButton(QStringLiteral("&Anhalten"), this)),
      search_(new QLineEdit(this)),
      searchStatus_(new QLabel(this)) {
  setWindowTitle(QStringLiteral("Schnittstellenmonitor"));
  // Closing only hides the window, so its filters, search text and column widths are still there
  // when it is shown again.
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

  // The search: Return or "Nächster" finds the next row, "Vorheriger" the one before.
  auto* searchLabel = new QLabel(QStringLiteral("S&uchen:"), this);
  // The label's mnemonic, Alt+U, moves the focus to its buddy, the search field.
  searchLabel->setBuddy(search_);
  search_->setClearButtonEnabled(true);
  search_->setPlaceholderText(QStringLiteral("Text oder Hex, z. B. Storno oder 02 4B"));
  search_->setToolTip(
      QStringLiteral("Findet Text in Bedeutung, Richtung, Hex und Text oder Bytes in Hex "
                     "(Eingabe: nächster, Umschalt+Eingabe: vorheriger Treffer)"));
  auto* next = new QPushButton(QStringLiteral("&Nächster"), this);
  auto* previous = new QPushButton(QStringLiteral("&Vorheriger"), this);
  searchStatus_->setStyleSheet(QStringLiteral("color: #b00000"));
  auto* find = new QHBoxLayout;
  find->addWidget(searchLabel);
  find->addWidget(search_, 1);
  find->addWidget(next);
  find->addWidget(previous);
  find->addWidget(searchStatus_);
  // "nicht gefunden" takes its room from the start: the field does not jump when it shows.
  searchStatus_->setMinimumWidth(
      searchStatus_->fontMetrics().horizontalAdvance(QStringLiteral("nicht gefunden")) + 4);

  view_->setModel(&model_);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setWordWrap(false);
  view_->verticalHeader()->hide();
  // One height for all rows and fixed column widths: no row is measured, however many.
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 4);
  const QFontMetrics fm = view_->fontMetrics();
  // The sample texts set the room: seven digits before the point hold times up to 9999999.999 ms,
  // about 2 hours 46 minutes, and the hex column below holds about ten bytes.
  view_->setColumnWidth(MonitorModel::ColTime, fm.horizontalAdvance("0000000.000") + 12);
  view_->setColumnWidth(MonitorModel::ColDelta, fm.horizontalAdvance("000000.000") + 12);
  view_->setColumnWidth(MonitorModel::ColDir, fm.horizontalAdvance("Ereignis__") + 12);
  view_->setColumnWidth(MonitorModel::ColHex,
                        fm.horizontalAdvance("00 00 00 00 00 00 00 00 00 00"));
  view_->setColumnWidth(MonitorModel::ColBytes, fm.horizontalAdvance("<STX>/00700042+0000") + 12);
  view_->horizontalHeader()->setStretchLastSection(true);
  // A double click on a column's title widens it to its content (the rows in view and around).
  connect(view_->horizontalHeader(), &QHeaderView::sectionDoubleClicked, this, [this](int column) {
    // The meaning is the last column and already stretches over the remaining width, so it is left
    // out.
    if (column != MonitorModel::ColText) view_->resizeColumnToContents(column);
  });
  // Scrolled to the end, the view follows the newest rows; scrolled away, it stays.
  connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this](int value) { following_ = value >= view_->verticalScrollBar()->maximum(); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addLayout(find);
  layout->addWidget(view_, 1);
  // Wide enough for the meaning beside the other columns; the screen bounds it where the
  // window opens.
  resize(fm.horizontalAdvance(QLatin1Char('x')) * 150, fm.height() * 30);

  connect(hidePolls_, &QCheckBox::toggled, this, [this](bool on) { model_.SetHidePolls(on); });
  connect(onlyErrors_, &QCheckBox::toggled, this, [this](bool on) { model_.SetOnlyErrors(on); });
  // Paused, the button says what it does next.
  connect(pause_, &QPushButton::toggled, this, [this](bool on) {
    pause_->setText(on ? QStringLiteral("&Fortsetzen") : QStringLiteral("&Anhalten"));
    // Shows at once what gathered during the pause. The button is already unchecked when toggled
    // arrives, so Refresh does not stop at its pause test.
    if (!on) Refresh();
  });
  connect(clear, &QPushButton::clicked, this, &MonitorWindow::Clear);
  connect(copy, &QPushButton::clicked, this, &MonitorWindow::CopySelection);
  connect(save, &QPushButton::clicked, this, &MonitorWindow::SaveAs);
  connect(next, &QPushButton::clicked, this, [this] { FindNext(true); });
  connect(previous, &QPushButton::clicked, this, [this] { FindNext(false); });
  // The old result no longer applies once the query is edited.
  connect(search_, &QLineEdit::textEdited, searchStatus_, &QLabel::clear);
  // Return is caught as a key event because QLineEdit's returnPressed signal does not say whether
  // Shift was held.
  search_->installEventFilter(this);
  auto* findNext = new QShortcut(QKeySequence::FindNext, this);
  connect(findNext, &QShortcut::activated, this, [this] { FindNext(true); });
  auto* findPrevious = new QShortcut(QKeySequence::FindPrevious, this);
  connect(findPrevious, &QShortcut::activated, this, [this] { FindNext(false); });
  auto* focusSearch = new QShortcut(QKeySequence::Find, this);
  connect(focusSearch, &QShortcut::activated, this, [this] {
    search_->setFocus(Qt::ShortcutFocusReason);
    search_->selectAll();
  });

  // Ctrl+C in the table copies the selected rows, as "Kopieren" does (the view alone would
  // copy the current cell).
  view_->installEventFilter(this);

  PressOnReturn(this);
  // At most about 20 refreshes a second, however fast frames arrive. The timer is started in
  // showEvent.
  refresh_.setInterval(kRefreshMs);
  connect(&refresh_, &QTimer::timeout, this, &MonitorWindow::Refresh);
  // The model's scan mark begins at the store's first row, so this call takes in everything
  // already held. Refresh could not do it here, as it skips the model while the window is hidden.
  model_.Sync();
}

bool MonitorWindow::eventFilter(QObject* watched, QEvent* event) {
  // Return in the search field finds the next row, Shift+Return the one before.
  if (watched == search_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Shift held gives false, which searches backward. Returning true below consumes the key, so
      // neither the field nor a button of the window acts on it as well.
      FindNext(!(key->modifiers() & Qt::ShiftModifier));
      return true;
    }
  }
  if (watched == view_ &&
      (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    // Qt offers a key as ShortcutOverride before it looks for shortcuts, and sends the real key
    // press only if that is accepted. Both events have to be handled for the copy to happen.
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();  // the key goes to the table, not to a shortcut of another widget
      return false;
    }
    CopySelection();
    // Stops the table's own copy, which would otherwise overwrite the clipboard with the current
    // cell.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void MonitorWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh_.start();
  // Brings in what the store gathered while the window was hidden, without waiting for the first
  // tick.
  Refresh();
}

void MonitorWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // The store can go on filling meanwhile; the model catches up on the next show.
  refresh_.stop();
}

void MonitorWindow::Refresh() {
  // Comes before Sync because the callback may add frames to the store, which then show in this
  // same refresh. It also runs when the window is paused or hidden.
  if (flush_) flush_();
  if (pause_->isChecked() || !isVisible()) return;
  // Remembered before Sync, because changes to the rows can move the scroll bar, whose handler
  // rewrites following_.
  const bool follow = following_;
  model_.Sync();
  if (follow) {
    view_->scrollToBottom();
    // Set explicitly, as the handler runs only when the bar's value really changes.
    following_ = true;
  }
}

void MonitorWindow::FindNext(bool forward) {
  const QString query = search_->text().trimmed();
  if (query.isEmpty()) return;
  // The search starts beside the current row. Without one it starts just outside the table, so
  // that the first row tried is row 0 going forward or the last row going backward.
  const int from = view_->currentIndex().isValid() ? view_->currentIndex().row()
                   : forward                       ? -1
                                                   : model_.rowCount();
  // Looks through the model's rows only, so a row hidden by a filter is not found.
  const int row = model_.Find(query, from, forward);
  if (row < 0) {
    searchStatus_->setText(QStringLiteral("nicht gefunden"));
    QApplication::beep();
    return;
  }
  searchStatus_->clear();
  // The found row alone, whatever keys are held (Shift+Return would extend the selection).
  view_->selectionModel()->setCurrentIndex(
      model_.index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view_->scrollTo(model_.index(row, 0), QAbstractItemView::PositionAtCenter);
  // Must follow scrollTo: if that lands at the very end, the scroll bar's handler has just
  // switched following on.
  following_ = false;  // the found row stays in view while new rows come
}

void MonitorWindow::Clear() {
  // Empties the store itself, not just the table, so the frames are gone for the JSON save too.
  // The direct Sync clears the table even while paused, when Refresh would not.
  store_.Clear();
  model_.Sync();
}

void MonitorWindow::CopySelection() {
  QModelIndexList rows = view_->selectionModel()->selectedRows();
  // The selection lists rows in no guaranteed order; sorting the indexes puts them in table order.
  // With nothing selected the clipboard receives an empty text.
  std::sort(rows.begin(), rows.end());
  QString text;
  for (const QModelIndex& i : rows) text += model_.RowText(i.row()) + QLatin1Char('\n');
  QApplication::clipboard()->setText(text);
}

// Written as editors save (app/savefile.h): a device or FIFO is refused, a link followed,
// an old file replaced only by a complete new one.
bool MonitorWindow::SaveText(const QString& path, QString* why) const {
  // Built from the model, so rows hidden by a filter are left out of the file, unlike in
  // SaveJsonLines.
  QByteArray content;
  for (int row = 0; row < model_.rowCount(); ++row)
    content += (model_.RowText(row) + QLatin1Char('\n')).toUtf8();
  std::string reason;
  if (SaveFile(QFile::encodeName(path).toStdString(),
               std::string_view(content.constData(), static_cast<std::size_t>(content.size())),
               reason)) {
    return true;
  }
  if (why != nullptr) *why = QString::fromStdString(reason);
  return false;
}

bool MonitorWindow::SaveJsonLines(const QString& path, QString* why) const {
  std::string content;
  // Walks the frames by sequence number rather than the rows by id, so filters, pause and the
  // folding of polls have no effect: each frame of a poll run gets its own line.
  for (uint64_t seq = store_.FirstSeq(); seq < store_.EndSeq(); ++seq) {
    content += brixola::monitor::JsonLine(store_.FrameAt(seq));
    content += '\n';
  }
  std::string reason;
  if (SaveFile(QFile::encodeName(path).toStdString(), content, reason)) return true;
  if (why != nullptr) *why = QString::fromStdString(reason);
  return false;
}

// As text, "log" and "log." both become "log.txt", while "log.csv" and an empty path come back
// unchanged. Any suffix counts, so "run.01" is left alone as well.
QString MonitorWindow::WithExtension(const QString& path, SaveFormat format) {
  if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
  const QString extension =
      format == SaveFormat::JsonLines ? QStringLiteral("jsonl") : QStringLiteral("txt");
  return path.endsWith(QLatin1Char('.')) ? path + extension : path + QLatin1Char('.') + extension;
}

void MonitorWindow::SaveAs() {
  const QString json = QStringLiteral("JSON Lines (*.jsonl)");
  const QString text = QStringLiteral("Text (*.txt)");
  QFileDialog dialog(this, QStringLiteral("Speichern"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({json, text});
  // A name without an extension gets the chosen filter's, before the dialog asks whether to
  // replace an existing file.
  dialog.setDefaultSuffix(QStringLiteral("jsonl"));
  // Capturing by reference works because the dialog runs and ends within this function. The first
  // filter, JSON Lines, is preselected, which matches the suffix set above.
  connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
    dialog.setDefaultSuffix(filter == text ? QStringLiteral("txt") : QStringLiteral("jsonl"));
  });
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // The chosen filter alone decides the format; an extension typed by the user does not change it.
  const SaveFormat format =
      dialog.selectedNameFilter() == text ? SaveFormat::Text : SaveFormat::JsonLines;
  // A platform's own dialog may leave the name as typed.
  const QString path = WithExtension(dialog.selectedFiles().first(), format);
  QString why;
  const bool saved = format == SaveFormat::Text ? SaveText(path, &why) : SaveJsonLines(path, &why);
  if (!saved) {
    // Both values go into one arg call, which fills the places in a single pass, so a "%2" within
    // the path is not taken for a placeholder.
    QMessageBox::warning(this, QStringLiteral("Speichern"),
                         QStringLiteral("%1 konnte nicht gespeichert werden: %2")
                             .arg(QDir::toNativeSeparators(path), why));
  }
}

}  // namespace brixola

// The conformance run's window.
#include "conformancewindow.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/conformancesession.h"
#include "app/savefile.h"

namespace brixola {

namespace {

// The length is passed explicitly because a string_view need not end in a NUL.
QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A row of the list: the step's German text (its stimulus and judgement as tooltip) and key.
QTreeWidgetItem* StepItem(QTreeWidget* list, const conformance::PlannedStep& s) {
  // Constructing the item with the list as parent appends it as the last top-level row and gives
  // the list ownership. Rows therefore stand in call order, which ShowStep and ShowEvidence rely
  // on when they use a row number as a step index.
  auto* item = new QTreeWidgetItem(list);
  item->setText(ConformanceWindow::ColDescription, Text(s.description));
  item->setText(ConformanceWindow::ColStep, Text(s.name));
  item->setToolTip(ConformanceWindow::ColDescription,
                   QStringLiteral("Anlass: ") + Text(s.stimulusText) +
                       QStringLiteral("\nUrteil: ") + Text(s.judgedBy));
  return item;
}

// Waiting leaves the switch and yields an invalid QColor, so it has no colour of its own. Without
// a default label, a compiler that checks enum switches can point out a verdict added later.
QColor VerdictColour(conformance::Verdict v) {
  switch (v) {
    case conformance::Verdict::Passed:
      return QColor(0x1b, 0x7f, 0x2a);
    case conformance::Verdict::Failed:
      return QColor(0xc0, 0x1c, 0x28);
    case conformance::Verdict::NotReached:
      return QColor(0x9a, 0x67, 0x00);
    case conformance::Verdict::Running:
      return QColor(0x1c, 0x5f, 0xc0);
    case conformance::Verdict::Waiting:
      break;
  }
  return {};
}

}  // namespace

// The child widgets belong to this window and go with it, while the session is only referenced and
// must outlive it. Qt::Window gives it a frame of its own even when it has a parent.
ConformanceWindow::ConformanceWindow(ConformanceSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window),
      session_(session),
      steps_(new QTreeWidget(this)),
      evidence_(new QPlainTextEdit(this)),
      start_(new QPushButton(QStringLiteral("&Starten"), this)),
      abort_(new QPushButton(QStringLiteral("A&bbrechen"), this)),
      save_(new QPushButton(QStringLiteral("Bericht s&peichern..."), this)),
      time_(new QSpinBox(this)),
      delay_(new QSpinBox(this)),
      status_(new QLabel(this)) {
  setWindowTitle(QStringLiteral("Kassenprüfung"));
  // Closing only hides the window: its rows and connections stay, so it keeps following a run and
  // can be shown again.
  setAttribute(Qt::WA_DeleteOnClose, false);

  // From one second to a whole day, starting at five minutes; StartRun converts the value to
  // milliseconds.
  time_->setRange(1, 86400);
  time_->setValue(300);
  time_->setSuffix(QStringLiteral(" s"));
  delay_->setRange(1, 60000);
  delay_->setValue(500);
  delay_->setSuffix(QStringLiteral(" ms"));
  auto* timeLabel = new QLabel(QStringLiteral("&Dauer:"), this);
  timeLabel->setBuddy(time_);
  auto* delayLabel = new QLabel(QStringLiteral("&Verzögerung:"), this);
  delayLabel->setBuddy(delay_);

  auto* bar = new QHBoxLayout;
  bar->addWidget(timeLabel);
  bar->addWidget(time_);
  bar->addWidget(delayLabel);
  bar->addWidget(delay_);
  bar->addStretch(1);
  bar->addWidget(start_);
  bar->addWidget(abort_);
  bar->addWidget(save_);

  // The header labels below must stand in the order of the Column enum, whose values index the
  // cells everywhere else.
  steps_->setColumnCount(ColumnCount);
  steps_->setHeaderLabels({QStringLiteral("Schritt"), QStringLiteral("Ergebnis"),
                           QStringLiteral("Zeit"), QStringLiteral("Schlüssel")});
  steps_->setRootIsDecorated(false);
  steps_->setUniformRowHeights(true);
  // ShowEvidence looks at the first selected row only, so no more than one may be selected.
  steps_->setSelectionMode(QAbstractItemView::SingleSelection);
  // By default the last section takes the spare width; here the description is to have it instead.
  steps_->header()->setStretchLastSection(false);
  steps_->header()->setSectionResizeMode(ColDescription, QHeaderView::Stretch);
  steps_->header()->setSectionResizeMode(ColResult, QHeaderView::ResizeToContents);
  steps_->header()->setSectionResizeMode(ColTime, QHeaderView::ResizeToContents);
  steps_->header()->setSectionResizeMode(ColStep, QHeaderView::ResizeToContents);
  evidence_->setReadOnly(true);
  evidence_->setLineWrapMode(QPlainTextEdit::NoWrap);
  evidence_->setPlaceholderText(QStringLiteral("Einen Schritt anklicken: seine Belege"));

  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(steps_);
  split->addWidget(evidence_);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(split, 1);
  layout->addWidget(status_);

  const QFontMetrics fm = fontMetrics();
  resize(fm.horizontalAdvance(QLatin1Char('x')) * 120, fm.height() * 32);

  abort_->setEnabled(false);
  save_->setEnabled(false);
  status_->setWordWrap(true);

  connect(start_, &QPushButton::clicked, this, &ConformanceWindow::StartRun);
  // Aborting only tells the session; the buttons change when its finished signal arrives.
  connect(abort_, &QPushButton::clicked, this,
          [this] { session_.Abort(QStringLiteral("in der Kassenprüfung abgebrochen")); });
  connect(save_, &QPushButton::clicked, this, &ConformanceWindow::SaveAs);
  connect(steps_, &QTreeWidget::itemSelectionChanged, this, &ConformanceWindow::ShowEvidence);
  connect(&session_, &ConformanceSession::started, this, &ConformanceWindow::Rebuild);
  connect(&session_, &ConformanceSession::stepChanged, this, &ConformanceWindow::ShowStep);
  connect(&session_, &ConformanceSession::finished, this, &ConformanceWindow::Finished);
  connect(&session_, &ConformanceSession::planChanged, this, &ConformanceWindow::ShowPlan);
  // The session may already hold a run when the window is created; its results are then shown
  // instead of the plan.
  if (session_.Current() != nullptr) {
    Rebuild();
  } else {
    ShowPlan();
  }
}

void ConformanceWindow::ShowPlan() {
  // Replacing the rows here would also break the match between row numbers and the run's results.
  if (session_.Current() != nullptr) return;  // a run's results stay until the next run
  steps_->clear();
  evidence_->clear();
  for (const conformance::PlannedStep& s : session_.PlannedSteps()) StepItem(steps_, s);
  status_->setText(QStringLiteral("Geplant für ") + Text(session_.PlannedProtocolTitle()) +
                   QStringLiteral(": die Prüfung versucht jede Pflicht der Kasse für den "
                                  "eingestellten Kassentyp, während die Kasse wie gewohnt "
                                  "arbeitet. „Starten“ beginnt sie."));
}

void ConformanceWindow::StartRun() {
  conformance::RunOptions options;
  // The cast comes before the multiplication, so the product is computed in 64 bits: 300 s become
  // 300000 ms.
  options.totalMs = static_cast<uint64_t>(time_->value()) * 1000;
  options.delayMs = static_cast<uint32_t>(delay_->value());
  session_.Start(options);
}

void ConformanceWindow::Rebuild() {
  steps_->clear();
  evidence_->clear();
  const conformance::Run* run = session_.Current();
  // Without a run the list stays empty and the buttons keep their state.
  if (run == nullptr) return;
  for (std::size_t i = 0; i < run->Results().size(); ++i) {
    // The row has to exist before ShowStep fills it, since ShowStep ignores an index beyond the
    // rows present.
    StepItem(steps_, *run->Results()[i].plannedStep);
    ShowStep(static_cast<int>(i));
  }
  // The state is asked for, not assumed, because the constructor also calls this for a run that
  // may be over.
  start_->setEnabled(!session_.Running());
  abort_->setEnabled(session_.Running());
  save_->setEnabled(!session_.Running());
  status_->setText(QStringLiteral("Prüfung läuft: ") +
                   QString::fromUtf8(conformance::ProtocolTitle(run->protocol()).data()));
}

// Fills the result and time cells of one row from the run's current result. An index without a row
// is ignored, so the list must have been rebuilt for this run first.
void ConformanceWindow::ShowStep(int index) {
  const conformance::Run* run = session_.Current();
  if (run == nullptr || index < 0 || index >= steps_->topLevelItemCount()) return;
  const conformance::StepResult& r = run->Results()[static_cast<std::size_t>(index)];
  QTreeWidgetItem* item = steps_->topLevelItem(index);
  item->setText(ColResult, QString::fromUtf8(conformance::VerdictText(r.verdict).data()));
  item->setForeground(ColResult, VerdictColour(r.verdict));
  // NotReached counts as done too and gets a time. A step that took 12.34 seconds shows "12.3 s";
  // a waiting or running one shows an empty cell.
  const bool done =
      r.verdict != conformance::Verdict::Waiting && r.verdict != conformance::Verdict::Running;
  item->setText(ColTime,
                done ? QString::number(r.Seconds(), 'f', 1) + QStringLiteral(" s") : QString());
  item->setToolTip(ColResult, QString::fromStdString(r.message));
  // The evidence pane otherwise refreshes only when the selection changes, so the selected step
  // would keep showing its old state.
  if (item->isSelected()) ShowEvidence();
}

void ConformanceWindow::ShowEvidence() {
  const conformance::Run* run = session_.Current();
  const QList<QTreeWidgetItem*> selected = steps_->selectedItems();
  // Planned rows can be selected before any run, but have no results yet; clearing the pane brings
  // back its placeholder.
  if (run == nullptr || selected.isEmpty()) {
    evidence_->clear();
    return;
  }
  const int index = steps_->indexOfTopLevelItem(selected.front());
  if (index < 0) return;
  const conformance::StepResult& r = run->Results()[static_cast<std::size_t>(index)];
  // The text is built anew each time: description, verdict with its message if there is one, then
  // one line per finding and per piece of evidence.
  QString text = QString::fromUtf8(r.plannedStep->description.data()) + QStringLiteral("\n") +
                 QString::fromUtf8(conformance::VerdictText(r.verdict).data());
  if (!r.message.empty()) text += QStringLiteral(": ") + QString::fromStdString(r.message);
  text += QLatin1Char('\n');
  for (const std::string& f : r.findings)
    text += QStringLiteral("Befund ") + QString::fromStdString(f) + QLatin1Char('\n');
  for (const std::string& e : r.evidence) text += QString::fromStdString(e) + QLatin1Char('\n');
  evidence_->setPlainText(text);
}

void ConformanceWindow::Finished(bool allPassed) {
  start_->setEnabled(true);
  abort_->setEnabled(false);
  save_->setEnabled(true);
  const conformance::Run* run = session_.Current();
  QString summary =
      run != nullptr ? QString::fromStdString(conformance::SummaryTable(*run)) : QString();
  // Keeps only the table's last line. Trimming comes first because a final line break would make
  // the last section empty: "a\nb\n" gives "b". Without a run the summary stays empty.
  summary = summary.trimmed().section(QLatin1Char('\n'), -1);
  status_->setText((allPassed ? QStringLiteral("Prüfung bestanden. ")
                              : QStringLiteral("Prüfung nicht bestanden. ")) +
                   summary);
}

// Written as editors save (app/savefile.h): a device or FIFO is refused, a link followed,
// an earlier report replaced only by a complete new one.
bool ConformanceWindow::SaveReport(const QString& path, QString* why) const {
  // An empty report means there is nothing to save, so the function returns before SaveFile is
  // called.
  const std::string xml = session_.ReportXml();
  if (xml.empty()) {
    if (why != nullptr) *why = QStringLiteral("kein Bericht vorhanden");
    return false;
  }
  std::string reason;
  // encodeName turns the path into the bytes the file system expects, so names with umlauts work.
  if (SaveFile(QFile::encodeName(path).toStdString(), xml, reason)) return true;
  if (why != nullptr) *why = QString::fromStdString(reason);
  return false;
}

void ConformanceWindow::SaveAs() {
  const QString path = QFileDialog::getSaveFileName(
      this, QStringLiteral("Bericht speichern"), QStringLiteral("kassenpruefung.xml"),
      QStringLiteral("JUnit-Bericht (*.xml);;Alle Dateien (*)"));
  // An empty path means the file dialog was cancelled; the status line then stays as it was, as it
  // does after a successful save.
  if (path.isEmpty()) return;
  QString why;
  if (!SaveReport(path, &why)) {
    status_->setText(QStringLiteral("Der Bericht kann nicht gespeichert werden: ") + path +
                     QStringLiteral(" - ") + why);
  }
}

}  // namespace brixola

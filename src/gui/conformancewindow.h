// The "Kassenprüfung": a non-modal window that lists the steps planned for the configured
// register type (their German text first, the English key of the report last), starts the
// conformance run, shows its steps as they go (wartet, läuft, bestanden, fehlgeschlagen, nicht
// erreicht), the evidence of the step clicked, and saves the report (JUnit XML).
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace brixola {

class ConformanceSession;

class ConformanceWindow : public QWidget {
  Q_OBJECT

 public:
  // ColDescription: the step in German; ColStep: its English key, as the report names it.
  enum Column { ColDescription, ColResult, ColTime, ColStep, ColumnCount };

  ConformanceWindow(ConformanceSession& session, QWidget* parent = nullptr);

  QTreeWidget* Steps() const { return steps_; }
  QPlainTextEdit* Evidence() const { return evidence_; }
  QPushButton* StartButton() const { return start_; }
  QPushButton* AbortButton() const { return abort_; }
  QPushButton* SaveButton() const { return save_; }
  QSpinBox* TimeBox() const { return time_; }
  QSpinBox* DelayBox() const { return delay_; }
  QLabel* StatusLabel() const { return status_; }

  // Starts a run with the time and delay shown.
  void StartRun();
  // Writes the report of the last run to `path`; false, with the reason in `why` when given,
  // when it cannot be written (an earlier report is then untouched).
  bool SaveReport(const QString& path, QString* why = nullptr) const;

 private:
  void ShowPlan();           // before the first run: the steps planned for the register type
  void Rebuild();            // the steps of the run that started
  void ShowStep(int index);  // one row follows its step
  void ShowEvidence();       // the selected step's evidence below the list
  void Finished(bool allPassed);
  void SaveAs();

  ConformanceSession& session_;
  QTreeWidget* steps_;
  QPlainTextEdit* evidence_;
  QPushButton* start_;
  QPushButton* abort_;
  QPushButton* save_;
  QSpinBox* time_;
  QSpinBox* delay_;
  QLabel* status_;
};

}  // namespace brixola

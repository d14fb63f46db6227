// The main window's status bar, in two lines: the device with its line settings
// ("/dev/ttyUSB0 9600 7O1"), the state of the port, the time of the register's last poll, the
// faults armed now and a button that sets the counters back to 0; below them the main
// counters (every counter in the tooltip, by its German title).
#pragma once

#include "findings/findingkind.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include "events/event.h"
#include "monitor/counters.h"

class QLabel;
class QPushButton;

namespace brixola {

class LinkStatusBar : public QWidget {
  Q_OBJECT

 public:
  using PortState = brixola::PortState;

  explicit LinkStatusBar(QWidget* parent = nullptr);

  void SetPort(const QString& deviceAndSettings, PortState state);
  void SetLastPoll(const QDateTime& when);
  // The counters, and the findings' counters in the tooltip (and their sum in the line when
  // there is any).
  void SetCounters(const brixola::monitor::Counters& counters,
                   const brixola::FindingCounts& findings = {});
  // The faults armed now ("NAK 2 Mal, Ausfall 27 s"); empty hides the field.
  void SetArmedFaults(const QString& text);

  QLabel* PortLabel() const { return port_; }
  QLabel* StateLabel() const { return state_; }
  QLabel* PollLabel() const { return poll_; }
  QLabel* CountersLabel() const { return counters_; }
  QLabel* FaultsLabel() const { return faults_; }
  QPushButton* ResetButton() const { return reset_; }

 signals:
  void resetCounters();

 private:
  QLabel* port_;
  QLabel* state_;
  QLabel* poll_;
  QLabel* counters_;
  QLabel* faults_;
  QPushButton* reset_;
};

}  // namespace brixola

// The main window: the booking entry "Bezug" with its send queue, the message log, the
// open-tables list and the menu. It owns the simulator (port, poll timer, core object),
// forwards its events to it and shows what the simulator's signals report.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "app/simulator.h"
#include "monitor/framestore.h"

namespace Ui {
class TMainScreen;
}
class QSpinBox;
class QStringListModel;

namespace brixola {
class TEinstellDialog;
class TInfoAnzeige;
class FaultMenu;
class MonitorWindow;
class ConformanceSession;
class ConformanceWindow;
class QuantitiesWindow;
class LinkStatusBar;
class ViewRefresh;

class TMainScreen : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainScreen(QWidget* parent = nullptr);
  ~TMainScreen() override;

  Simulator& Sim() { return sim_; }
  // The demo register plays on `device` (a pseudo-terminal that ends with the program);
  // `makeMistake` has it make one mistake on purpose
  // (the menu item "Demo-Kasse: einen Fehler machen" in Optionen).
  void SetDemo(const QString& device, std::function<void()> makeMistake);
  TInfoAnzeige& InfoAnzeige() { return *info_; }
  TEinstellDialog& EinstellDialog() { return *einst_; }
  // The log, the send queue, the open tables and the poll indicator follow the core at the
  // screen's pace.
  ViewRefresh& Views() { return *views_; }

  // Event handlers, named after their control and event.
  void FormShow();            // first show: settings, port, info texts (and, when the port
                              // does not open outside the demo, how to start the demo)
  void MPEndClick();          // "&Beenden": closes the window, which asks first
  void MPPrnClick();          // "&Druckereinstellung" (disabled, never enabled)
  void MEInfoClick();         // "&Info": the info dialog, modal
  void MOEinstClick();        // "&Einstellungen": settings dialog, applied on OK
  void ErrListDblClick();     // double click on the log: deletes every line
  void SendBtnClick();        // "an Kasse &Senden": one booking line into the queue
  void Button1Click();        // "Tisch löschen": frees the selected table
  void Button2Click();        // "Alle Tische löschen"
  void MOMonitorClick();      // "Schnittstellen&monitor": the wire monitor, non-modal
  void MOConformanceClick();  // "&Kassenprüfung": the conformance run, non-modal
  void MOMengenClick();       // "&Bestellmengen": the ordered quantities, non-modal

  // The wire monitor's frames, the monitor window (nullptr until first opened) and the
  // status bar.
  brixola::monitor::FrameStore& MonitorStore() { return store_; }
  MonitorWindow* Monitor() const { return monitor_; }
  // The conformance run and its window (nullptr until first opened).
  ConformanceSession& Conformance() { return *conformance_; }
  ConformanceWindow* ConformanceView() const { return conformanceWindow_; }
  // The window "Bestellmengen" (nullptr until first opened).
  QuantitiesWindow* Quantities() const { return quantities_; }
  LinkStatusBar& LinkStatus() const { return *status_; }
  void ShowStatus();  // device, port state and counters as they are now

 protected:
  // Every message box of the window goes through here (tests answer them without a modal
  // loop). Returns the button pressed. MessageDetails() stands below the text.
  virtual QMessageBox::StandardButton ShowMessage(QMessageBox::Icon icon, const QString& title,
                                                  const QString& text,
                                                  QMessageBox::StandardButtons buttons);
  // The details of the box being shown: the device and the system's reason of a failed open;
  // empty for every other box.
  const QString& MessageDetails() const { return messageDetails_; }
  // The port-selection dialog for port number 0; nothing when cancelled.
  virtual std::optional<QString> AskPort();
  // Shows the settings dialog modally with `current`; the edited copy when it was confirmed
  // with OK, nothing when cancelled.
  virtual std::optional<brixola::TKonfig> EditSettings(const brixola::TKonfig& current);

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;  // FormCloseQuery: "Sind Sie Sicher ?"
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowOpenTables();
  void SetUpLayout();  // the form's geometry, scaled for large fonts, growing with the window
  void ShowKonfig();   // register label and seat controls as the settings have them
  std::array<QSpinBox*, 5> BookingFields() const;
  static int64_t SpinValue(QSpinBox* box);

  Simulator sim_;
  std::unique_ptr<Ui::TMainScreen> ui_;
  QStringListModel* openTables_;
  TInfoAnzeige* info_;
  TEinstellDialog* einst_;
  ViewRefresh* views_;
  brixola::monitor::FrameStore store_;
  MonitorWindow* monitor_ = nullptr;
  // Destroyed before sim_, whose events it follows.
  std::unique_ptr<ConformanceSession> conformance_;
  ConformanceWindow* conformanceWindow_ = nullptr;
  QuantitiesWindow* quantities_ = nullptr;
  LinkStatusBar* status_;
  QTimer statusTimer_;
  int64_t lastPollMs_ = 0;  // wall-clock time of the register's last poll; 0 before the first
  bool shown_ = false;
  bool demo_ = false;
  FaultMenu* faultMenu_ = nullptr;
  QString messageDetails_;
};

}  // namespace brixola

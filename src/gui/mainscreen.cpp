// The main window.
#include "mainscreen.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QGroupBox>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QStringList>
#include <QStringListModel>
#include <QStyle>
#include <algorithm>

#include "app/conformancesession.h"
#include "brixola_version.h"
#include "conformancewindow.h"
#include "einstdialog.h"
#include "faultmenu.h"
#include "growlayout.h"
#include "infoanzeige.h"
#include "keyboard.h"
#include "messagebox.h"
#include "monitor.h"
#include "placement.h"
#include "portselect.h"
#include "quantitieswindow.h"
#include "statusline.h"
#include "ui_mainscreen.h"
#include "viewrefresh.h"

namespace brixola {

namespace {
// Switches the poll tick back on when the settings flow ends, however it ends.
struct TickRestart {
  Simulator& sim;
  ~TickRestart() { sim.SetTickEnabled(true); }
};
}  // namespace

TMainScreen::TMainScreen(QWidget* parent)
    : QMainWindow(parent), ui_(new Ui::TMainScreen), openTables_(new QStringListModel(this)) {
  // FormCreate: the core object starts with every table free.
  ui_->setupUi(this);
  ui_->SendBtn->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
  ui_->ListBox1->setModel(openTables_);
  ui_->ListBox1->setUniformItemSizes(true);  // 9,999 lines refresh in a few ms
  // One line height for all: appending to or removing from a long send queue (or the log)
  // then costs the same whatever the number of lines, instead of measuring every row again.
  ui_->SendeBuffer->setUniformItemSizes(true);
  // The log holds at most 51 lines, each measured: the widest line sets the scrolling width,
  // so a long hex report can be scrolled to its end instead of ending in "...".
  ui_->ErrList->setTextElideMode(Qt::ElideNone);
  ui_->ErrList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  ui_->ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ui_->ErrList->viewport()->installEventFilter(this);
  // A booking field left empty or below its minimum reads as its minimum, whether the field
  // is left or the button is pressed: the spin box corrects to the nearest value instead of
  // restoring the previous one.
  for (QSpinBox* box : BookingFields()) {
    box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  }

  connect(ui_->MPEnd, &QAction::triggered, this, &TMainScreen::MPEndClick);
  connect(ui_->MPPrn, &QAction::triggered, this, &TMainScreen::MPPrnClick);
  connect(ui_->MEInfo, &QAction::triggered, this, &TMainScreen::MEInfoClick);
  connect(ui_->MOEinst, &QAction::triggered, this, &TMainScreen::MOEinstClick);
  // After the menu's own items: the wire monitor.
  QAction* monitor = ui_->MOpt->addAction(QStringLiteral("Schnittstellen&monitor"));
  monitor->setObjectName(QStringLiteral("MOMonitor"));
  connect(monitor, &QAction::triggered, this, &TMainScreen::MOMonitorClick);
  // The ordered quantities; B is free in this menu (E: Einstellungen, m: Schnittstellenmonitor).
  QAction* quantities = ui_->MOpt->addAction(QStringLiteral("&Bestellmengen"));
  quantities->setObjectName(QStringLiteral("MOMengen"));
  connect(quantities, &QAction::triggered, this, &TMainScreen::MOMengenClick);
  // The conformance run (K is free in this menu; Alt+S belongs to "an Kasse &Senden").
  conformance_ = std::make_unique<ConformanceSession>(sim_);
  QAction* conformance = ui_->MOpt->addAction(QStringLiteral("&Kassenprüfung"));
  conformance->setObjectName(QStringLiteral("MOKassenpruefung"));
  connect(conformance, &QAction::triggered, this, &TMainScreen::MOConformanceClick);

  // The wire monitor keeps every frame in its bounded store; the status bar shows the port
  // and the counters.
  sim_.AddTraceSink([this](const monitor::Frame& f) {
    store_.Append(f);
    // The register's poll: ENQ in the line protocol, the opening EOT '0' ENQ or EOT '1' ENQ
    // in the block protocol. Shown with the status bar's next refresh.
    if (f.dir == monitor::Dir::Rx &&
        (f.kind == monitor::FrameKind::Enq ||
         (f.kind == monitor::FrameKind::Control && f.bytes.size() == 3 && f.bytes[0] == 4)))
      lastPollMs_ = f.wallMs;
  });
  status_ = new LinkStatusBar(this);
  statusBar()->addPermanentWidget(status_, 1);
  statusBar()->setSizeGripEnabled(true);
  connect(status_, &LinkStatusBar::resetCounters, this, [this] {
    sim_.ResetCounters();
    ShowStatus();
  });
  connect(&sim_, &Simulator::portStateChanged, this, &TMainScreen::ShowStatus);
  SetUpLayout();
  statusTimer_.setInterval(250);
  connect(&statusTimer_, &QTimer::timeout, this, &TMainScreen::ShowStatus);
  statusTimer_.start();
  // After the menus of the form: the faults the simulator can inject.
  faultMenu_ = new FaultMenu(sim_, this);
  ui_->MainMenu->addMenu(faultMenu_);
  connect(ui_->SendBtn, &QPushButton::clicked, this, &TMainScreen::SendBtnClick);
  connect(ui_->Button1, &QPushButton::clicked, this, &TMainScreen::Button1Click);
  connect(ui_->Button2, &QPushButton::clicked, this, &TMainScreen::Button2Click);

  views_ = new ViewRefresh(sim_,
                           {.log = ui_->ErrList,
                            .queue = ui_->SendeBuffer,
                            .pollIndicator = ui_->kassenpoll,
                            .showOpenTables = [this] { ShowOpenTables(); }},
                           this);
  connect(&sim_, &Simulator::kassenLabelChanged, ui_->KassenLabel, &QLabel::setText);
  connect(&sim_, &Simulator::konfigChanged, this, &TMainScreen::ShowKonfig);
  connect(&sim_, &Simulator::seatControlsChanged, this, [this](bool visible) {
    ui_->LPlatz->setVisible(visible);
    ui_->SPlatz->setVisible(visible);
  });

  sim_.SetHooks({
      .busyCursor =
          [](bool on) {
            if (on) {
              QApplication::setOverrideCursor(Qt::WaitCursor);
            } else {
              QApplication::restoreOverrideCursor();
            }
          },
      .askForPort = [this] { return AskPort(); },
      .openFailed =
          [this](const QString& why) {
            QApplication::beep();
            messageDetails_ = why;
            ShowMessage(QMessageBox::Critical, QStringLiteral("Schnittstelle"),
                        QStringLiteral("Fehler beim öffnen !"), QMessageBox::Ok);
            messageDetails_.clear();
          },
  });

  // Return presses the focused button, as Space does.
  PressOnReturn(this);

  // The two dialogs exist from start to end: first the info dialog, then the settings dialog.
  info_ = new TInfoAnzeige(this);
  einst_ = new TEinstellDialog(this);
}

void TMainScreen::SetDemo(const QString& device, std::function<void()> makeMistake) {
  demo_ = true;
  einst_->SetDemoDevice(device);
  // A newcomer sees a mistake caught: a finding in the log, a failed step in Kassenprüfung.
  QAction* mistake = ui_->MOpt->addAction(QStringLiteral("Demo-Kasse: einen &Fehler machen"));
  mistake->setObjectName(QStringLiteral("MODemoFehler"));
  connect(mistake, &QAction::triggered, this, [makeMistake = std::move(makeMistake)] {
    if (makeMistake) makeMistake();
  });
}

TMainScreen::~TMainScreen() {
  sim_.SetTickEnabled(false);
}

QMessageBox::StandardButton TMainScreen::ShowMessage(QMessageBox::Icon icon, const QString& title,
                                                     const QString& text,
                                                     QMessageBox::StandardButtons buttons) {
  const auto box = brixola::MakeMessageBox(icon, title, text, messageDetails_, buttons, this);
  return static_cast<QMessageBox::StandardButton>(box->exec());
}

std::optional<QString> TMainScreen::AskPort() {
  return AskForPort(this);
}

std::optional<brixola::TKonfig> TMainScreen::EditSettings(const brixola::TKonfig& current) {
  einst_->SetKonfig(current);
  if (einst_->exec() != QDialog::Accepted) return std::nullopt;
  return einst_->Konfig();
}

void TMainScreen::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // Centred on the screen, frame included.
  if (QScreen* screen = this->screen()) {
    const QRect available = screen->availableGeometry();
    // Large fonts can make the form larger than the screen: the window then shrinks to the
    // screen (the log and the lists give up room), as far as its minimum allows.
    const QSize room = available.size() - QSize(8, 40);  // the frame and the title bar
    if (width() > room.width() || height() > room.height()) resize(size().boundedTo(room));
    QRect frame = frameGeometry();
    frame.moveCenter(available.center());
    // A window larger than the screen (large fonts) keeps its title bar and menu in view.
    move(std::max(frame.left(), available.left()), std::max(frame.top(), available.top()));
  }
  FormShow();
}

void TMainScreen::FormShow() {
  if (sim_.Start()) {
    QApplication::beep();
    ShowMessage(QMessageBox::Information, QString(),
                QStringLiteral("Neue Konfiguration erstellt !"), QMessageBox::Ok);
  }
  // Reports its own failure; start-up goes on either way. Without a register, a newcomer
  // learns how to watch the program at work.
  if (!sim_.OpenComPort() && !demo_) {
    sim_.AddMessage(
        "Keine Kasse angeschlossen? Die Demo startet mit \"brixola --demo\" oder im "
        "Desktop-Menü mit Brixola > Demo.");
  }
  info_->ProductName()->setText(QStringLiteral("BRIXOLA Simulation WIN98"));
  info_->Version()->setText(QStringLiteral("Version V" BRIXOLA_VERSION));
  info_->SettingsFile()->setText(QStringLiteral("Einstellungen: ") + Simulator::SettingsFilePath());
  // The first field has the focus with its text selected: typing 5 gives 5.
  ui_->InpService->setFocus(Qt::OtherFocusReason);
  ui_->InpService->selectAll();
}

void TMainScreen::closeEvent(QCloseEvent* event) {
  // Every way of closing (menu, close box, system command) asks first.
  QApplication::beep();
  const auto answer =
      ShowMessage(QMessageBox::Question, QStringLiteral("Programm beenden"),
                  QStringLiteral("Sind Sie Sicher ?"), QMessageBox::Yes | QMessageBox::No);
  if (answer == QMessageBox::Yes) {
    event->accept();
  } else {
    event->ignore();
  }
}

bool TMainScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->ErrList->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    ErrListDblClick();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainScreen::MPEndClick() {
  close();
}

void TMainScreen::MPPrnClick() {
  // The printer set-up: the menu item is disabled in the form and never enabled, and its
  // result was never used, so there is nothing to set up.
}

void TMainScreen::MEInfoClick() {
  info_->exec();
}

void TMainScreen::MOEinstClick() {
  // No poll tick while the dialog is open; on OK the settings are saved, the port reopened
  // and the send queue emptied. The tick runs again afterwards whatever happened.
  sim_.SetTickEnabled(false);
  TickRestart restart{sim_};
  if (std::optional<brixola::TKonfig> edited = EditSettings(sim_.Konfig())) {
    const QString failed = sim_.ApplySettings(*edited, einst_->PortMappings());
    if (!failed.isEmpty()) {
      ShowMessage(QMessageBox::Warning, QStringLiteral("Einstellungen"),
                  QStringLiteral("Einstellungen nicht gespeichert:\n") + failed, QMessageBox::Ok);
    }
  }
}

void TMainScreen::MOMonitorClick() {
  if (monitor_ == nullptr) {
    monitor_ = new MonitorWindow(
        store_, [this] { sim_.FlushTrace(); }, this);
    SetUpToolWindow(monitor_, this);
  }
  monitor_->show();
  monitor_->raise();
  monitor_->activateWindow();
}

void TMainScreen::MOConformanceClick() {
  if (conformanceWindow_ == nullptr) {
    conformanceWindow_ = new ConformanceWindow(*conformance_, this);
    SetUpToolWindow(conformanceWindow_, this);
  }
  conformanceWindow_->show();
  conformanceWindow_->raise();
  conformanceWindow_->activateWindow();
}

void TMainScreen::MOMengenClick() {
  if (quantities_ == nullptr) {
    quantities_ = new QuantitiesWindow(sim_.LedgerTables(), this);
    SetUpToolWindow(quantities_, this);
  }
  quantities_->show();
  quantities_->raise();
  quantities_->activateWindow();
}

void TMainScreen::ShowStatus() {
  status_->SetPort(sim_.PortDescription(), sim_.State());
  status_->SetCounters(sim_.Counters(), sim_.FoundCounts());
  status_->SetArmedFaults(FaultMenu::ArmedText(sim_.FaultListing()));
  if (lastPollMs_ != 0) status_->SetLastPoll(QDateTime::fromMSecsSinceEpoch(lastPollMs_));
}

void TMainScreen::ErrListDblClick() {
  sim_.ErrListDblClick();
}

std::array<QSpinBox*, 5> TMainScreen::BookingFields() const {
  return {ui_->InpService, ui_->InpTisch, ui_->SPlatz, ui_->InpPLU, ui_->InpAnzahl};
}

int64_t TMainScreen::SpinValue(QSpinBox* box) {
  // The field's text as it stands, even while the field still has the focus (the button's
  // shortcut leaves it there): an empty text or one below the minimum gives the minimum.
  box->interpretText();
  return box->value();
}

void TMainScreen::SendBtnClick() {
  brixola::BookingEntry entry;
  entry.service = SpinValue(ui_->InpService);
  entry.table = SpinValue(ui_->InpTisch);
  entry.seat = SpinValue(ui_->SPlatz);
  entry.plu = SpinValue(ui_->InpPLU);
  entry.quantity = SpinValue(ui_->InpAnzahl);
  sim_.SendBtnClick(entry);
}

void TMainScreen::Button1Click() {
  views_->Apply();  // the selection refers to the open tables as the core holds them
  const QModelIndexList selected = ui_->ListBox1->selectionModel()->selectedRows();
  sim_.Button1Click(selected.isEmpty() ? -1 : selected.first().row());
}

void TMainScreen::Button2Click() {
  sim_.Button2Click();
}

void TMainScreen::SetUpLayout() {
  // The form is drawn for 96 dpi. Larger fonts scale it along, as far as the screen allows.
  const QSize form = size();
  double factor = std::max(1.0, logicalDpiY() / 96.0);
  if (const QScreen* screen = this->screen(); screen != nullptr && factor > 1.0) {
    const QSize room = screen->availableGeometry().size() - QSize(16, 40);  // the frame
    factor = std::min(
        {factor, room.width() / double(form.width()), room.height() / double(form.height())});
    factor = std::max(1.0, factor);
  }
  QWidget* central = ui_->centralwidget;
  ScaleFormGeometry(central, factor);
  const QSize window(static_cast<int>(form.width() * factor),
                     static_cast<int>(form.height() * factor));
  const int chrome = menuBar()->sizeHint().height() + statusBar()->sizeHint().height();

  // The log, the send queue and the open tables take the room beyond the form's size: the
  // left column three quarters of the width, the log three quarters of the height.
  using Share = GrowLayout::Share;
  auto* layout = new GrowLayout(central, QSize(window.width(), window.height() - chrome));
  layout->Place(ui_->KassenLabel, Share{});
  layout->Place(ui_->GroupBox1, Share{.w = 0.75, .h = 0.25});
  layout->Place(ui_->GroupBox3, Share{.y = 0.25, .w = 0.75, .h = 0.75});
  layout->Place(ui_->GroupBox5, Share{.x = 0.75, .w = 0.25, .h = 1});
  const auto inner = [](QGroupBox* group) {
    auto* l = new GrowLayout(group, group->size());
    for (QWidget* child : group->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      l->Place(child, Share{});
    return l;
  };
  const auto grow = [](GrowLayout* l, QWidget* w, Share share) {
    l->removeWidget(w);
    l->Place(w, share);
  };
  GrowLayout* bezug = inner(ui_->GroupBox1);
  grow(bezug, ui_->GroupBox2, Share{.w = 1, .h = 1});
  grow(inner(ui_->GroupBox2), ui_->SendeBuffer, Share{.w = 1, .h = 1});
  grow(inner(ui_->GroupBox3), ui_->ErrList, Share{.w = 1, .h = 1});
  GrowLayout* tables = inner(ui_->GroupBox5);
  grow(tables, ui_->ListBox1, Share{.w = 1, .h = 1});
  grow(tables, ui_->Button1, Share{.x = 1, .y = 1});
  grow(tables, ui_->Button2, Share{.y = 1, .w = 1});
  // The poll indicator keeps its place's size in every window size; fixed, its new character
  // (up to every refresh of the views) repaints the label alone instead of asking the whole
  // window to lay itself out again.
  ui_->kassenpoll->setFixedSize(ui_->kassenpoll->size());
  resize(window);
}

void TMainScreen::ShowKonfig() {
  const brixola::TKonfig& konfig = sim_.Konfig();
  ui_->KassenLabel->setText(QString::fromStdString(brixola::RegisterTypeName(konfig.KassenTyp)));
  ui_->LPlatz->setVisible(konfig.TischModus != 0);
  ui_->SPlatz->setVisible(konfig.TischModus != 0);
}

void TMainScreen::ShowOpenTables() {
  const auto& lines = sim_.OpenTables();
  QStringList list;
  list.reserve(static_cast<qsizetype>(lines.size()));
  for (const std::string& line : lines) list << QString::fromStdString(line);
  openTables_->setStringList(list);  // the selection is gone, as after every rebuild
}

}  // namespace brixola

// The shared simulator runner: Timer1, start-up, OpenComPort and confirmed settings.
#include "app/simulator.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>

#include "app/qthost.h"
#include "monitor/summary.h"
#include "monitor/trace.h"
#include "ports/comport.h"
#include "schankanlage.h"
#include "settings/globdef.h"

namespace brixola {

// The clock and the pump are the Qt host's; the notifications become the facade's signals.
struct Simulator::Parts : Host {
  explicit Parts(Simulator& s) : sim(s), host(port), sa(port, *this) {}

  uint32_t TickCount() override { return host.TickCount(); }
  std::string TimeOfDay() override { return host.TimeOfDay(); }
  void PumpMessages() override { host.PumpMessages(); }
  bool StopRequested() override { return host.StopRequested(); }
  void LogAppended(const std::string& line, std::size_t trimmedFront) override {
    sim.LogAppended(line, trimmedFront);
  }
  void LogCleared() override { emit sim.logCleared(); }
  void QueueAppended(const std::string& line) override { sim.QueueAppended(line); }
  void QueueFrontRemoved() override { emit sim.queueFrontRemoved(); }
  void QueueCleared() override { emit sim.queueCleared(); }
  void TablesChanged() override { emit sim.tablesChanged(); }
  void PollIndicatorChanged(char c) override { emit sim.pollCharChanged(QChar::fromLatin1(c)); }
  void KassenLabelChanged(const std::string& text) override { sim.KassenLabelChanged(text); }
  void SeatControlsChanged(bool visible) override { emit sim.seatControlsChanged(visible); }

  Simulator& sim;
  ComPort port;
  QtHost host;
  Schankanlage sa;
};

Simulator::Simulator(QObject* parent)
    : QObject(parent),
      parts_(std::make_unique<Parts>(*this)),
      port_(parts_->port),
      host_(parts_->host),
      sa_(parts_->sa) {
  sa_.Trace().SetOn(true);
  host_.SetTick([this] { sa_.Timer1Timer(); }, [this] { return tickEnabled_; });
  port_.SetNoticeHandler([this](const QString& text) { OnPortNotice(text); });
  connect(&port_, &ComPort::stateChanged, this, &Simulator::OnPortState);
  findingTimer_.setSingleShot(true);
  connect(&findingTimer_, &QTimer::timeout, this, [this] {
    sa_.CheckFindingDeadlines();
    FlushTrace();
    ArmFindingDeadline();
  });
  faultTimer_.setSingleShot(true);
  connect(&faultTimer_, &QTimer::timeout, this, [this] { sa_.ExpireFaults(); });
  staleTimer_.setSingleShot(true);
  staleTimer_.setInterval(static_cast<int>(monitor::Trace::kStaleUs / 1000));
  connect(&staleTimer_, &QTimer::timeout, this, [this] {
    sa_.ReportStaleFrame(monitor::Trace::kStaleUs);
    FlushTrace();
  });

  // Timer1: 1 ms, on from creation; each timeout is one poll tick.
  timer1_.setInterval(1);
  timer1_.setTimerType(Qt::PreciseTimer);
  connect(&timer1_, &QTimer::timeout, this, &Simulator::OnTimer1);
  connect(&port_, &ComPort::inputArrived, this, &Simulator::OnInputArrived);
  connect(&port_, &ComPort::peerChanged, this, [this] {
    EmitPortEvent(EventKind::PortConnected, PortState::Open, PortDescription().toStdString());
  });
  timer1_.start();
}

// Timer1 rests while no tick could do anything, instead of waking the process a thousand
// times a second. A tick acts on two things only: the bytes waiting at the port, and the
// block protocol's countdown. With no byte waiting and no countdown running (BlockState 0,
// or BlockTimer at 0 or below), a tick reads nothing, reports nothing and changes nothing
// anyone sees (every way out of state 0 reloads BlockTimer first), so the ticks skipped while
// the timer rests would all have been no-ops. While a countdown runs, the timer ticks every
// millisecond; the countdown counts the milliseconds of the clock that passed since its last
// count, so a tick that a loaded machine fires late counts all of them and a time-out stays
// as long as it is.
//
// Bytes are handled when they arrive (readyRead), not at the next tick:
// - at a resting timer, a tick runs at once and the timer ticks every millisecond from then on
//   until it may rest again;
// - at a running timer, the first arrival in a millisecond runs that millisecond's tick early
//   (countdown, bytes, timeout rule) and the timer's next tick then only reads; further
//   arrivals in the same millisecond only read (ReadArrivedBytes).
// The nested ticks of the telegram sender's wait come from the message pump, not from here;
// bytes that arrive inside a tick are left to those nested ticks, and what still waits when
// the tick is over (the bytes behind the answer that ended a wait) is read at once.
void Simulator::OnTimer1() {
  // Inside a tick that arriving bytes started, the telegram sender's pump runs the nested
  // ticks; the timer adds none of its own.
  if (inTick_) return;
  if (countedEarly_) {
    countedEarly_ = false;
    RunTick(&brixola::Schankanlage::ReadArrivedBytes);
  } else {
    RunTick(&brixola::Schankanlage::Timer1Timer);
  }
  RestOrGoOn();
}

void Simulator::OnInputArrived() {
  // While the settings dialog has switched the tick off, arriving bytes wait for it.
  if (!tickEnabled_ || inTick_) return;
  if (!timer1_.isActive()) {
    RunTick(&brixola::Schankanlage::Timer1Timer);
    if (TickCanAct()) timer1_.start(1);
    return;
  }
  if (countedEarly_) {
    RunTick(&brixola::Schankanlage::ReadArrivedBytes);
  } else {
    countedEarly_ = true;
    RunTick(&brixola::Schankanlage::Timer1Timer);
  }
  RestOrGoOn();
}

void Simulator::RunTick(void (brixola::Schankanlage::*tick)()) {
  inTick_ = true;
  port_.HoldOutput();  // the answers wait for the end of the tick, not for the event loop
  (sa_.*tick)();
  // Bytes still waiting came while the tick ran (behind the answer that ended a telegram's
  // wait, which the nested tick leaves unread): they are read now, as on arrival, not a
  // millisecond later.
  if (port_.PortInCount() > 0) sa_.ReadArrivedBytes();
  port_.ReleaseOutput();  // the answers leave with the tick that made them
  inTick_ = false;
  FlushTrace();
  ArmFindingDeadline();
}

void Simulator::ArmFindingDeadline() {
  const std::optional<uint64_t> due = sa_.Findings().NextDeadline();
  if (!due) {
    findingTimer_.stop();
    return;
  }
  const uint64_t now = sa_.Events().Now();
  const uint64_t waitMs = *due > now ? (*due - now + 999) / 1000 : 0;
  findingTimer_.start(static_cast<int>(std::min<uint64_t>(waitMs, 3600 * 1000)));
}

void Simulator::RestOrGoOn() {
  if (!TickCanAct()) {
    timer1_.stop();
    countedEarly_ = false;
  }
}

void Simulator::FlushTrace() {
  sa_.Trace().Flush();
  emit traceFlushed();
  // A frame still open (a register that stopped in the middle) is shown once it is stale.
  if (sa_.FrameBegun() && !staleTimer_.isActive()) staleTimer_.start();
}

void Simulator::OnPortNotice(const QString& text) {
  sa_.AddMessage(text.toStdString());
}

void Simulator::OnPortState(PortState state) {
  switch (state) {
    case PortState::Lost:
      EmitPortEvent(EventKind::PortLost, state, port_.Name().toStdString());
      break;
    case PortState::Retrying:
      EmitPortEvent(EventKind::PortRetrying, state, port_.Name().toStdString());
      break;
    case PortState::Open:  // back after a loss; a deliberate open reports itself
      EmitPortEvent(EventKind::PortReopened, state, PortDescription().toStdString());
      break;
    case PortState::Closed:
      EmitPortEvent(EventKind::PortClosed, state, port_.Name().toStdString());
      break;
  }
}

void Simulator::EmitPortEvent(EventKind kind, PortState state, std::string text) {
  portState_ = state;
  Event e = MakeEvent(kind);
  e.portState = state;
  e.text = std::move(text);
  sa_.Emit(std::move(e));
  FlushTrace();
  emit portStateChanged();
}

void Simulator::LogAppended(const std::string& line, std::size_t trimmedFront) {
  emit logAppended(QString::fromStdString(line), static_cast<int>(trimmedFront));
}

void Simulator::QueueAppended(const std::string& line) {
  emit queueAppended(QString::fromStdString(line));
}

void Simulator::KassenLabelChanged(const std::string& text) {
  emit kassenLabelChanged(QString::fromStdString(text));
}

void Simulator::ResetCounters() {
  sa_.Trace().counters().Reset();
  sa_.Findings().ResetCounts();
}

QString Simulator::PortDescription() const {
  if (port_.Device().isEmpty()) return {};
  return port_.Describe(QString::fromStdString(monitor::LineSettings(sa_.Konfig())));
}

bool Simulator::TickCanAct() {
  return sa_.CountdownRunning() || port_.PortInCount() > 0;
}

Simulator::~Simulator() {
  timer1_.stop();
}

bool Simulator::Start() {
  TKonfig loadedKonfig{};
  const bool loaded = brixola::LoadConfig(loadedKonfig);
  sa_.ApplyKonfig(loadedKonfig);
  sa_.FormShowReset();
  sa_.AddMessage("Einstellungen: " + SettingsFilePath().toStdString());
  emit konfigChanged();
  return !loaded;
}

void Simulator::ApplyFault(const FaultCommand& cmd) {
  sa_.ApplyFault(cmd);
  faultTimer_.stop();
  if (std::optional<uint32_t> left = sa_.OfflineLeftMs()) {
    faultTimer_.start(std::chrono::milliseconds(*left + 1));
  }
}

QString Simulator::SettingsFilePath() {
  return QFileInfo(QString::fromUtf8(kConfigFileName)).absoluteFilePath();
}

bool Simulator::OpenComPort() {
  if (hooks_.busyCursor) hooks_.busyCursor(true);
  auto done = [this](bool result) {
    if (hooks_.busyCursor) hooks_.busyCursor(false);
    return result;
  };

  std::optional<QString> device;
  QString why;
  if (sa_.Konfig().ComNr == 0) {
    // No port chosen: ask; the answer is used for this open while the settings keep 0.
    if (hooks_.askForPort) device = hooks_.askForPort();
    if (!device) why = QStringLiteral("Keine Schnittstelle gewählt");
  } else {
    QString mapProblem;
    device = deviceOverride_.isEmpty() ? ComPort::DeviceForComNr(sa_.Konfig().ComNr, &mapProblem)
                                       : deviceOverride_;
    if (!mapProblem.isEmpty()) sa_.AddMessage(mapProblem.toStdString());
  }

  if (device && port_.Open(sa_.Konfig(), *device)) {
    if (sa_.Konfig().KassenTyp != kassenTyp_) {
      Event changed = MakeEvent(EventKind::RegisterTypeChanged);
      changed.fromType = kassenTyp_;
      changed.toType = sa_.Konfig().KassenTyp;
      kassenTyp_ = sa_.Konfig().KassenTyp;
      sa_.Emit(std::move(changed));
    }
    EmitPortEvent(EventKind::PortOpened, PortState::Open, PortDescription().toStdString());
    sa_.PortOpened();
    SetTickEnabled(true);
    return done(true);
  }
  if (device) why = QStringLiteral("%1: %2").arg(*device, port_.ErrorText());
  // A failed open leaves the port closed (an open port is closed by it).
  if (portState_ != PortState::Closed) EmitPortEvent(EventKind::PortClosed, PortState::Closed, {});
  if (hooks_.openFailed) hooks_.openFailed(why);
  return done(false);
}

QString Simulator::ApplySettings(const TKonfig& edited, const PortMap& portMap) {
  sa_.ApplyKonfig(edited);
  QStringList failed;
  if (!brixola::SaveConfig(sa_.Konfig()))
    failed << QStringLiteral("%1 konnte nicht geschrieben werden")
                  .arg(QString::fromLatin1(kConfigFileName));
  bool mapSaved = true;
  for (const auto& [n, device] : portMap) mapSaved = brixola::SetPortMapping(n, device) && mapSaved;
  if (!mapSaved)
    failed << QStringLiteral("%1 konnte nicht geschrieben werden")
                  .arg(QString::fromLatin1(kPortMapFile));
  emit konfigChanged();  // the new type shows even when the port then fails to open
  OpenComPort();
  sa_.ClearSendeBuffer();
  return failed.join(QStringLiteral("\n"));
}

void Simulator::SetTickEnabled(bool on) {
  const bool changed = on != tickEnabled_;
  tickEnabled_ = on;
  countedEarly_ = false;
  if (on) {
    if (changed) sa_.TicksResumed();
    if (!timer1_.isActive()) timer1_.start(1);
  } else {
    timer1_.stop();
  }
  if (changed) {
    // The hold is the simulator's own doing: an event, so that the findings and the
    // conformance run never take its silence for the register's mistake.
    Event e = MakeEvent(on ? EventKind::HoldEnded : EventKind::HoldStarted);
    e.hold = Hold::SettingsDialog;
    const uint64_t now = sa_.Events().Now();
    if (on) e.count = (now - std::min(now, holdStartUs_)) / 1000;
    holdStartUs_ = now;
    sa_.Emit(std::move(e));
    FlushTrace();
    emit tickEnabledChanged(on);
  }
}

// ---- the facade's calls into the core ----------------------------------------------------

const TKonfig& Simulator::Konfig() const {
  return sa_.Konfig();
}
QString Simulator::DeviceForComNr(int n, QString* mapProblem) {
  return ComPort::DeviceForComNr(n, mapProblem);
}
void Simulator::RequestStop() {
  host_.RequestStop();
}
void Simulator::AddMessage(std::string_view text) {
  sa_.AddMessage(text);
}
const std::deque<std::string>& Simulator::ErrList() const {
  return sa_.ErrList();
}
void Simulator::ErrListDblClick() {
  sa_.ErrListDblClick();
}
BookingResult Simulator::SendBtnClick(const BookingEntry& entry) {
  return sa_.SendBtnClick(entry);
}
const std::deque<std::string>& Simulator::SendeBuffer() const {
  return sa_.SendeBuffer();
}
const std::vector<std::string>& Simulator::OpenTables() const {
  return sa_.OpenTables();
}
void Simulator::Button1Click(int selectedRow) {
  sa_.Button1Click(selectedRow);
}
void Simulator::Button2Click() {
  sa_.Button2Click();
}
void Simulator::SetTable(int64_t table, uint8_t waiter, uint8_t mode) {
  sa_.SetTable(table, waiter, mode);
}
const Ledger& Simulator::LedgerTables() const {
  return sa_.LedgerTables();
}
std::vector<std::string> Simulator::FaultListing() const {
  return sa_.FaultListing();
}
const FindingCounts& Simulator::FoundCounts() const {
  return sa_.Findings().Counts();
}
int Simulator::RepeatWithinMs() const {
  return sa_.Findings().RepeatWithinMs();
}
void Simulator::SetRepeatWithinMs(int ms) {
  sa_.Findings().SetRepeatWithinMs(ms);
}
void Simulator::AddFindingListener(std::function<void(const Finding&)> listener) {
  sa_.AddFindingListener(std::move(listener));
}
ScopedSubscription Simulator::Subscribe(EventBus::Handler handler) {
  return ScopedSubscription(sa_.Events(), std::move(handler));
}
void Simulator::AddTraceSink(TraceSink sink) {
  sa_.Trace().AddSink(std::move(sink));
}
const monitor::Counters& Simulator::Counters() const {
  return sa_.Trace().counters();
}

}  // namespace brixola

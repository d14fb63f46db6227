// The shared simulator runner: Timer1, start-up, OpenComPort and confirmed settings.
#include "simulator.h"

#include <algorithm>

#include "monitor/summary.h"
#include "settings/globdef.h"

namespace brixola {

Simulator::Simulator(QObject* parent)
    : QObject(parent),
      port_(),
      trace_(monitor::SteadyMicros, monitor::WallMillis),
      tracingPort_(port_, trace_),
      host_(port_),
      sa_(tracingPort_, host_) {
  trace_.SetOn(true);
  host_.SetTick([this] { sa_.Timer1Timer(); }, [this] { return tickEnabled_; });
  port_.SetNoticeHandler([this](const QString& text) { OnPortNotice(text); });
  // The trace counts the links' events and attaches them to the frames that carried them.
  sa_.Events().Subscribe([this](const Event& e) { trace_.OnEvent(e); });
  // Every finding is a row of the trace; its log line the core writes itself.
  sa_.AddFindingListener([this](const Finding& f) {
    trace_.Finding(FindingKey(f.kind), std::string(kFindingLogPrefix) + f.text);
  });
  findingTimer_.setSingleShot(true);
  connect(&findingTimer_, &QTimer::timeout, this, [this] {
    sa_.CheckFindingDeadlines();
    FlushTrace();
    ArmFindingDeadline();
  });
  staleTimer_.setSingleShot(true);
  staleTimer_.setInterval(static_cast<int>(monitor::Trace::kStaleUs / 1000));
  connect(&staleTimer_, &QTimer::timeout, this, &Simulator::FlushTrace);

  connect(&host_, &QtHost::logAppended, this, &Simulator::logAppended);
  connect(&host_, &QtHost::logCleared, this, &Simulator::logCleared);
  connect(&host_, &QtHost::queueAppended, this, &Simulator::queueAppended);
  connect(&host_, &QtHost::queueFrontRemoved, this, &Simulator::queueFrontRemoved);
  connect(&host_, &QtHost::queueCleared, this, &Simulator::queueCleared);
  connect(&host_, &QtHost::tablesChanged, this, &Simulator::tablesChanged);
  connect(&host_, &QtHost::pollCharChanged, this, &Simulator::pollCharChanged);
  connect(&host_, &QtHost::kassenLabelChanged, this, &Simulator::kassenLabelChanged);
  connect(&host_, &QtHost::seatControlsChanged, this, &Simulator::seatControlsChanged);

  // Timer1: 1 ms, on from creation; each timeout is one poll tick.
  timer1_.setInterval(1);
  timer1_.setTimerType(Qt::PreciseTimer);
  connect(&timer1_, &QTimer::timeout, this, &Simulator::OnTimer1);
  connect(&port_, &ComPort::inputArrived, this, &Simulator::OnInputArrived);
  connect(&port_, &ComPort::peerChanged, this, [this] {
    Event connected = MakeEvent(EventKind::PortConnected);
    connected.portState = PortState::Open;
    connected.text = PortDescription().toStdString();
    sa_.Emit(std::move(connected));
    FlushTrace();
    emit portStateChanged();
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
  trace_.Flush();
  emit traceFlushed();
  // A frame still open (a register that stopped in the middle) is handed on once it is stale.
  if (trace_.HasPending() && !staleTimer_.isActive()) staleTimer_.start();
}

void Simulator::OnPortNotice(const QString& text) {
  sa_.AddMessage(text.toStdString());
  const bool lost = port_.IsLost();
  if (lost == portLost_) return;  // a notice about the output, not about the device
  portLost_ = lost;
  Event e = MakeEvent(lost ? EventKind::PortLost : EventKind::PortReopened);
  e.portState = lost ? PortState::Lost : PortState::Open;
  e.text = lost ? port_.Device().toStdString() : PortDescription().toStdString();
  sa_.Emit(std::move(e));
  FlushTrace();
  emit portStateChanged();
}

QString Simulator::PortDescription() const {
  return port_.Describe(QString::fromStdString(monitor::LineSettings(sa_.Konfig)));
}

bool Simulator::TickCanAct() {
  return sa_.CountdownRunning() || port_.PortInCount() > 0;
}

Simulator::~Simulator() {
  timer1_.stop();
}

bool Simulator::Start() {
  const bool loaded = brixola::LoadConfig(sa_.Konfig);
  sa_.FormShowReset();
  return !loaded;
}

bool Simulator::OpenComPort() {
  if (hooks_.busyCursor) hooks_.busyCursor(true);
  auto done = [this](bool result) {
    if (hooks_.busyCursor) hooks_.busyCursor(false);
    return result;
  };

  std::optional<QString> device;
  QString why;
  if (sa_.Konfig.ComNr == 0) {
    // No port chosen: ask; the answer is used for this open while the settings keep 0.
    if (hooks_.askForPort) device = hooks_.askForPort();
    if (!device) why = QStringLiteral("Keine Schnittstelle gewählt");
  } else {
    QString mapProblem;
    device = ComPort::DeviceForComNr(sa_.Konfig.ComNr, &mapProblem);
    if (!mapProblem.isEmpty()) sa_.AddMessage(mapProblem.toStdString());
  }

  if (device && port_.Open(sa_.Konfig, *device)) {
    portLost_ = false;
    if (sa_.Konfig.KassenTyp != kassenTyp_) {
      Event changed = MakeEvent(EventKind::RegisterTypeChanged);
      changed.fromType = kassenTyp_;
      changed.toType = sa_.Konfig.KassenTyp;
      kassenTyp_ = sa_.Konfig.KassenTyp;
      sa_.Emit(std::move(changed));
    }
    Event opened = MakeEvent(EventKind::PortOpened);
    opened.portState = PortState::Open;
    opened.text = PortDescription().toStdString();
    sa_.Emit(std::move(opened));
    emit portStateChanged();
    sa_.PortOpened();
    SetTickEnabled(true);
    return done(true);
  }
  if (device) why = QStringLiteral("%1: %2").arg(*device, port_.ErrorText());
  if (hooks_.openFailed) hooks_.openFailed(why);
  return done(false);
}

void Simulator::ApplySettings() {
  brixola::SaveConfig(sa_.Konfig);
  OpenComPort();
  sa_.ClearSendeBuffer();
}

void Simulator::SetTickEnabled(bool on) {
  tickEnabled_ = on;
  countedEarly_ = false;
  if (on) {
    if (!timer1_.isActive()) timer1_.start(1);
  } else {
    timer1_.stop();
  }
}

}  // namespace brixola

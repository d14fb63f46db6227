// The shared simulator runner: Timer1, start-up, OpenComPort and confirmed settings.
#include "simulator.h"

#include "settings/globdef.h"

Simulator::Simulator(QObject* parent) : QObject(parent), port_(), host_(port_), sa_(port_, host_) {
  host_.SetTick([this] { sa_.Timer1Timer(); }, [this] { return tickEnabled_; });
  port_.SetNoticeHandler([this](const QString& text) { sa_.AddMessage(text.toStdString()); });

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
  connect(&port_, &ComPort::inputArrived, this, &Simulator::WakeTimer1);
  timer1_.start();
}

// Timer1 rests while no tick could do anything, instead of waking the process a thousand
// times a second. A tick acts on two things only: the bytes waiting at the port, and the
// block protocol's countdown. With no byte waiting, a tick reads nothing and reports nothing;
// it only counts BlockTimer down and applies the timeout rule (BlockTimer 0 and BlockState
// not 0 -> BlockState 0). That rule has already been applied at the end of the tick just run,
// so with BlockState 0 the countdown changes nothing anyone sees (every way out of state 0
// reloads BlockTimer first), and with BlockTimer 0 or below no tick changes anything at all.
// So the ticks skipped while the timer rests would all have been no-ops. The timer starts
// again when bytes arrive (readyRead); its first tick then runs at the next pass of the event
// loop, the following ones every millisecond as before, and while a block exchange counts
// down (BlockState not 0, BlockTimer above 0) the timer keeps ticking every millisecond, so
// the countdown runs exactly as it always did. The nested ticks of the telegram sender's wait
// come from the message pump, not from this timer, and are not affected.
void Simulator::OnTimer1() {
  sa_.Timer1Timer();
  if (!TickCanAct()) {
    timer1_.stop();
  } else if (timer1_.interval() != 1) {
    timer1_.setInterval(1);  // after the tick that woke on arrival: every millisecond again
  }
}

bool Simulator::TickCanAct() {
  return sa_.CountdownRunning() || port_.PortInCount() > 0;
}

void Simulator::WakeTimer1() {
  // While the settings dialog has switched the tick off, arriving bytes wait for it.
  if (!tickEnabled_ || timer1_.isActive()) return;
  timer1_.start(0);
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
    device = ComPort::DeviceForComNr(sa_.Konfig.ComNr);
  }

  if (device && port_.Open(sa_.Konfig, *device)) {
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
  if (on) {
    if (!timer1_.isActive()) timer1_.start(1);
  } else {
    timer1_.stop();
  }
}

// The shared simulator runner: Timer1, start-up, OpenComPort and confirmed settings.
#include "simulator.h"

#include "settings/globdef.h"

Simulator::Simulator(QObject* parent) : QObject(parent), port_(), host_(port_), sa_(port_, host_) {
  host_.SetTick([this] { sa_.Timer1Timer(); }, [this] { return timer1_.isActive(); });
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
  connect(&timer1_, &QTimer::timeout, this, [this] { sa_.Timer1Timer(); });
  timer1_.start();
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
    timer1_.start();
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
  if (on) {
    if (!timer1_.isActive()) timer1_.start();
  } else {
    timer1_.stop();
  }
}

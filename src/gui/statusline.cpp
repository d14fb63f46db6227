#include "statusline.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <iterator>

#include "faults/faults.h"

namespace brixola {

using brixola::monitor::Counter;

namespace {

// Each counter's title in the tooltip, in the order of Counter; the faults' counters follow,
// titled "Störung" and the fault's German name.
constexpr const char* kCounterTitles[] = {
    "Abfragen beantwortet",
    "Telegramme mit gutem LRC",
    "Telegramme mit falschem LRC",
    "Antworten gesendet",
    "Buchungen gesendet",
    "ACK von der Kasse",
    "NAK von der Kasse",
    "Wiederholungen gesendet",
    "Timeouts beim Senden",
    "Blöcke mit guter Prüfsumme",
    "Blöcke mit falscher Prüfsumme oder Länge",
    "Antwortblöcke gesendet",
    "Blockaustausche abgebrochen",
    "Ungültige Zeichen",
    "Schnittstelle getrennt",
};
constexpr std::size_t kFirstFault = static_cast<std::size_t>(Counter::FaultsNak);
static_assert(std::size(kCounterTitles) == kFirstFault);
static_assert(kFirstFault + kFaultKinds == brixola::monitor::kCounterCount);

QString CounterTitle(std::size_t i) {
  if (i < kFirstFault) return QString::fromUtf8(kCounterTitles[i]);
  const std::string_view title = FaultTitle(static_cast<Fault>(i - kFirstFault));
  return QStringLiteral("Störung ") +
         QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

}  // namespace

LinkStatusBar::LinkStatusBar(QWidget* parent)
    : QWidget(parent),
      port_(new QLabel(this)),
      state_(new QLabel(this)),
      poll_(new QLabel(QStringLiteral("Abfrage -"), this)),
      counters_(new QLabel(this)),
      faults_(new QLabel(this)),
      reset_(new QPushButton(QStringLiteral("Zurücksetzen"), this)) {
  // Two lines: the port, its state, the last poll, the armed faults and the reset button;
  // below them the counters. One line would cut them in the window's smallest size.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 0, 2, 0);
  layout->setSpacing(0);
  auto* link = new QHBoxLayout;
  link->setSpacing(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 2);
  link->addWidget(port_);
  link->addWidget(state_);
  link->addWidget(poll_);
  link->addWidget(faults_);
  link->addStretch(1);
  link->addWidget(reset_);
  layout->addLayout(link);
  layout->addWidget(counters_);
  faults_->setStyleSheet(QStringLiteral("color: #b00000"));
  faults_->setToolTip(QStringLiteral("Eingeschaltete Störungen (Menü Störungen)"));
  faults_->hide();
  reset_->setFlat(true);
  reset_->setToolTip(QStringLiteral("Zähler zurücksetzen"));
  // A long device name (a network port and its peer) gives way before anything else, the
  // tooltip holds all of it; a serial device's name always shows whole.
  port_->setMinimumWidth(
      port_->fontMetrics().horizontalAdvance(QStringLiteral("/dev/ttyUSB0 115200 8N1")));
  port_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  connect(reset_, &QPushButton::clicked, this, &LinkStatusBar::resetCounters);
  SetPort(QString(), PortState::Closed);
  SetCounters({});
}

void LinkStatusBar::SetPort(const QString& deviceAndSettings, PortState state) {
  port_->setText(deviceAndSettings);
  port_->setToolTip(deviceAndSettings);
  switch (state) {
    case PortState::Closed:
      state_->setText(QStringLiteral("geschlossen"));
      break;
    case PortState::Open:
      state_->setText(QStringLiteral("offen"));
      break;
    case PortState::Lost:
      state_->setText(QStringLiteral("getrennt, neuer Versuch"));
      break;
    case PortState::Retrying:
      state_->setText(QStringLiteral("getrennt, neuer Versuch jede Sekunde"));
      break;
  }
}

void LinkStatusBar::SetLastPoll(const QDateTime& when) {
  poll_->setText(QStringLiteral("Abfrage ") + when.toString(QStringLiteral("hh:mm:ss")));
}

void LinkStatusBar::SetCounters(const brixola::monitor::Counters& c,
                                const brixola::FindingCounts& findings) {
  const auto n = [&c](Counter which) { return QString::number(c.Get(which)); };
  uint64_t injected = 0;
  for (Counter f = Counter::FaultsNak;; f = static_cast<Counter>(static_cast<int>(f) + 1)) {
    injected += c.Get(f);
    if (f == Counter::FaultsBadCheck) break;
  }
  // What the register sent and what the simulator injected are told apart: "NAK erhalten"
  // counts the register's NAKs, "Störungen" every fault injected.
  QString line =
      QStringLiteral(
          "Abfragen %1  Telegramme %2/%3  Blöcke %4/%5  NAK erhalten "
          "%6  Timeouts %7  Störungen %8")
          .arg(n(Counter::PollsAnswered), n(Counter::TelegramsGood), n(Counter::TelegramsBadLrc),
               n(Counter::BlocksGood), n(Counter::BlocksBadCheck), n(Counter::NaksReceived))
          .arg(c.Get(Counter::Timeouts) + c.Get(Counter::ExchangesAbandoned))
          .arg(injected);
  if (findings.Total() != 0) line += QStringLiteral("  Kassenfehler %1").arg(findings.Total());
  counters_->setText(line);
  QString all;
  for (std::size_t i = 0; i < brixola::monitor::kCounterCount; ++i) {
    const auto which = static_cast<Counter>(i);
    if (!all.isEmpty()) all += QLatin1Char('\n');
    all += CounterTitle(i) + QStringLiteral(": ") + n(which);
  }
  for (const brixola::FindingInfo& info : brixola::kFindingInfos) {
    all += QStringLiteral("\nKassenfehler, ") +
           QString::fromUtf8(info.title.data(), static_cast<qsizetype>(info.title.size())) +
           QStringLiteral(": ") + QString::number(findings.Get(info.kind));
  }
  counters_->setToolTip(all);
}

void LinkStatusBar::SetArmedFaults(const QString& text) {
  faults_->setText(QStringLiteral("Störung: ") + text);
  faults_->setVisible(!text.isEmpty());
}

}  // namespace brixola

#include "statusline.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace brixola {

using brixola::monitor::Counter;

LinkStatusBar::LinkStatusBar(QWidget* parent)
    : QWidget(parent),
      port_(new QLabel(this)),
      state_(new QLabel(this)),
      poll_(new QLabel(QStringLiteral("Abfrage -"), this)),
      counters_(new QLabel(this)),
      reset_(new QPushButton(QStringLiteral("Zurücksetzen"), this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 0, 2, 0);
  layout->addWidget(port_);
  layout->addWidget(state_);
  layout->addWidget(poll_);
  layout->addWidget(counters_, 1);
  layout->addWidget(reset_);
  reset_->setFlat(true);
  reset_->setToolTip(QStringLiteral("Zähler zurücksetzen"));
  // The counters give way first when the window is narrow; the tooltip names every counter.
  counters_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  connect(reset_, &QPushButton::clicked, this, &LinkStatusBar::resetCounters);
  SetPort(QString(), PortState::Closed);
  SetCounters({});
}

void LinkStatusBar::SetPort(const QString& deviceAndSettings, PortState state) {
  port_->setText(deviceAndSettings);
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
  }
}

void LinkStatusBar::SetLastPoll(const QDateTime& when) {
  poll_->setText(QStringLiteral("Abfrage ") + when.toString(QStringLiteral("hh:mm:ss")));
}

void LinkStatusBar::SetCounters(const brixola::monitor::Counters& c,
                                const brixola::FindingCounts& findings) {
  const auto n = [&c](Counter which) { return QString::number(c.Get(which)); };
  QString line =
      QStringLiteral("Abfragen %1  Telegramme %2/%3  Blöcke %4/%5  NAK %6  Timeouts %7")
          .arg(n(Counter::PollsAnswered), n(Counter::TelegramsGood), n(Counter::TelegramsBadLrc),
               n(Counter::BlocksGood), n(Counter::BlocksBadCheck), n(Counter::NaksReceived))
          .arg(c.Get(Counter::Timeouts) + c.Get(Counter::ExchangesAbandoned));
  if (findings.Total() != 0) line += QStringLiteral("  Kassenfehler %1").arg(findings.Total());
  counters_->setText(line);
  QString all;
  for (std::size_t i = 0; i < brixola::monitor::kCounterCount; ++i) {
    const auto which = static_cast<Counter>(i);
    if (!all.isEmpty()) all += QLatin1Char('\n');
    all += QString::fromLatin1(brixola::monitor::CounterName(which)) + QLatin1Char(' ') + n(which);
  }
  for (const brixola::FindingInfo& info : brixola::kFindingInfos) {
    all += QStringLiteral("\nfindings_") + QString::fromLatin1(info.key) + QLatin1Char(' ') +
           QString::number(findings.Get(info.kind)) + QStringLiteral(" (") +
           QString::fromUtf8(info.title.data(), static_cast<qsizetype>(info.title.size())) +
           QLatin1Char(')');
  }
  counters_->setToolTip(all);
}

}  // namespace brixola

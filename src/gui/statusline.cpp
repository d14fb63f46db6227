#include "statusline.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

using brixola::monitor::Counter;

TStatusZeile::TStatusZeile(QWidget* parent)
    : QWidget(parent),
      port_(new QLabel(this)),
      state_(new QLabel(this)),
      poll_(new QLabel(QStringLiteral("letzte Abfrage: -"), this)),
      counters_(new QLabel(this)),
      reset_(new QPushButton(QStringLiteral("Zähler zurücksetzen"), this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 0, 2, 0);
  layout->addWidget(port_);
  layout->addWidget(state_);
  layout->addWidget(poll_);
  layout->addWidget(counters_, 1);
  layout->addWidget(reset_);
  reset_->setFlat(true);
  connect(reset_, &QPushButton::clicked, this, &TStatusZeile::resetCounters);
  SetPort(QString(), PortState::Closed);
  SetCounters({});
}

void TStatusZeile::SetPort(const QString& deviceAndSettings, PortState state) {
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

void TStatusZeile::SetLastPoll(const QDateTime& when) {
  poll_->setText(QStringLiteral("letzte Abfrage: ") + when.toString(QStringLiteral("hh:mm:ss")));
}

void TStatusZeile::SetCounters(const brixola::monitor::Counters& c) {
  counters_->setText(
      QStringLiteral("Abfragen %1  Telegramme %2/%3  Blöcke %4/%5  gesendet %6  NAK %7  "
                     "Wiederholungen %8  Timeouts %9")
          .arg(c.Get(Counter::PollsAnswered))
          .arg(c.Get(Counter::TelegramsGood))
          .arg(c.Get(Counter::TelegramsBadLrc))
          .arg(c.Get(Counter::BlocksGood))
          .arg(c.Get(Counter::BlocksBadCheck))
          .arg(c.Get(Counter::BookingsSent) + c.Get(Counter::RepliesSent))
          .arg(c.Get(Counter::NaksReceived))
          .arg(c.Get(Counter::Resends))
          .arg(c.Get(Counter::Timeouts) + c.Get(Counter::ExchangesAbandoned)));
  counters_->setToolTip(
      QStringLiteral("Telegramme gut/LRC falsch, Blöcke gut/Prüfbyte falsch, Störungen der "
                     "Schnittstelle: %1, ungültige Zeichen: %2")
          .arg(c.Get(Counter::PortLosses))
          .arg(c.Get(Counter::StrayBytes)));
}

#include "monitor/counters.h"

namespace brixola::monitor {

std::string_view CounterName(Counter c) {
  switch (c) {
    case Counter::PollsAnswered:
      return "polls_answered";
    case Counter::TelegramsGood:
      return "telegrams_good";
    case Counter::TelegramsBadLrc:
      return "telegrams_bad_lrc";
    case Counter::RepliesSent:
      return "replies_sent";
    case Counter::BookingsSent:
      return "bookings_sent";
    case Counter::AcksReceived:
      return "acks_received";
    case Counter::NaksReceived:
      return "naks_received";
    case Counter::Resends:
      return "resends";
    case Counter::Timeouts:
      return "timeouts";
    case Counter::BlocksGood:
      return "blocks_good";
    case Counter::BlocksBadCheck:
      return "blocks_bad_check";
    case Counter::BlocksSent:
      return "blocks_sent";
    case Counter::ExchangesAbandoned:
      return "exchanges_abandoned";
    case Counter::StrayBytes:
      return "stray_bytes";
    case Counter::PortLosses:
      return "port_losses";
    case Counter::FaultsNak:
      return "faults_nak";
    case Counter::FaultsSilent:
      return "faults_silent";
    case Counter::FaultsOffline:
      return "faults_offline";
    case Counter::FaultsDelay:
      return "faults_delay";
    case Counter::FaultsBadLrc:
      return "faults_bad_lrc";
    case Counter::FaultsBadCheck:
      return "faults_bad_check";
  }
  return "";
}

}  // namespace brixola::monitor

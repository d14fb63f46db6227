#include "events/event.h"

#include <array>

namespace brixola {

namespace {

constexpr std::array<std::string_view, kEventKinds> kKeys = {
    "poll_answered",
    "telegram_accepted",
    "telegram_refused",
    "reply_sent",
    "reply_repeated",
    "booking_sent",
    "booking_repeated",
    "answer_received",
    "attempt_timed_out",
    "booking_delivered",
    "booking_given_up",
    "send_refused",
    "order_booked",
    "order_refused",
    "cancellation_taken",
    "cancellation_refused",
    "waiter_cancelled",
    "table_occupied",
    "table_freed",
    "table_refused",
    "job_noted",
    "job_unknown",
    "exchange_opened",
    "exchange_completed",
    "exchange_abandoned",
    "exchange_left_open",
    "request_block_received",
    "reply_block_sent",
    "reply_block_repeated",
    "invalid_bytes",
    "fault_injected",
    "delay_full",
    "delay_dropped",
    "delay_cleared",
    "repeat_while_held",
    "held_answer_sent",
    "input_discarded",
    "port_opened",
    "port_closed",
    "port_lost",
    "port_retrying",
    "port_reopened",
    "register_type_changed",
    "port_connected",
    "frame_unfinished",
    "hold_started",
    "hold_ended",
};

}  // namespace

std::string_view EventKey(EventKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < kKeys.size() ? kKeys[i] : std::string_view{};
}

std::optional<EventKind> EventKindOfKey(std::string_view key) {
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (kKeys[i] == key) return static_cast<EventKind>(i);
  }
  return std::nullopt;
}

std::string_view PortStateName(PortState state) {
  switch (state) {
    case PortState::Closed:
      return "closed";
    case PortState::Open:
      return "open";
    case PortState::Lost:
      return "lost";
    case PortState::Retrying:
      return "retrying";
  }
  return "";
}

}  // namespace brixola

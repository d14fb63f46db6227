// The event vocabulary: every kind has its own stable key, and the bus hands each event to
// every subscriber in order, stamped with its clock.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "events/eventbus.h"

namespace brixola {
namespace {

TEST(EventKeys, EveryKindHasItsOwnKeyAndTheKeyLeadsBack) {
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < kEventKinds; ++i) {
    const auto kind = static_cast<EventKind>(i);
    const std::string_view key = EventKey(kind);
    ASSERT_FALSE(key.empty()) << i;
    EXPECT_TRUE(seen.insert(key).second) << key;
    EXPECT_EQ(key.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string_view::npos) << key;
    EXPECT_EQ(EventKindOfKey(key), kind) << key;
  }
  EXPECT_EQ(EventKindOfKey("no_such_kind"), std::nullopt);
  EXPECT_EQ(EventKindOfKey(""), std::nullopt);
}

TEST(EventKeys, KeysToolsRelyOnStayAsGiven) {
  EXPECT_EQ(EventKey(EventKind::BookingRepeated), "booking_repeated");
  EXPECT_EQ(EventKey(EventKind::ExchangeAbandoned), "exchange_abandoned");
  EXPECT_EQ(EventKey(EventKind::PollAnswered), "poll_answered");
  EXPECT_EQ(EventKey(EventKind::RegisterTypeChanged), "register_type_changed");
}

TEST(EventBus, EverySubscriberSeesEveryEventInOrderWithTheClocksTime) {
  EventBus bus;
  uint64_t now = 41;
  bus.SetClock([&now] { return ++now; });
  std::vector<std::string> seen;
  bus.Subscribe([&seen](const Event& e) {
    seen.push_back("a:" + std::string(EventKey(e.kind)) + "@" + std::to_string(e.t));
  });
  const auto b = bus.Subscribe(
      [&seen](const Event& e) { seen.push_back("b:" + std::string(EventKey(e.kind))); });
  bus.Emit(MakeEvent(EventKind::PollAnswered));
  bus.Unsubscribe(b);
  bus.Emit(MakeEvent(EventKind::TableFreed));
  EXPECT_EQ(seen, (std::vector<std::string>{"a:poll_answered@42", "b:poll_answered",
                                            "a:table_freed@43"}));
}

TEST(EventBus, AnEventEmittedByASubscriberFollowsAtOnce) {
  EventBus bus;
  std::vector<EventKind> seen;
  bus.Subscribe([&](const Event& e) {
    seen.push_back(e.kind);
    if (e.kind == EventKind::PortLost) bus.Emit(MakeEvent(EventKind::PortRetrying));
  });
  bus.Emit(MakeEvent(EventKind::PortLost));
  EXPECT_EQ(seen, (std::vector<EventKind>{EventKind::PortLost, EventKind::PortRetrying}));
}

}  // namespace
}  // namespace brixola

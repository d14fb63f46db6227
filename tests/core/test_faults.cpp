// The fault policy: the `fault ...` words and their errors, faults used up occurrence by
// occurrence, an offline time on the wrapping millisecond counter, and the listing.
#include <gtest/gtest.h>

#include <set>

#include "faults/faults.h"

namespace brixola {
namespace {

std::vector<std::string_view> Words(std::initializer_list<std::string_view> w) {
  return {w};
}

FaultPolicy Armed(std::initializer_list<std::string_view> words, uint32_t nowMs = 0) {
  std::string error;
  std::optional<FaultCommand> cmd = ParseFaultCommand(Words(words), error);
  EXPECT_TRUE(cmd) << error;
  FaultPolicy p;
  if (cmd) p.Apply(*cmd, nowMs);
  return p;
}

TEST(FaultCommand, WordsParseToWhatTheyArm) {
  using K = FaultCommand::Kind;
  struct Row {
    std::vector<std::string_view> words;
    K kind;
    Fault fault;
    std::optional<uint32_t> value;
  } rows[] = {
      {{}, K::List, Fault::Nak, std::nullopt},
      {{"off"}, K::Off, Fault::Nak, std::nullopt},
      {{"nak", "3"}, K::Arm, Fault::Nak, 3},
      {{"nak"}, K::Arm, Fault::Nak, std::nullopt},
      {{"silent", "0"}, K::Arm, Fault::Silent, 0},
      {{"bad-lrc", "100000"}, K::Arm, Fault::BadLrc, 100000},
      {{"bad-check", "1"}, K::Arm, Fault::BadCheck, 1},
      {{"offline", "86400"}, K::Arm, Fault::Offline, 86400},
      {{"offline"}, K::Arm, Fault::Offline, std::nullopt},
      {{"delay", "60000"}, K::Arm, Fault::Delay, 60000},
  };
  for (const Row& r : rows) {
    std::string error;
    std::optional<FaultCommand> cmd = ParseFaultCommand(r.words, error);
    ASSERT_TRUE(cmd) << error;
    EXPECT_EQ(cmd->kind, r.kind);
    if (r.kind == K::Arm) {
      EXPECT_EQ(cmd->fault, r.fault);
    }
    EXPECT_EQ(cmd->value, r.value);
  }
}

TEST(FaultCommand, MistakesAreRefusedWithWhatWasExpected) {
  struct Row {
    std::vector<std::string_view> words;
    const char* error;
  } rows[] = {
      {{"nack", "1"},
       "unbekannte Störung: nack (nak, silent, offline, delay, bad-lrc, bad-check, off)"},
      {{"off", "nak"}, "fault off erwartet keine Angaben"},
      {{"n\x01\xFF"}, "unbekannte Störung: n?? ("},
      {{std::string_view("abcdefghijklmnopqrstuvwxyz")},
       "unbekannte Störung: abcdefghijklmnopqrst... ("},
      {{"nak", "1", "2"}, "zu viele Angaben - fault nak [N]"},
      {{"nak", "-1"}, "N ist keine Zahl von 0 bis 100000: -1 - fault nak [N]"},
      {{"nak", "100001"}, "N ist keine Zahl von 0 bis 100000: 100001"},
      {{"silent", "x"}, "N ist keine Zahl von 0 bis 100000: x - fault silent [N]"},
      {{"bad-lrc", "99999999999"}, "N ist keine Zahl von 0 bis 100000: 99999999999"},
      {{"offline", "86401"}, "S ist keine Zahl von 0 bis 86400: 86401 - fault offline [S]"},
      {{"delay"}, "D fehlt - fault delay D"},
      {{"delay", "60001"}, "D ist keine Zahl von 0 bis 60000: 60001 - fault delay D"},
      {{"delay", "1.5"}, "D ist keine Zahl"},
      {{"nak", "+2"}, "N ist keine Zahl"},
  };
  for (const Row& r : rows) {
    std::string error;
    EXPECT_FALSE(ParseFaultCommand(r.words, error)) << r.error;
    EXPECT_NE(error.find(r.error), std::string::npos) << error;
  }
}

TEST(FaultPolicy, CountedFaultsAreUsedUpOneOccurrenceAtATime) {
  for (Fault f : {Fault::Nak, Fault::Silent, Fault::BadLrc, Fault::BadCheck}) {
    SCOPED_TRACE(FaultName(f));
    FaultPolicy p = Armed({FaultName(f), "2"});
    EXPECT_TRUE(p.Take(f));
    EXPECT_TRUE(p.Take(f));
    EXPECT_FALSE(p.Take(f));
    EXPECT_EQ(p.Injected(f), 2u);
    EXPECT_FALSE(p.Armed(0));
    for (Fault other : {Fault::Nak, Fault::Silent, Fault::BadLrc, Fault::BadCheck}) {
      if (other != f) {
        EXPECT_FALSE(p.Take(other)) << FaultName(other);
      }
    }
  }
}

TEST(FaultPolicy, AFaultWithoutCountLastsUntilClearedAndZeroDisarmsIt) {
  FaultPolicy p = Armed({"silent"});
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(p.Take(Fault::Silent));
  p.Apply({FaultCommand::Kind::Arm, Fault::Silent, 0}, 0);
  EXPECT_FALSE(p.Take(Fault::Silent));

  p.Apply({FaultCommand::Kind::Arm, Fault::Nak, std::nullopt}, 0);
  p.Apply({FaultCommand::Kind::Arm, Fault::Delay, 200}, 0);
  p.Apply({FaultCommand::Kind::Arm, Fault::Offline, std::nullopt}, 0);
  EXPECT_TRUE(p.Armed(0));
  p.Apply({FaultCommand::Kind::Off, Fault::Nak, std::nullopt}, 0);
  EXPECT_FALSE(p.Armed(0));
  EXPECT_FALSE(p.Take(Fault::Nak));
  EXPECT_FALSE(p.TakeOffline(5));
  EXPECT_EQ(p.TakeDelay(), 0u);
  EXPECT_EQ(p.Injected(Fault::Silent), 1000u) << "clearing keeps the counts";
  p.ResetCounts();
  EXPECT_EQ(p.Injected(Fault::Silent), 0u);
}

TEST(FaultPolicy, OfflineEndsAfterItsSecondsAcrossTheCounterWrap) {
  const uint32_t start = 0xFFFFF000u;  // 4096 ms before the counter wraps
  FaultPolicy p = Armed({"offline", "10"}, start);
  struct Row {
    uint32_t afterMs;
    bool offline;
  } rows[] = {{0, true}, {4095, true}, {4096, true}, {9999, true}, {10000, false}, {10001, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.afterMs);
    FaultPolicy q = p;
    EXPECT_EQ(q.TakeOffline(start + r.afterMs), r.offline);
    EXPECT_EQ(q.Armed(start + r.afterMs), r.offline);
  }
  EXPECT_TRUE(p.TakeOffline(start + 1));
  EXPECT_TRUE(p.TakeOffline(start + 2));
  EXPECT_EQ(p.Injected(Fault::Offline), 2u) << "each ignored frame counts";
  EXPECT_FALSE(p.TakeOffline(start + 10000));
  EXPECT_FALSE(p.TakeOffline(start + 1)) << "an offline time that ran out stays over";
}

TEST(FaultPolicy, DelayHoldsBackEveryAnswerUntilCleared) {
  FaultPolicy p = Armed({"delay", "250"});
  std::vector<Fault> seen;
  p.SetObserver([&seen](Fault f) { seen.push_back(f); });
  EXPECT_EQ(p.TakeDelay(), 250u);
  EXPECT_EQ(p.TakeDelay(), 250u);
  EXPECT_EQ(p.Injected(Fault::Delay), 2u);
  EXPECT_EQ(seen, (std::vector<Fault>{Fault::Delay, Fault::Delay})) << "the observer sees each";
  EXPECT_FALSE(p.Take(Fault::Delay)) << "delay and offline are asked through their own calls";
  EXPECT_FALSE(p.Take(Fault::Offline));
}

TEST(FaultPolicy, TheListingUsesTheWordsThatArmEachFault) {
  FaultPolicy p;
  EXPECT_TRUE(p.Listing(0).empty());
  const uint32_t now = 5000;
  for (auto words : {Words({"bad-check", "4"}), Words({"nak", "2"}), Words({"silent"}),
                     Words({"offline", "30"}), Words({"delay", "200"}), Words({"bad-lrc", "0"})}) {
    std::string error;
    p.Apply(*ParseFaultCommand(words, error), now);
  }
  p.Take(Fault::Nak);
  EXPECT_EQ(p.Listing(now + 2500), (std::vector<std::string>{"nak 1", "silent", "offline 28",
                                                             "delay 200", "bad-check 4"}));
  EXPECT_EQ(FaultLogLine(Fault::BadLrc, "Telegramm mit falschem LRC gesendet"),
            "Störung falscher LRC: Telegramm mit falschem LRC gesendet");
  // What a user reads: the same listing in German.
  std::vector<std::string> german;
  for (const std::string& line : p.Listing(now + 2500)) german.push_back(ListingLineText(line));
  EXPECT_EQ(german, (std::vector<std::string>{"NAK 1 Mal", "Stille", "Ausfall 28 s",
                                              "Verzögerung 200 ms", "falsche Prüfsumme 4 Mal"}));
  EXPECT_EQ(ListingLineText("nak x"), "nak x");
  EXPECT_EQ(ListingLineText("other 2"), "other 2");
}

// The command words are an interface; every text a user reads names the fault in German, one
// name per fault.
TEST(FaultWords, EachFaultHasItsCommandWordAndOneGermanTitle) {
  std::set<std::string_view> titles;
  for (std::size_t i = 0; i < kFaultKinds; ++i) {
    const auto f = static_cast<Fault>(i);
    EXPECT_EQ(FaultByName(FaultName(f)), f);
    EXPECT_NE(FaultTitle(f), FaultName(f));
    EXPECT_EQ(FaultTitleOfName(FaultName(f)), FaultTitle(f));
    EXPECT_TRUE(titles.insert(FaultTitle(f)).second) << FaultTitle(f);
    EXPECT_EQ(FaultLogLine(f, "x"), "Störung " + std::string(FaultTitle(f)) + ": x");
  }
  EXPECT_EQ(FaultByName("NAK"), std::nullopt);
  EXPECT_EQ(FaultTitleOfName("from-elsewhere"), "from-elsewhere");  // a trace written elsewhere

  struct Row {
    std::vector<std::string_view> words;
    const char* line;
  } rows[] = {
      {{"nak", "2"}, "Störung eingeschaltet: NAK 2 Mal"},
      {{"silent"}, "Störung eingeschaltet: Stille"},
      {{"offline", "30"}, "Störung eingeschaltet: Ausfall 30 s"},
      {{"offline"}, "Störung eingeschaltet: Ausfall"},
      {{"delay", "200"}, "Störung eingeschaltet: Verzögerung 200 ms"},
      {{"delay", "0"}, "Störung aus: Verzögerung"},
      {{"bad-lrc", "1"}, "Störung eingeschaltet: falscher LRC 1 Mal"},
      {{"bad-check", "0"}, "Störung aus: falsche Prüfsumme"},
      {{"off"}, "Störungen aus"},
      {{}, ""},
  };
  for (const Row& r : rows) {
    std::string error;
    const std::optional<FaultCommand> cmd = ParseFaultCommand(r.words, error);
    ASSERT_TRUE(cmd) << error;
    EXPECT_EQ(FaultCommandLogLine(*cmd), r.line);
  }
}

}  // namespace
}  // namespace brixola

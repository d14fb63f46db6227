// The emulator's command parser: good lines and bad ones, for each protocol.
#include <gtest/gtest.h>

#include "command.h"

namespace brixola::kasse {
namespace {

using Kind = Command::Kind;

TEST(KasseCommand, GoodLinesGiveTheirCommand) {
  struct Case {
    const char* line;
    Protokoll p;
    Kind kind;
    int a, b, c;
    bool hasCount;
    std::string text;
  } cases[] = {
      {"", Protokoll::Line, Kind::None, 0, 0, 0, false, ""},
      {"   # a comment", Protokoll::Line, Kind::None, 0, 0, 0, false, ""},
      {"poll", Protokoll::Line, Kind::Poll, 0, 0, 0, false, ""},
      {"fetch", Protokoll::Line, Kind::Fetch, 0, 0, 0, false, ""},
      {"fetch 3  # three\r", Protokoll::Block, Kind::Fetch, 3, 0, 0, true, ""},
      {"order 7 42 3", Protokoll::Line, Kind::Order, 7, 42, 3, false, ""},
      {"cancel\t999 99999 99999", Protokoll::Line, Kind::Cancel, 999, 99999, 99999, false, ""},
      {"waiter-cancel 124", Protokoll::Line, Kind::WaiterCancel, 124, 0, 0, false, ""},
      {"table 5 12", Protokoll::Line, Kind::Table, 5, 12, 0, false, ""},
      {"free 9999", Protokoll::Block, Kind::Free, 9999, 0, 0, false, ""},
      {"posting 5 999999 -3", Protokoll::Block, Kind::Posting, 5, 999999, -3, false, ""},
      {"short", Protokoll::Block, Kind::Short, 0, 0, 0, false, ""},
      {"job T00500012", Protokoll::Line, Kind::Job, 0, 0, 0, false, "T00500012"},
      {"job /a # b", Protokoll::Line, Kind::Job, 0, 0, 0, false, "/a # b"},
      {"job", Protokoll::Line, Kind::Job, 0, 0, 0, false, ""},
      {"raw 02 4b03 48", Protokoll::Block, Kind::Raw, 0, 0, 0, false, "\x02K\x03H"},
      {"sync 5000", Protokoll::Block, Kind::Sync, 5000, 0, 0, true, ""},
      {"nak-next", Protokoll::Line, Kind::NakNext, 0, 0, 0, false, ""},
      {"misbehave bad-lrc", Protokoll::Line, Kind::Misbehave, 0, 0, 0, false, "bad-lrc"},
      {"misbehave bad-check", Protokoll::Block, Kind::Misbehave, 0, 0, 0, false, "bad-check"},
      {"misbehave ack-all", Protokoll::Block, Kind::Misbehave, 0, 0, 0, false, "ack-all"},
      {"misbehave no-repeat # x", Protokoll::Line, Kind::Misbehave, 0, 0, 0, false, "no-repeat"},
      {"misbehave go-silent", Protokoll::Line, Kind::Misbehave, 0, 0, 0, false, "go-silent"},
      {"misbehave stray", Protokoll::Block, Kind::Misbehave, 0, 0, 0, false, "stray"},
      {"wait 250", Protokoll::Line, Kind::Wait, 250, 0, 0, false, ""},
      {"gap 100", Protokoll::Line, Kind::Gap, 100, 0, 0, false, ""},
      {"quit", Protokoll::Block, Kind::Quit, 0, 0, 0, false, ""},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<Command> cmd = ParseCommand(c.line, c.p, error);
    ASSERT_TRUE(cmd) << c.line << ": " << error;
    EXPECT_EQ(cmd->kind, c.kind) << c.line;
    EXPECT_EQ(cmd->a, c.a) << c.line;
    EXPECT_EQ(cmd->b, c.b) << c.line;
    EXPECT_EQ(cmd->c, c.c) << c.line;
    EXPECT_EQ(cmd->hasCount, c.hasCount) << c.line;
    EXPECT_EQ(cmd->text, c.text) << c.line;
  }
}

TEST(KasseCommand, BadLinesAreRefusedWithAReason) {
  struct Case {
    const char* line;
    Protokoll p;
    const char* error;
  } cases[] = {
      {"frobnicate", Protokoll::Line, "unknown command"},
      {"order 7 42", Protokoll::Line, "usage: order waiter article quantity"},
      {"order 7 42 3 4", Protokoll::Line, "usage"},
      {"order 7 x 3", Protokoll::Line, "article is not a number: x"},
      {"order 1000 1 1", Protokoll::Line, "waiter 1000 outside 0..999"},
      {"cancel 1 100000 1", Protokoll::Line, "outside"},
      {"table 100 1", Protokoll::Block, "waiter 100 outside 0..99"},
      {"free 10000", Protokoll::Block, "table 10000 outside 0..9999"},
      {"posting 5 1000000 1", Protokoll::Block, "PLU"},
      {"posting 5 42 1", Protokoll::Line, "needs the block protocol"},
      {"short", Protokoll::Line, "needs the block protocol"},
      {"poll", Protokoll::Block, "needs the line protocol"},
      {"job K", Protokoll::Block, "needs the line protocol"},
      {"order 1 1 1", Protokoll::Block, "needs the line protocol"},
      {"raw", Protokoll::Line, "raw needs hex bytes"},
      {"raw 0", Protokoll::Line, "raw needs hex bytes"},
      {"raw 0g", Protokoll::Line, "not a hex byte: 0g"},
      {"wait -1", Protokoll::Line, "outside"},
      {"gap 60001", Protokoll::Line, "outside"},
      {"gap 100", Protokoll::Block, "needs the line protocol"},
      {"fetch 1 2", Protokoll::Line, "usage: fetch [count]"},
      {"quit now", Protokoll::Line, "usage"},
      {"misbehave", Protokoll::Line, "usage: misbehave KIND (bad-lrc, bad-check, ack-all"},
      {"misbehave badly", Protokoll::Line, "usage: misbehave KIND"},
      {"misbehave stray stray", Protokoll::Line, "usage: misbehave KIND"},
      {"misbehave bad-lrc", Protokoll::Block, "misbehave bad-lrc needs the line protocol"},
      {"misbehave bad-check", Protokoll::Line, "misbehave bad-check needs the block protocol"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseCommand(c.line, c.p, error)) << c.line;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.line << ": " << error;
  }
}

}  // namespace
}  // namespace brixola::kasse

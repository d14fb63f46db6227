// The emulator's command parser: good lines and bad ones, for each protocol.
#include <gtest/gtest.h>

#include "command.h"

namespace brixola::kasse {
namespace {

using Kind = Command::Kind;

TEST(KasseCommand, GoodLinesGiveTheirCommand) {
  struct Case {
    const char* line;
    WireProtocol p;
    Kind kind;
    int a, b, c;
    bool hasCount;
    std::string text;
  } cases[] = {
      {"", WireProtocol::Line, Kind::None, 0, 0, 0, false, ""},
      {"   # a comment", WireProtocol::Line, Kind::None, 0, 0, 0, false, ""},
      {"poll", WireProtocol::Line, Kind::Poll, 0, 0, 0, false, ""},
      {"fetch", WireProtocol::Line, Kind::Fetch, 0, 0, 0, false, ""},
      {"fetch 3  # three\r", WireProtocol::Block, Kind::Fetch, 3, 0, 0, true, ""},
      {"order 7 42 3", WireProtocol::Line, Kind::Order, 7, 42, 3, false, ""},
      {"cancel\t999 99999 99999", WireProtocol::Line, Kind::Cancel, 999, 99999, 99999, false, ""},
      {"waiter-cancel 124", WireProtocol::Line, Kind::WaiterCancel, 124, 0, 0, false, ""},
      {"table 5 12", WireProtocol::Line, Kind::Table, 5, 12, 0, false, ""},
      {"free 9999", WireProtocol::Block, Kind::Free, 9999, 0, 0, false, ""},
      {"posting 5 999999 -3", WireProtocol::Block, Kind::Posting, 5, 999999, -3, false, ""},
      {"short", WireProtocol::Block, Kind::Short, 0, 0, 0, false, ""},
      {"job T00500012", WireProtocol::Line, Kind::Job, 0, 0, 0, false, "T00500012"},
      {"job /a # b", WireProtocol::Line, Kind::Job, 0, 0, 0, false, "/a # b"},
      {"job", WireProtocol::Line, Kind::Job, 0, 0, 0, false, ""},
      {"raw 02 4b03 48", WireProtocol::Block, Kind::Raw, 0, 0, 0, false, "\x02K\x03H"},
      {"sync 5000", WireProtocol::Block, Kind::Sync, 5000, 0, 0, true, ""},
      {"nak-next", WireProtocol::Line, Kind::NakNext, 0, 0, 0, false, ""},
      {"misbehave bad-lrc", WireProtocol::Line, Kind::Misbehave, 0, 0, 0, false, "bad-lrc"},
      {"misbehave bad-check", WireProtocol::Block, Kind::Misbehave, 0, 0, 0, false, "bad-check"},
      {"misbehave ack-all", WireProtocol::Block, Kind::Misbehave, 0, 0, 0, false, "ack-all"},
      {"misbehave no-repeat # x", WireProtocol::Line, Kind::Misbehave, 0, 0, 0, false, "no-repeat"},
      {"misbehave go-silent", WireProtocol::Line, Kind::Misbehave, 0, 0, 0, false, "go-silent"},
      {"misbehave stray", WireProtocol::Block, Kind::Misbehave, 0, 0, 0, false, "stray"},
      {"wait 250", WireProtocol::Line, Kind::Wait, 250, 0, 0, false, ""},
      {"gap 100", WireProtocol::Line, Kind::Gap, 100, 0, 0, false, ""},
      {"quit", WireProtocol::Block, Kind::Quit, 0, 0, 0, false, ""},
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
    WireProtocol p;
    const char* error;
  } cases[] = {
      {"frobnicate", WireProtocol::Line, "unknown command"},
      {"order 7 42", WireProtocol::Line, "usage: order waiter article quantity"},
      {"order 7 42 3 4", WireProtocol::Line, "usage"},
      {"order 7 x 3", WireProtocol::Line, "article is not a number: x"},
      {"order 1000 1 1", WireProtocol::Line, "waiter 1000 outside 0..999"},
      {"cancel 1 100000 1", WireProtocol::Line, "outside"},
      {"table 100 1", WireProtocol::Block, "waiter 100 outside 0..99"},
      {"free 10000", WireProtocol::Block, "table 10000 outside 0..9999"},
      {"posting 5 1000000 1", WireProtocol::Block, "PLU"},
      {"posting 5 42 1", WireProtocol::Line, "needs the block protocol"},
      {"short", WireProtocol::Line, "needs the block protocol"},
      {"poll", WireProtocol::Block, "needs the line protocol"},
      {"job K", WireProtocol::Block, "needs the line protocol"},
      {"order 1 1 1", WireProtocol::Block, "needs the line protocol"},
      {"raw", WireProtocol::Line, "raw needs hex bytes"},
      {"raw 0", WireProtocol::Line, "raw needs hex bytes"},
      {"raw 0g", WireProtocol::Line, "not a hex byte: 0g"},
      {"wait -1", WireProtocol::Line, "outside"},
      {"gap 60001", WireProtocol::Line, "outside"},
      {"gap 100", WireProtocol::Block, "needs the line protocol"},
      {"fetch 1 2", WireProtocol::Line, "usage: fetch [count]"},
      {"quit now", WireProtocol::Line, "usage"},
      {"misbehave", WireProtocol::Line, "usage: misbehave KIND (bad-lrc, bad-check, ack-all"},
      {"misbehave badly", WireProtocol::Line, "usage: misbehave KIND"},
      {"misbehave stray stray", WireProtocol::Line, "usage: misbehave KIND"},
      {"misbehave bad-lrc", WireProtocol::Block, "misbehave bad-lrc needs the line protocol"},
      {"misbehave bad-check", WireProtocol::Line, "misbehave bad-check needs the block protocol"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseCommand(c.line, c.p, error)) << c.line;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.line << ": " << error;
  }
}

}  // namespace
}  // namespace brixola::kasse

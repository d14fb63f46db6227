// The Telnet session with the COM port option, bytes in and bytes out: the opening, the line
// settings once the server agrees, 0xFF doubled both ways, refusals of other options without
// loops, the server's answers checked, and every split of a received stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/telnet.h"

namespace brixola::net {
namespace {

using namespace telnet;
using Report = TelnetSession::Report;

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

std::string Sub(uint8_t command, const std::string& value) {
  return B({kIac, kSb, kComPort, command}) + value + B({kIac, kSe});
}

// The settings of 9600 7O1: SET-BAUDRATE, -DATASIZE, -PARITY, -STOPSIZE, -CONTROL.
std::string LineOf9600_7O1() {
  return Sub(kSetBaudrate, B({0, 0, 0x25, 0x80})) + Sub(kSetDatasize, B({7})) +
         Sub(kSetParity, B({2})) + Sub(kSetStopsize, B({1})) + Sub(kSetControl, B({1}));
}

TEST(TelnetSession, OpensAndSendsTheLineSettingsOnceTheServerAgrees) {
  TelnetSession t;
  EXPECT_EQ(t.Start(ComLineOf(9600, 7, 1, 0)),
            B({kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kWill, kComPort}));
  std::string data;
  // The server agrees to what was asked: no answers, no settings yet (DO COM-PORT missing).
  EXPECT_EQ(t.Receive(B({kIac, kDo, kBinary, kIac, kWill, kBinary}), data), "");
  EXPECT_EQ(t.SetLine(ComLineOf(9600, 7, 1, 0)), "");  // waits for the option
  EXPECT_FALSE(t.ComPortAgreed());
  EXPECT_EQ(t.Receive(B({kIac, kDo, kComPort}), data), LineOf9600_7O1());
  EXPECT_TRUE(t.ComPortAgreed());
  EXPECT_EQ(data, "");
  // The server confirms each value: nothing to report.
  t.Receive(Sub(101, B({0, 0, 0x25, 0x80})) + Sub(102, B({7})) + Sub(103, B({2})) +
                Sub(104, B({1})) + Sub(105, B({1})),
            data);
  EXPECT_TRUE(t.TakeReports().empty());
  // New settings go out at once now.
  EXPECT_EQ(t.SetLine(ComLineOf(19200, 8, 0, 2)),
            Sub(kSetBaudrate, B({0, 0, 0x4b, 0x00})) + Sub(kSetDatasize, B({8})) +
                Sub(kSetParity, B({1})) + Sub(kSetStopsize, B({2})) + Sub(kSetControl, B({1})));
}

TEST(TelnetSession, DoublesAn0xFFInDataAndInSettings) {
  std::string out;
  TelnetSession::Escape(B({0x02, 0xff, 0xff, 0x03}), out);
  EXPECT_EQ(out, B({0x02, 0xff, 0xff, 0xff, 0xff, 0x03}));

  TelnetSession t;
  t.Start(ComLineOf(0x0001ffff, 8, 0, 0));
  std::string data;
  const std::string settings = t.Receive(B({kIac, kDo, kComPort}), data);
  EXPECT_EQ(settings.substr(0, 12),
            B({kIac, kSb, kComPort, kSetBaudrate, 0, 1, 0xff, 0xff, 0xff, 0xff, kIac, kSe}));
  // The server's answer with a doubled 0xFF in its value is read as the same rate.
  t.Receive(Sub(101, B({0, 1, 0xff, 0xff, 0xff, 0xff})), data);
  EXPECT_TRUE(t.TakeReports().empty());
}

TEST(TelnetSession, RefusesOtherOptionsOnceAndNeverLoops) {
  TelnetSession t;
  t.Start(ComLineOf(9600, 8, 0, 0));
  std::string data;
  // ser2net and others offer ECHO and ask for the terminal type and the window size.
  EXPECT_EQ(t.Receive(B({kIac, kWill, 1, kIac, kDo, 24, kIac, kDo, 31}), data),
            B({kIac, kDont, 1, kIac, kWont, 24, kIac, kWont, 31}));
  // Their acknowledgements of the refusals are not answered again.
  EXPECT_EQ(t.Receive(B({kIac, kWont, 1, kIac, kDont, 24, kIac, kDont, 31}), data), "");
  // Suppress go-ahead is taken; offered twice, it is agreed once.
  EXPECT_EQ(t.Receive(B({kIac, kWill, kSuppressGoAhead}), data), B({kIac, kDo, kSuppressGoAhead}));
  EXPECT_EQ(t.Receive(B({kIac, kWill, kSuppressGoAhead}), data), "");
  // Commands without an option (NOP, GA) carry no data.
  EXPECT_EQ(t.Receive(B({'A', kIac, 241, 'B', kIac, 249, 'C'}), data), "");
  EXPECT_EQ(data, "ABC");
}

// A server that repeats a request draws one answer per change of state (RFC 1143), so that its
// loop cannot make the session's answers grow; one that keeps negotiating beyond any real
// server's need floods the session and is answered no more.
TEST(TelnetSession, AnswersOnceAChangeOfStateAndTellsAFloodingServer) {
  struct Case {
    const char* name;
    std::string request;  // sent over and over
    std::string firstAnswer;
    bool answeredEachTime;  // a real change of state each time
  };
  const Case cases[] = {
      {"DO an option refused", B({kIac, kDo, 1}), B({kIac, kWont, 1}), false},
      {"WILL an option refused", B({kIac, kWill, 200}), B({kIac, kDont, 200}), false},
      {"both in turn", B({kIac, kDo, 1, kIac, kWill, 200}), B({kIac, kWont, 1, kIac, kDont, 200}),
       false},
      {"DO of a taken option", B({kIac, kDo, kBinary}), "", false},
      {"WILL and WONT of a taken option in turn",
       B({kIac, kWill, kSuppressGoAhead, kIac, kWont, kSuppressGoAhead}),
       B({kIac, kDo, kSuppressGoAhead, kIac, kDont, kSuppressGoAhead}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetSession t;
    t.Start(ComLineOf(9600, 8, 0, 0));
    std::string data;
    t.Receive(B({kIac, kDo, kBinary, kIac, kWill, kBinary}), data);  // agreed as asked
    EXPECT_EQ(t.Receive(c.request, data), c.firstAnswer);
    std::string later;
    int rounds = 1;
    while (!t.Flooded() && rounds < 10 * TelnetSession::kMaxNegotiations) {
      later += t.Receive(c.request, data);
      ++rounds;
    }
    EXPECT_TRUE(t.Flooded());
    EXPECT_LE(rounds, TelnetSession::kMaxNegotiations);
    if (c.answeredEachTime) {
      EXPECT_LE(later.size(), c.firstAnswer.size() * static_cast<std::size_t>(rounds));
      EXPECT_FALSE(later.empty());
    } else {
      EXPECT_EQ(later, "");
    }
    // Flooded: nothing is answered any more, not even a real change.
    EXPECT_EQ(t.Receive(B({kIac, kWill, kSuppressGoAhead, kIac, kDo, 24}), data), "");
    EXPECT_EQ(data, "");
  }
}

TEST(TelnetSession, ReportsARefusedOptionAndSettingsTheServerChanged) {
  TelnetSession t;
  t.Start(ComLineOf(9600, 7, 1, 0));
  std::string data;
  t.Receive(B({kIac, kDo, kComPort}), data);
  t.Receive(Sub(101, B({0, 0, 0x12, 0xc0})) + Sub(102, B({8})) + Sub(103, B({1})) +
                Sub(104, B({2})) + Sub(105, B({3})),
            data);
  EXPECT_EQ(t.TakeReports(), (std::vector<Report>{{Report::Kind::Baudrate, 9600, 4800},
                                                  {Report::Kind::Datasize, 7, 8},
                                                  {Report::Kind::Parity, 2, 1},
                                                  {Report::Kind::Stopsize, 1, 2},
                                                  {Report::Kind::Control, 1, 3}}));
  EXPECT_TRUE(t.TakeReports().empty());
  // The same differing answers again are not news; after new settings they are.
  t.Receive(Sub(101, B({0, 0, 0x12, 0xc0})) + Sub(102, B({8})), data);
  EXPECT_TRUE(t.TakeReports().empty());
  t.SetLine(ComLineOf(9600, 7, 1, 0));
  t.Receive(Sub(101, B({0, 0, 0x12, 0xc0})), data);
  EXPECT_EQ(t.TakeReports(), (std::vector<Report>{{Report::Kind::Baudrate, 9600, 4800}}));

  TelnetSession refused;
  refused.Start(ComLineOf(9600, 7, 1, 0));
  EXPECT_EQ(refused.Receive(B({kIac, kDont, kComPort}), data), "");  // it was asked: no answer
  EXPECT_EQ(refused.TakeReports(), (std::vector<Report>{{Report::Kind::OptionRefused}}));
  EXPECT_EQ(refused.SetLine(ComLineOf(9600, 7, 1, 0)), "");
  // A later DONT of the same option is neither answered nor reported again.
  EXPECT_EQ(refused.Receive(B({kIac, kDont, kComPort}), data), "");
  EXPECT_TRUE(refused.TakeReports().empty());
}

TEST(TelnetSession, SkipsAnOverlongSubnegotiationAndKeepsTheDataAroundIt) {
  TelnetSession t;
  t.Start(ComLineOf(9600, 8, 0, 0));
  std::string data;
  std::string longSub = B({kIac, kSb, kComPort, 101});
  longSub += std::string(TelnetSession::kMaxSubnegotiation * 4, '\x01');
  longSub += B({kIac, kIac}) + B({kIac, kSe});
  t.Receive("x" + longSub + "y", data);
  EXPECT_EQ(data, "xy");
  EXPECT_TRUE(t.TakeReports().empty());
}

// A stream of data, negotiations and a subnegotiation gives the same data and answers however
// TCP cuts it into reads.
TEST(TelnetSession, EverySplitOfTheStreamGivesTheSameResult) {
  const std::string stream = B({0x05, kIac, kIac, kIac, kDo, kComPort, 0x02}) +
                             Sub(101, B({0, 0, 0x25, 0x80})) +
                             B({kIac, kWill, 1, 'K', kIac, kIac, 0x03, kIac, 241, 0x10});
  auto run = [&](std::size_t split, std::string& data, std::string& answers) {
    TelnetSession t;
    t.Start(ComLineOf(9600, 8, 0, 0));
    answers = t.Receive(stream.substr(0, split), data);
    answers += t.Receive(stream.substr(split), data);
    return t.TakeReports().size();
  };
  std::string wantData, wantAnswers;
  ASSERT_EQ(run(0, wantData, wantAnswers), 0u);
  EXPECT_EQ(wantData, B({0x05, 0xff, 0x02, 'K', 0xff, 0x03, 0x10}));
  for (std::size_t split = 1; split < stream.size(); ++split) {
    SCOPED_TRACE("split after byte " + std::to_string(split));
    std::string data, answers;
    EXPECT_EQ(run(split, data, answers), 0u);
    EXPECT_EQ(data, wantData);
    EXPECT_EQ(answers, wantAnswers);
  }
}

}  // namespace
}  // namespace brixola::net

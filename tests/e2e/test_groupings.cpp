// Every exchange gives the same answers however its bytes are grouped into reads: USB adapters
// and pseudo-terminals hand over many bytes at once, a 9600-baud line one at a time. Each row
// plays one exchange against brixola-headless over a pseudo-terminal pair and over TCP (which
// batches and splits bytes anywhere), once with the register's bytes in one write and once
// split after every byte, and checks what the register sees and that every order and booking
// is carried out exactly once.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/headless_run.h"
#include "oracle.h"
#include "childprocess.h"
#include "register_pty.h"
#include "settings/globdef.h"
#include "tcpchannel.h"

namespace brixola::e2e {
namespace {

const std::string kBin = BRIXOLA_BIN_DIR;
constexpr char kStx = 2, kEtx = 3, kEot = 4, kEnq = 5, kAck = 6, kDle = 16, kNak = 21;
constexpr int kTimeoutMs = 300;  // Timeout2 (ms) and Timeout1 (ticks) of these runs
constexpr int kAnswerMs = 3000;  // how long the register waits for an answer

std::string Telegram(const std::string& text) {
  return test::OracleTelegram(text);
}

// DLE STX data check DLE ETX, each DLE of the data and the check doubled.
std::string Block(const std::string& data) {
  std::string frame{kDle, kStx};
  char check = 0;
  auto put = [&](char b) {
    if (b == kDle) frame += kDle;
    frame += b;
  };
  for (char b : data) {
    put(b);
    check = static_cast<char>(check ^ b);
  }
  put(check);
  return frame + kDle + kEtx;
}

// A request block of 20 data bytes with the job code at position 7.
std::string Request(char job, const std::vector<std::pair<int, char>>& fields = {}) {
  std::string data(20, '\0');
  data[6] = job;
  data[7] = 7;
  for (auto [pos, value] : fields) data[static_cast<std::size_t>(pos - 1)] = value;
  return data;
}

int Count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

// A register type and the way to the simulator: a pseudo-terminal pair, or TCP (the test
// listens on the loopback interface and the simulator connects with tcp:127.0.0.1:PORT).
struct Way {
  int typ = 0;
  bool tcp = false;
};

std::string WayName(const Way& w) {
  return std::string(w.typ == 2   ? "Tarvenik"
                     : w.typ == 0 ? "Brixola"
                                  : "Ventra") +
         (w.tcp ? "OverTcp" : "OverPty");
}

// brixola-headless on the slave of a pseudo-terminal pair or on TCP; the test plays the
// register.
class Link {
 public:
  explicit Link(const Way& way) {
    TKonfig k = KonfigDefault;
    k.KassenTyp = static_cast<uint8_t>(way.typ);
    k.ComNr = 1;
    k.Timeout1 = kTimeoutMs;
    k.Timeout2 = kTimeoutMs;
    SaveConfig(k, dir_.path() + "/Brixola.CFG");
    try {
      if (way.tcp) {
        uint16_t port = 0;
        pty_ = kasse::TcpChannel::Listen("127.0.0.1", 0, port);
        slave_ = "tcp:127.0.0.1:" + std::to_string(port);
      } else {
        pty_ = OpenRegisterPty(slave_);
      }
    } catch (const kasse::OpenError&) {
      return;
    }
    sim_ =
        std::make_unique<Process>(std::vector<std::string>{kBin + "/brixola-headless"}, dir_.path(),
                                  std::vector<std::string>{"BRIXOLA_COM1=" + slave_});
  }

  bool Ok() const { return sim_ != nullptr; }
  Process& Sim() { return *sim_; }

  // Writes `bytes` in one write (split 0) or as two writes cut after `split` bytes, with a
  // pause in between long enough for the simulator to read the first part.
  void Send(const std::string& bytes, std::size_t split = 0) {
    if (split == 0 || split >= bytes.size()) {
      pty_->Write(bytes);
      return;
    }
    pty_->Write(bytes.substr(0, split));
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    pty_->Write(bytes.substr(split));
  }

  // The bytes that arrive until `done` holds for them, or `ms` pass.
  std::string ReadUntil(const std::function<bool(const std::string&)>& done, int ms = kAnswerMs) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done(got) && std::chrono::steady_clock::now() < deadline) {
      if (std::optional<uint8_t> b = pty_->Read(10)) got.push_back(static_cast<char>(*b));
    }
    return got;
  }
  std::string ReadExactly(std::size_t n, int ms = kAnswerMs) {
    return ReadUntil([n](const std::string& s) { return s.size() >= n; }, ms);
  }
  // One telegram: STX ... ETX LRC.
  std::string ReadTelegram() {
    return ReadUntil([](const std::string& s) {
      std::size_t etx = s.find(kEtx);
      return etx != std::string::npos && s.size() > etx + 1;
    });
  }
  // One block frame: DLE STX ... DLE ETX (a doubled DLE never ends it).
  std::string ReadBlock() {
    return ReadUntil([](const std::string& s) {
      for (std::size_t i = 2; i + 1 < s.size(); ++i) {
        if (s[i] == kDle) {
          if (s[i + 1] == kEtx) return true;
          ++i;
        }
      }
      return false;
    });
  }
  std::string Quiet(int ms) { return Drain(*pty_, ms); }

  // Asks for data until the simulator answers with EOT (block protocol, queue empty).
  bool SyncBlock() {
    for (int i = 0; i < 100; ++i) {
      pty_->Write(std::string{kEot, '0', kEnq});
      if (ReadExactly(1, 100) == std::string(1, kEot)) {
        Quiet(50);
        return true;
      }
    }
    return false;
  }
  // Polls until the simulator answers (it is starting up).
  bool Sync() {
    for (int i = 0; i < 100; ++i) {
      pty_->Write(std::string(1, kEnq));
      if (ReadExactly(1, 100) == std::string(1, kAck)) {
        Quiet(50);
        return true;
      }
    }
    return false;
  }
  // A console command and its answer ("queue", "tables"): the lines before ".", without the
  // log lines ("hh:nn:ss text") that may come in between.
  std::string List(const std::string& command) {
    const std::size_t from = sim_->OutSize();
    sim_->Write(command + "\n");
    // The answer ends with a line "." (at the very start when nothing came before it).
    std::optional<std::size_t> end =
        from > 0 ? sim_->WaitOut("\n.\n", from - 1) : sim_->WaitOut(".\n", 0);
    if (!end) return "(no answer)";
    if (from == 0 && *end == 0) return "";
    const std::string out = sim_->Out();
    std::string lines;
    for (std::size_t pos = from; pos <= *end;) {
      const std::size_t nl = out.find('\n', pos);
      const std::string line = out.substr(pos, nl - pos);
      const bool logLine = line.size() > 9 && line[2] == ':' && line[5] == ':' && line[8] == ' ';
      if (!line.empty() && !logLine) lines += line + "\n";
      pos = nl + 1;
    }
    return lines;
  }
  // Queues a booking and waits until the queue shows it.
  bool Book() {
    sim_->Write("book 5 12 42 1\n");
    for (int i = 0; i < 100; ++i) {
      if (List("queue").find("42") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string LogSince(std::size_t from) { return sim_->OutFrom(from); }

 private:
  TempDir dir_;
  std::string slave_;
  std::unique_ptr<kasse::Channel> pty_;  // the register's end
  std::unique_ptr<Process> sim_;
};

// The split points of a row: one write, then after each byte.
std::vector<std::size_t> Splits(const std::string& bytes) {
  std::vector<std::size_t> s{0};
  for (std::size_t i = 1; i < bytes.size(); ++i) s.push_back(i);
  return s;
}

const std::string kOrder = "/00700042+00003";
const std::string kOrderLog = "Bestellung : Kellner 007, Artikel 00042, +00003 Stück";

class LineGroupings : public ::testing::TestWithParam<Way> {};

// The register ACKs a booking and sends its next telegram, an order, at once.
TEST_P(LineGroupings, AckPlusTheNextTelegram) {
  Link link(GetParam());
  ASSERT_TRUE(link.Ok());
  ASSERT_TRUE(link.Sync());
  const std::string bytes = std::string(1, kAck) + Telegram(kOrder);
  for (std::size_t split : Splits(bytes)) {
    SCOPED_TRACE("split after byte " + std::to_string(split));
    ASSERT_TRUE(link.Book());
    const std::size_t from = link.Sim().OutSize();
    link.Send(Telegram("K"));
    const std::string booking = link.ReadTelegram();
    ASSERT_EQ(booking.substr(0, 1), std::string(1, kStx));
    link.Send(bytes, split);
    EXPECT_EQ(link.ReadExactly(1), std::string(1, kAck));  // the order's ACK
    EXPECT_EQ(link.Quiet(100), "");
    EXPECT_EQ(link.List("queue"), "");
    const std::string log = link.LogSince(from);
    EXPECT_EQ(Count(log, "Meldung abgesetzt"), 1) << log;
    EXPECT_EQ(Count(log, kOrderLog), 1) << log;
    EXPECT_EQ(Count(log, "LRC falsch"), 0) << log;
  }
  EXPECT_EQ(FindingsIn(link.List("stats")), 0u);
}

// The register NAKs a booking and polls at once: the booking is sent again and the poll is
// answered.
TEST_P(LineGroupings, NakPlusEnq) {
  Link link(GetParam());
  ASSERT_TRUE(link.Ok());
  ASSERT_TRUE(link.Sync());
  const std::string bytes{kNak, kEnq};
  for (std::size_t split : Splits(bytes)) {
    SCOPED_TRACE("split after byte " + std::to_string(split));
    ASSERT_TRUE(link.Book());
    const std::size_t from = link.Sim().OutSize();
    link.Send(Telegram("K"));
    const std::string booking = link.ReadTelegram();
    link.Send(bytes, split);
    const std::string answer = link.ReadExactly(booking.size() + 1);
    EXPECT_EQ(Count(answer, booking), 1);
    EXPECT_EQ(Count(answer, std::string(1, kAck)), 1);
    link.Send(std::string(1, kAck));
    EXPECT_EQ(link.Quiet(100), "");
    EXPECT_EQ(link.List("queue"), "");
    const std::string log = link.LogSince(from);
    EXPECT_EQ(Count(log, "NAK erhalten, Sendeversuch1"), 1) << log;
    EXPECT_EQ(Count(log, "Meldung abgesetzt"), 1) << log;
  }
  EXPECT_EQ(FindingsIn(link.List("stats")), 0u);
}

// An order and a data request in one go: the order's ACK comes first, then the booking.
TEST_P(LineGroupings, AnOrderPlusK) {
  Link link(GetParam());
  ASSERT_TRUE(link.Ok());
  ASSERT_TRUE(link.Sync());
  const std::string bytes = Telegram(kOrder) + Telegram("K");
  for (std::size_t split : Splits(bytes)) {
    SCOPED_TRACE("split after byte " + std::to_string(split));
    ASSERT_TRUE(link.Book());
    const std::size_t from = link.Sim().OutSize();
    link.Send(bytes, split);
    const std::string answer = link.ReadTelegram();
    ASSERT_GE(answer.size(), 2u);
    EXPECT_EQ(answer[0], kAck);
    EXPECT_EQ(answer[1], kStx);
    link.Send(std::string(1, kAck));
    EXPECT_EQ(link.Quiet(100), "");
    EXPECT_EQ(link.List("queue"), "");
    const std::string log = link.LogSince(from);
    EXPECT_EQ(Count(log, kOrderLog), 1) << log;
    EXPECT_EQ(Count(log, "Meldung abgesetzt"), 1) << log;
  }
  EXPECT_EQ(FindingsIn(link.List("stats")), 0u);
}

// While a booking waits for its ACK the register sends a waiter cancellation instead. The ACK
// to the cancellation's reply does not count for the booking: the booking goes out again
// after its time-out and leaves the queue only with its own ACK.
TEST_P(LineGroupings, ATelegramSentWhileABookingWaits) {
  Link link(GetParam());
  ASSERT_TRUE(link.Ok());
  ASSERT_TRUE(link.Sync());
  const std::string bytes = Telegram("Z007");
  for (std::size_t split : {std::size_t{0}, std::size_t{1}, bytes.size() - 1}) {
    SCOPED_TRACE("split after byte " + std::to_string(split));
    ASSERT_TRUE(link.Book());
    const std::size_t from = link.Sim().OutSize();
    link.Send(Telegram("K"));
    const std::string booking = link.ReadTelegram();
    link.Send(bytes, split);
    EXPECT_EQ(link.ReadTelegram(), Telegram("Z00700000-00000"));
    link.Send(std::string(1, kAck));
    EXPECT_EQ(link.ReadTelegram(), booking);  // after the booking's own time-out
    EXPECT_EQ(link.List("queue").find("42") != std::string::npos, true);
    link.Send(std::string(1, kAck));
    EXPECT_EQ(link.Quiet(100), "");
    EXPECT_EQ(link.List("queue"), "");
    const std::string log = link.LogSince(from);
    EXPECT_EQ(Count(log, "Meldung abgesetzt \"Z00700000-00000\""), 1) << log;
    EXPECT_EQ(Count(log, "Meldung abgesetzt"), 2) << log;
    EXPECT_EQ(Count(log, "Timeout Antwort, Sendeversuch 1"), 1) << log;
  }
  // Each split left the booking's first attempt without an answer: one finding each.
  const std::string stats = link.List("stats");
  EXPECT_EQ(FindingsIn(stats, "line_no_answer"), 3u) << stats;
  EXPECT_EQ(FindingsIn(stats), 3u) << stats;
}

INSTANTIATE_TEST_SUITE_P(RegisterTypes, LineGroupings,
                         ::testing::Values(Way{0, false}, Way{1, false}, Way{0, true},
                                           Way{1, true}),
                         [](const ::testing::TestParamInfo<Way>& info) {
                           return WayName(info.param);
                         });

// The block protocol: a receive exchange with `request`, each transmission of the register
// split at `split` (0: one write).
void Receive(Link& link, const std::string& request, std::size_t split) {
  link.Send(std::string{kEot, '1', kEnq}, split);
  EXPECT_EQ(link.ReadExactly(2), (std::string{kDle, '0'}));
  link.Send(Block(request), split);
  EXPECT_EQ(link.ReadExactly(2), (std::string{kDle, '1'}));
  link.Send(std::string(1, kEot));
}

class BlockGroupings : public ::testing::TestWithParam<Way> {};

TEST_P(BlockGroupings, AReceiveAndSendExchangeSplitAnywhere) {
  Link link(GetParam());
  ASSERT_TRUE(link.Ok());
  ASSERT_TRUE(link.SyncBlock());
  // A table job: waiter 5 occupies table 12.
  const std::string request = Request(5, {{16, 0x05}, {17, 0x12}, {20, 1}});
  for (std::size_t split : Splits(Block(request))) {
    SCOPED_TRACE("split after byte " + std::to_string(split));
    const std::size_t from = link.Sim().OutSize();
    Receive(link, request, split);
    link.Send(std::string{kEot, '0', kEnq}, split);
    const std::string reply = link.ReadBlock();
    EXPECT_EQ(reply.substr(0, 2), (std::string{kDle, kStx}));
    link.Send(std::string{kDle, '0'}, split);
    EXPECT_EQ(link.ReadExactly(1), std::string(1, kEot));
    EXPECT_EQ(link.Quiet(50), "");
    EXPECT_EQ(Count(link.LogSince(from), "Tisch Belegen -> S: 5 Tisch: 12"), 1);
  }
  EXPECT_EQ(FindingsIn(link.List("stats")), 0u);
}

// A booking reply the register NAKs and then leaves unanswered stays first in the queue, with
// a log line, and goes out at the next send exchange.
TEST_P(BlockGroupings, AnUnacknowledgedBookingBlockStaysQueued) {
  Link link(GetParam());
  ASSERT_TRUE(link.Ok());
  ASSERT_TRUE(link.SyncBlock());
  ASSERT_TRUE(link.Book());
  const std::size_t from = link.Sim().OutSize();
  Receive(link, Request(2), 0);
  link.Send(std::string{kEot, '0', kEnq});
  const std::string reply = link.ReadBlock();
  ASSERT_EQ(reply.substr(0, 2), (std::string{kDle, kStx}));
  link.Send(std::string(1, kNak));
  EXPECT_EQ(link.ReadBlock(), reply);           // the same frame again
  EXPECT_EQ(link.Quiet(kTimeoutMs + 300), "");  // the exchange expires
  EXPECT_NE(link.List("queue").find("42"), std::string::npos);
  EXPECT_EQ(Count(link.LogSince(from), "bleibt im Sendebuffer"), 1) << link.LogSince(from);

  link.Send(std::string{kEot, '0', kEnq});
  const std::string again = link.ReadBlock();
  EXPECT_EQ(again.substr(19, 10), reply.substr(19, 10));  // the same booking's data
  link.Send((std::string{kDle, '0'}));
  EXPECT_EQ(link.ReadExactly(1), std::string(1, kEot));
  EXPECT_EQ(link.List("queue"), "");
  // The queue is empty now: the next send exchange is answered with EOT.
  link.Send(std::string{kEot, '0', kEnq});
  EXPECT_EQ(link.ReadExactly(1), std::string(1, kEot));
}

// The data bytes of a table job without check byte and DLE ETX: the exchange expires, and the
// bytes never become a job.
TEST_P(BlockGroupings, ABlockCutOffBeforeItsCheckByteIsNoJob) {
  Link link(GetParam());
  ASSERT_TRUE(link.Ok());
  ASSERT_TRUE(link.SyncBlock());
  const std::string request = Request(5, {{16, 0x05}, {17, 0x12}, {20, 1}});
  const std::size_t from = link.Sim().OutSize();
  link.Send(std::string{kEot, '1', kEnq});
  EXPECT_EQ(link.ReadExactly(2), (std::string{kDle, '0'}));
  link.Send(std::string{kDle, kStx} + request);
  EXPECT_EQ(link.Quiet(kTimeoutMs + 300), "");  // the exchange expires
  link.Send(std::string{kEot, '0', kEnq});
  EXPECT_EQ(link.ReadExactly(1), std::string(1, kEot));
  EXPECT_EQ(link.List("tables"), "");
  EXPECT_EQ(Count(link.LogSince(from), "Tisch Belegen"), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, BlockGroupings, ::testing::Values(Way{2, false}, Way{2, true}),
                         [](const ::testing::TestParamInfo<Way>& info) {
                           return WayName(info.param);
                         });

}  // namespace
}  // namespace brixola::e2e

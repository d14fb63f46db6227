// Soak: brixola-headless served over a pseudo-terminal pair for BRIXOLA_SOAK_SECONDS (60 by
// default; longer by hand) by a register that keeps to the line protocol (register type 0,
// BRIXOLA, whose table jobs keep the open-tables register). The register mixes polls, data
// requests, orders, cancellations, waiter cancellations, table jobs, garbage bytes and
// telegrams with a wrong LRC between its telegrams; the operator queues bookings and frees
// tables through stdin. Every answer on the wire is checked against a model of the ledger as
// it goes. At the end: every queued booking was fetched exactly once, the queue is empty, the
// open tables and the ordered quantities are what the jobs left, and the resident memory is
// where it was after the warm-up.
//
//   BRIXOLA_SOAK_SECONDS=3600 build/ci/tests/soak_tests
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "e2e/soak_register.h"
#include "settings/globdef.h"

namespace brixola::soak {
namespace {

const std::string kBin = BRIXOLA_BIN_DIR;

double SoakSeconds() {
  const char* v = std::getenv("BRIXOLA_SOAK_SECONDS");
  const double s = v != nullptr ? std::atof(v) : 0;
  return s > 0 ? s : 60;
}

std::string Z(long value, int width) {
  std::string d = std::to_string(value);
  if (d.size() < static_cast<std::size_t>(width)) d.insert(0, width - d.size(), '0');
  return d;
}

// The register, the simulator and the model of what the simulator must hold.
class SoakRun {
 public:
  SoakRun() {
    char tmpl[] = "/tmp/brixola-soak-XXXXXX";
    if (::mkdtemp(tmpl) != nullptr) dir_ = tmpl;
    TKonfig k = KonfigDefault;
    k.KassenTyp = 0;  // BRIXOLA: table jobs keep the open-tables register
    k.ComNr = 1;
    k.Timeout2 = 5000;
    SaveConfig(k, dir_ + "/Brixola.CFG");
    try {
      pty_ = e2e::OpenRegisterPty(slave_);
    } catch (const kasse::OpenError&) {
      return;
    }
    sim_ = std::make_unique<Process>(std::vector<std::string>{kBin + "/brixola-headless"}, dir_,
                                     std::vector<std::string>{"BRIXOLA_COM1=" + slave_});
  }
  ~SoakRun() {
    sim_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  Process& Sim() { return *sim_; }
  bool PtyOk() const { return pty_ != nullptr && !dir_.empty(); }
  std::map<std::string, int> counts;  // operations carried out, by name

  // ---- the register's steps; each gives "" or what went wrong ----

  // ENQ until ACK: the simulator is starting, or a poll was dropped with the invalid bytes
  // before it (the report comes out before the waiting input is discarded). A poll that was
  // dropped is never answered; a late ACK is taken in after the one that ends the wait.
  std::string Sync(int ms = kAnswerMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (int attempt = 0; Clock::now() < deadline; ++attempt) {
      pty_->Write(std::string(1, ENQ));
      std::optional<uint8_t> b = pty_->Read(100);
      if (b && *b == ACK) {
        if (attempt > 0) ++counts["poll again"];
        if (attempt > 0) {  // late answers to earlier polls
          std::string late = e2e::Drain(*pty_, 300);
          if (late.find_first_not_of(ACK) != std::string::npos) return "sync: stray bytes";
        }
        return "";
      }
      if (b) return "sync: ENQ answered with byte " + std::to_string(*b);
    }
    return "sync: no ACK to ENQ";
  }

  std::string Poll() {
    pty_->Write(std::string(1, ENQ));
    std::string a = ReadAnswer(*pty_);
    return a == "ACK" ? "" : "poll answered with " + a;
  }

  // The register takes a telegram: ACK, then a poll whose ACK shows that the simulator has
  // left its sender's wait before the register sends again.
  std::string Accept() {
    pty_->Write(std::string(1, ACK));
    return Poll();
  }

  // The operator queues a booking with a PLU/table combination of its own.
  std::string Book() {
    const long n = bookings_++;
    const long plu = n % 99999 + 1, table = n / 99999 % 10000;
    const int service = Pick(1, 99), quantity = Pick(1, 99);
    const std::string line = Z(service, 3) + Z(table, 5) + Z(plu, 5) + Z(quantity, 5) + "+0000001";
    if (!queued_.insert(line).second) return "book: the test made a booking twice";
    const bool ok = sim_->Write("book " + std::to_string(service) + " " + std::to_string(table) +
                                " " + std::to_string(plu) + " " + std::to_string(quantity) + "\n");
    return ok ? "" : "book: stdin closed";
  }

  // Data requests until the queue is empty or `max` bookings came.
  std::string Fetch(long max) {
    for (long i = 0; i < max; ++i) {
      pty_->Write(Telegram("K"));
      std::string a = ReadAnswer(*pty_);
      if (a == "ACK") return "";
      if (a.rfind("T:", 0) != 0) return "fetch: answered with " + a;
      const std::string line = a.substr(2);
      if (!queued_.count(line)) return "fetch: a booking never queued: " + line;
      if (!fetched_.insert(line).second) return "fetch: fetched twice: " + line;
      if (std::string e = Accept(); !e.empty()) return "fetch: " + e;
    }
    return "";
  }

  std::string Order() {
    const int w = Pick(1, 30), a = Pick(1, 60), q = Pick(1, 9);
    pty_->Write(Telegram("/" + Z(w, 3) + Z(a, 5) + "+" + Z(q, 5)));
    std::string ans = ReadAnswer(*pty_);
    if (ans != "ACK") return "order: answered with " + ans;
    int& cell = ordered_[{w, a}];
    cell = std::min(255, cell + q);
    return "";
  }

  // A cancellation of `q` (a random one when 0): the reply carries q when the ledger held at
  // least q, else 0.
  std::string Cancel(int w = 0, int a = 0, int q = 0) {
    if (w == 0) {
      w = Pick(1, 30);
      a = Pick(1, 60);
      q = Pick(1, 9);
    }
    pty_->Write(Telegram("/" + Z(w, 3) + Z(a, 5) + "-" + Z(q, 5)));
    int& cell = ordered_[{w, a}];
    const bool taken = cell >= q;
    if (taken) cell -= q;
    const std::string expected = "T:/" + Z(w, 3) + Z(a, 5) + "-" + Z(taken ? q : 0, 5);
    std::string ans = ReadAnswer(*pty_);
    if (ans != expected) return "cancel: expected " + expected + ", got " + ans;
    return Accept();
  }

  std::string WaiterCancel() {
    const int w = Pick(1, 30);
    pty_->Write(Telegram("Z" + Z(w, 3)));
    const std::string expected = "T:Z" + Z(w, 3) + "00000-00000";
    std::string ans = ReadAnswer(*pty_);
    if (ans != expected) return "waiter cancel: expected " + expected + ", got " + ans;
    for (auto& [key, q] : ordered_)
      if (key.first == w) q = 0;
    return Accept();
  }

  // A table occupied by a waiter, or freed (waiter 0).
  std::string Table() {
    const int w = Pick(0, 3) == 0 ? 0 : Pick(1, 255), t = Pick(1, 400);
    pty_->Write(Telegram("T" + Z(w, 3) + Z(t, 5)));
    std::string ans = ReadAnswer(*pty_);
    if (ans != "ACK") return "table: answered with " + ans;
    if (w == 0) {
      tables_.erase(t);
    } else {
      tables_[t] = w;
    }
    return "";
  }

  // Line noise between telegrams: the simulator reports it and drops what is waiting.
  std::string Garbage() {
    std::string junk;
    for (int i = Pick(1, 40); i > 0; --i) {
      char b = static_cast<char>(Pick(0, 255));
      if (b == STX || b == ENQ || b == ACK || b == NAK || b == EOT) b = '?';
      junk.push_back(b);
    }
    const std::size_t from = sim_->OutSize();
    pty_->Write(junk);
    // The heading, then the line of hex digits; right after it the waiting input is dropped.
    const std::string heading = " Ungültige Zeichen ausserhalb Datenstrom :\n";
    std::optional<std::size_t> at = sim_->WaitOut(heading, from, kAnswerMs);
    if (!at || !sim_->WaitOut("\n", *at + heading.size(), kAnswerMs))
      return "garbage: not reported";
    // A register pauses after line noise: the pseudo-terminal may hand the noise over in more
    // than one piece, and each piece's report drops whatever waits behind it. A poll that is
    // dropped all the same is sent again by Sync.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Sync();
  }

  // A telegram spoilt on the way: NAK, and nothing changes.
  std::string BadLrc() {
    const std::string text = "T" + Z(Pick(1, 255), 3) + Z(Pick(1, 400), 5);
    std::string frame = Telegram(text);
    frame.back() = static_cast<char>((frame.back() + 1) & 0x7F);
    pty_->Write(frame);
    std::string ans = ReadAnswer(*pty_);
    return ans == "NAK" ? "" : "bad LRC: answered with " + ans;
  }

  // The operator frees a table ("Tisch löschen"); then the open tables are compared.
  std::string OperatorFree() {
    int t = Pick(1, 400);
    if (!tables_.empty() && Pick(0, 1) == 0) {
      auto it = tables_.begin();
      std::advance(it, Pick(0, static_cast<int>(tables_.size()) - 1));
      t = it->first;
    }
    if (!sim_->Write("free " + std::to_string(t) + "\n")) return "free: stdin closed";
    tables_.erase(t);
    return CheckTables();
  }

  std::string CheckTables() {
    std::vector<std::string> want;
    for (const auto& [t, w] : tables_) want.push_back("T:" + Z(t, 4) + " - S:" + std::to_string(w));
    std::vector<std::string> got = List("tables");
    if (got == want) return "";
    return "tables: " + std::to_string(got.size()) + " lines, expected " +
           std::to_string(want.size()) + (got.empty() ? "" : " (first: " + got.front() + ")");
  }

  // The answer of `tables` or `queue` (lines without a time stamp before the line ".").
  std::vector<std::string> List(const std::string& command) {
    const std::size_t from = sim_->OutSize();
    sim_->Write(command + "\n");
    std::optional<std::size_t> end = sim_->WaitOut("\n.\n", from > 0 ? from - 1 : 0, kAnswerMs);
    if (!end) return {"(no answer)"};
    std::string out = sim_->OutFrom(from);
    out.resize(*end + 1 - from);
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < out.size();) {
      std::size_t nl = out.find('\n', pos);
      std::string line = out.substr(pos, nl - pos);
      pos = nl + 1;
      // Log lines start with "hh:nn:ss ".
      const bool logLine = line.size() >= 9 && line[2] == ':' && line[5] == ':' && line[8] == ' ';
      if (!line.empty() && !logLine) lines.push_back(line);
    }
    return lines;
  }

  // One operation of the mix, chosen at random.
  std::string Step() {
    const int r = Pick(0, 99);
    auto run = [this](const char* name, const std::string& error) {
      ++counts[name];
      return error.empty() ? "" : std::string(name) + ": " + error;
    };
    if (r < 15) return run("poll", Poll());
    if (r < 35) return run("book", Book());
    if (r < 48) return run("fetch", Fetch(Pick(1, 5)));
    if (r < 63) return run("order", Order());
    if (r < 73) return run("cancel", Cancel());
    if (r < 75) return run("waiter-cancel", WaiterCancel());
    if (r < 88) return run("table", Table());
    if (r < 94) return run("garbage", Garbage());
    if (r < 97) return run("bad-lrc", BadLrc());
    return run("operator-free", OperatorFree());
  }

  // The end: every booking fetched once, the queue empty.
  std::string DrainAndCheckBookings() {
    if (List("queue").size() != queued_.size() - fetched_.size()) {
      return "queue: " + std::to_string(List("queue").size()) + " lines, expected " +
             std::to_string(queued_.size() - fetched_.size());
    }
    if (std::string e = Fetch(1000000); !e.empty()) return e;
    if (fetched_ != queued_) {
      return "fetched " + std::to_string(fetched_.size()) + " of " +
             std::to_string(queued_.size()) + " bookings";
    }
    if (!List("queue").empty()) return "the queue is not empty";
    return "";
  }

  // The end: each ordered quantity cancelled exactly; one more piece is refused.
  std::string CheckQuantities() {
    for (auto [key, q] : ordered_) {
      if (q == 0) continue;
      if (std::string e = Cancel(key.first, key.second, q); !e.empty()) return e;
      if (std::string e = Cancel(key.first, key.second, 1); !e.empty()) return e;
    }
    return "";
  }

  std::size_t Queued() const { return queued_.size(); }

 private:
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  std::string dir_;
  std::string slave_;
  std::unique_ptr<kasse::FdChannel> pty_;
  std::unique_ptr<Process> sim_;
  std::mt19937 rng_{20240917};
  long bookings_ = 0;
  std::set<std::string> queued_, fetched_;
  std::map<std::pair<int, int>, int> ordered_;  // (waiter, article) -> quantity
  std::map<int, int> tables_;                   // table -> waiter
};

TEST(Soak, MixedTrafficLosesNothingAndKeepsMemoryFlat) {
  const double seconds = SoakSeconds();
  const double warmSeconds = std::min(10.0, seconds / 5);
  SoakRun run;
  ASSERT_TRUE(run.PtyOk());
  ASSERT_EQ(run.Sync(30000), "") << run.Sim().Err();

  auto mix = [&](double s) {
    const auto end = Clock::now() + std::chrono::duration<double>(s);
    while (Clock::now() < end) {
      std::string error = run.Step();
      if (!error.empty()) return error;
    }
    return std::string();
  };

  ASSERT_EQ(mix(warmSeconds), "");
  const long rssWarm = run.Sim().RssKb();
  ASSERT_EQ(mix(seconds - warmSeconds), "");

  ASSERT_EQ(run.DrainAndCheckBookings(), "");
  EXPECT_EQ(run.CheckTables(), "");
  EXPECT_EQ(run.CheckQuantities(), "");
  ASSERT_EQ(run.Poll(), "");
  const long rssEnd = run.Sim().RssKb();

  std::string ops;
  for (const auto& [name, n] : run.counts) ops += " " + name + " " + std::to_string(n);
  std::printf("soak %.0f s:%s; bookings %zu; VmRSS after warm-up %ld KiB, at the end %ld KiB\n",
              seconds, ops.c_str(), run.Queued(), rssWarm, rssEnd);
  ::testing::Test::RecordProperty("vmrss_warm_kib", std::to_string(rssWarm));
  ::testing::Test::RecordProperty("vmrss_end_kib", std::to_string(rssEnd));
  ASSERT_GT(rssWarm, 0);
  // Flat: the log keeps 51 lines, the queue is empty again; allocator slack stays small.
  // Not under AddressSanitizer, whose quarantine keeps freed memory on purpose.
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LE(rssEnd, rssWarm + std::max(2048L, rssWarm / 10));
#endif

  run.Sim().Write("quit\n");
  EXPECT_EQ(run.Sim().WaitExit(kAnswerMs), 0);
  EXPECT_EQ(run.Sim().Err(), "");
}

}  // namespace
}  // namespace brixola::soak

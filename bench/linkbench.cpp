// brixola-bench: the simulator's figures over a real pseudo-terminal pair. This program plays
// the register on the master end; the simulator (brixola-headless, the window program
// brixola, or brixola-bench-window, the window with bookings queued at start) runs as a child
// process in a fresh working directory with a Brixola.CFG written for the case, its port 1
// named by BRIXOLA_COM1. Each figure is printed with its median, 99th percentile and number
// of samples, next to its goal.
//
//   brixola-bench [--bin-dir DIR] [--enq N] [--k N] [--drain N] [--cpu-seconds S]
//                 [--soak-seconds S] [--only headless|window]
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "benchutil.h"
#include "linkwire.h"
#include "settings/globdef.h"

using namespace brixola;
using namespace brixola::bench;

namespace {

struct Options {
  std::string binDir = BRIXOLA_BIN_DIR;
  int enqSamples = 2000;
  int kSamples = 200;
  int drain = 1000;
  double cpuSeconds = 10;
  double soakSeconds = 30;
  bool headless = true;
  bool window = true;
};

// ---- the table of figures ------------------------------------------------------------------

struct Row {
  std::string figure, program, p50, p99, n, goal, verdict;
};
std::vector<Row> rows;

std::string Fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

void Note(const std::string& text) {
  std::cerr << "  " << text << std::endl;
}

// A latency figure in ms with goals on p50 and p99 (0: no goal).
void AddLatency(const std::string& figure, const std::string& program,
                const std::vector<double>& us, double goalP50Ms, double goalP99Ms) {
  Summary s = Summarize(us);
  const double p50 = s.p50 / 1000.0, p99 = s.p99 / 1000.0;
  Row r{figure, program, Fmt("%.3f ms", p50), Fmt("%.3f ms", p99), std::to_string(s.n), "", ""};
  if (goalP50Ms > 0) {
    r.goal = "p50 <= " + Fmt("%g", goalP50Ms) + " ms, p99 <= " + Fmt("%g", goalP99Ms) + " ms";
    r.verdict = (p50 <= goalP50Ms && p99 <= goalP99Ms) ? "met" : "MISSED";
  }
  Note(figure + " [" + program + "]: p50 " + r.p50 + ", p99 " + r.p99 + ", max " +
       Fmt("%.3f ms", s.max / 1000.0) + ", n " + r.n);
  rows.push_back(r);
}

void AddValue(const std::string& figure, const std::string& program, const std::string& value,
              const std::string& n, const std::string& goal = "", const std::string& verdict = "") {
  Note(figure + " [" + program + "]: " + value);
  rows.push_back({figure, program, value, "", n, goal, verdict});
}

void AddFailure(const std::string& figure, const std::string& program, const std::string& why) {
  Note(figure + " [" + program + "] FAILED: " + why);
  rows.push_back({figure, program, "failed: " + why, "", "", "", "FAILED"});
}

void PrintTable() {
  std::vector<std::string> head = {"figure", "program", "p50 / value", "p99", "n", "goal", ""};
  std::vector<std::size_t> w(head.size());
  auto cells = [](const Row& r) {
    return std::vector<std::string>{r.figure, r.program, r.p50, r.p99, r.n, r.goal, r.verdict};
  };
  for (std::size_t i = 0; i < head.size(); ++i) w[i] = head[i].size();
  for (const Row& r : rows) {
    auto c = cells(r);
    for (std::size_t i = 0; i < c.size(); ++i) w[i] = std::max(w[i], c[i].size());
  }
  auto line = [&](const std::vector<std::string>& c) {
    std::string s = "|";
    for (std::size_t i = 0; i < c.size(); ++i)
      s += " " + c[i] + std::string(w[i] - c[i].size(), ' ') + " |";
    std::cout << s << "\n";
  };
  line(head);
  std::vector<std::string> sep;
  for (std::size_t x : w) sep.push_back(std::string(x, '-'));
  line(sep);
  for (const Row& r : rows) line(cells(r));
  std::cout.flush();
}

// ---- a simulator under test ------------------------------------------------------------------

enum class Program { Headless, Window, WindowHost };

TKonfig Config(uint8_t typ, int32_t timeout2) {
  TKonfig k = KonfigDefault;  // register type 1, COM1 9600 7O1
  k.KassenTyp = typ;
  k.ComNr = 1;
  k.Timeout2 = timeout2;
  if (typ == 2) {  // the block register's line: 9600 8N2
    k.DatenBits = 8;
    k.Paritaet = 0;
    k.StoppBits = 2;
  }
  return k;
}

class Session {
 public:
  Session(const Options& o, Program program, const TKonfig& konfig, int bookAtStart = 0,
          const std::vector<std::string>& extraArgs = {})
      : program_(program) {
    SaveConfig(konfig, dir_.Path() + "/Brixola.CFG");
    std::vector<std::string> argv, env = {"BRIXOLA_COM1=" + slave_};
    switch (program) {
      case Program::Headless:
        argv = {o.binDir + "/brixola-headless"};
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        break;
      case Program::Window:
        argv = {o.binDir + "/brixola"};
        env.push_back("QT_QPA_PLATFORM=offscreen");
        break;
      case Program::WindowHost:
        argv = {o.binDir + "/bench/brixola-bench-window", "--book", std::to_string(bookAtStart)};
        env.push_back("QT_QPA_PLATFORM=offscreen");
        break;
    }
    child_ = std::make_unique<Child>(argv, dir_.Path(), env, dir_.Path() + "/stderr.txt");
    if (program == Program::WindowHost && !child_->WaitOut("READY\n", 0, 60000)) {
      throw BenchError("the window host did not start");
    }
    if (konfig.KassenTyp == 2) {
      SyncBlock(*pty_, 30000);
    } else {
      SyncLine(*pty_, 30000);
    }
  }
  ~Session() {
    if (program_ == Program::Headless && child_->Running()) {
      try {
        child_->Write("quit\n");
      } catch (const BenchError&) {
      }
      child_->WaitExit(5000);
    }
  }

  kasse::FdChannel& Pty() { return *pty_; }
  Child& Proc() { return *child_; }
  std::string Stderr() {
    std::ifstream f(dir_.Path() + "/stderr.txt");
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }

  // brixola-headless: queue bookings through its stdin and wait until they are all queued.
  void Book(int count, int firstPlu) {
    std::string cmds;
    for (int i = 0; i < count; ++i) {
      const int plu = firstPlu + i;
      cmds += "book 1 " + std::to_string(plu % 9999 + 1) + " " + std::to_string(plu) + " 1\n";
    }
    const std::size_t from = child_->OutSize();
    child_->Write(cmds + "queue\n");
    if (!child_->WaitOut("\n.\n", from > 0 ? from - 1 : 0, 60000)) {
      throw BenchError("the bookings were not queued");
    }
  }

 private:
  Program program_;
  TempDir dir_;
  std::string slave_;
  std::unique_ptr<kasse::FdChannel> pty_ = OpenRegisterPty(slave_);
  std::unique_ptr<Child> child_;
};

// A pause of 0 to 2 ms, so that requests meet the simulator at every phase of its poll timer.
class Jitter {
 public:
  void operator()() { SleepMs(dist_(rng_)); }

 private:
  std::mt19937 rng_{12345};
  std::uniform_real_distribution<double> dist_{0.0, 2.0};
};

void RunCase(const std::string& figure, const std::string& program,
             const std::function<void()>& body) {
  try {
    body();
  } catch (const BenchError& e) {
    AddFailure(figure, program, e.what());
  } catch (const std::runtime_error& e) {  // the pseudo-terminal failed or closed
    AddFailure(figure, program, e.what());
  }
}

// ---- figures -------------------------------------------------------------------------------

void EnqLatency(Session& s, const Options& o, const std::string& program) {
  Jitter jitter;
  for (int i = 0; i < 50; ++i) Poll(s.Pty());  // warm-up
  std::vector<double> us;
  for (int i = 0; i < o.enqSamples; ++i) {
    jitter();
    us.push_back(Poll(s.Pty()));
  }
  AddLatency("ENQ -> ACK", program, us, 1.5, 3.0);
}

void IdleCpu(Session& s, const Options& o, const std::string& program) {
  SleepMs(1000);  // let start-up settle
  const double pct = CpuPercent(s.Proc(), o.cpuSeconds);
  AddValue("CPU idle, port open", program, Fmt("%.2f %%", pct), Fmt("%g s", o.cpuSeconds), "<= 2 %",
           pct <= 2.0 ? "met" : "MISSED");
}

// The data request meets a booking and the register never answers: the simulator's telegram
// sender waits (Timeout2 15000 ms). Measured during the first attempt, then acknowledged.
void WaitCpu(Session& s, const Options& o, const std::string& program) {
  const auto t0 = Clock::now();
  s.Pty().Write(kasse::EncodeTelegram("K"));
  LineAnswer a = ReadLineAnswer(s.Pty(), 5000);
  if (a.kind != LineAnswer::Kind::Telegram) throw BenchError("no booking telegram");
  const double pct = CpuPercent(s.Proc(), o.cpuSeconds);
  if (MicrosBetween(t0, Clock::now()) > 14000e3) {
    throw BenchError("the measurement outlasted the first attempt");
  }
  AcceptTelegram(s.Pty());
  AddValue("CPU while SendTelegram waits", program, Fmt("%.2f %%", pct), Fmt("%g s", o.cpuSeconds),
           "<= 5 %", pct <= 5.0 ? "met" : "MISSED");
}

void LineRequestLatency(Session& s, int count, const std::string& program) {
  Jitter jitter;
  std::vector<double> us;
  for (int i = 0; i < count; ++i) {
    jitter();
    double first = 0;
    if (!FetchLine(s.Pty(), &first)) throw BenchError("the queue ran empty");
    us.push_back(first);
  }
  AddLatency("line: K -> first byte of booking", program, us, 0, 0);
}

void LineDrain(Session& s, int expected, const std::string& program) {
  std::set<std::string> seen;
  const auto t0 = Clock::now();
  int count = 0;
  while (std::optional<std::string> line = FetchLine(s.Pty())) {
    ++count;
    seen.insert(*line);
    if (count > expected + 10) throw BenchError("the queue does not end");
  }
  const double sec = MicrosBetween(t0, Clock::now()) / 1e6;
  if (count != expected || static_cast<int>(seen.size()) != expected) {
    throw BenchError("drained " + std::to_string(count) + " (" + std::to_string(seen.size()) +
                     " distinct), expected " + std::to_string(expected));
  }
  AddValue("line: drain of queued bookings", program,
           Fmt("%.0f bookings/s", count / sec) + Fmt(" (%.2f s)", sec), std::to_string(count));
}

void BlockFigures(const Options& o) {
  const std::string program = "headless";
  Session s(o, Program::Headless, Config(2, 1000));
  // Request latency: one job-2 request, then one send exchange per booking.
  s.Book(o.kSamples, 1);
  ReceiveExchange(s.Pty(), kasse::FetchRequest());
  Jitter jitter;
  std::vector<double> us;
  for (int i = 0; i < o.kSamples; ++i) {
    jitter();
    double first = 0;
    if (!SendExchange(s.Pty(), &first)) throw BenchError("the queue ran empty");
    us.push_back(first);
  }
  if (SendExchange(s.Pty())) throw BenchError("more bookings than queued");
  AddLatency("block: EOT '0' ENQ -> first byte of booking reply", program, us, 0, 0);

  // Drain: the job-2 request and the send exchanges until the simulator answers EOT.
  s.Book(o.drain, 100000 - o.drain);
  std::set<int> plus;
  const auto t0 = Clock::now();
  ReceiveExchange(s.Pty(), kasse::FetchRequest());
  int count = 0;
  while (std::optional<std::string> reply = SendExchange(s.Pty())) {
    plus.insert(kasse::DecodeBookingReply(*reply).plu);
    if (++count > o.drain + 10) throw BenchError("the queue does not end");
  }
  const double sec = MicrosBetween(t0, Clock::now()) / 1e6;
  if (count != o.drain || static_cast<int>(plus.size()) != o.drain) {
    throw BenchError("drained " + std::to_string(count) + ", expected " + std::to_string(o.drain));
  }
  AddValue("block: drain of queued bookings", program,
           Fmt("%.0f bookings/s", count / sec) + Fmt(" (%.2f s)", sec), std::to_string(count));
}

// A short soak: the register's jobs mixed with polls, fetches and garbage bytes, as fast as
// the protocol allows. Bookings are queued through stdin where the program has one.
void Soak(Session& s, const Options& o, bool withBookings) {
  std::mt19937 rng(777);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto z = [](int v, int width) {
    std::string d = std::to_string(v);
    return std::string(static_cast<std::size_t>(width) - std::min<std::size_t>(d.size(), width),
                       '0') +
           d;
  };
  kasse::Channel& pty = s.Pty();
  std::map<std::pair<int, int>, int> ordered;  // (waiter, article) -> quantity
  int plu = 1, queued = 0;
  const auto end = Clock::now() + std::chrono::duration<double>(o.soakSeconds);
  while (Clock::now() < end) {
    const int op = pick(0, 9);
    const int w = pick(1, 20), a = pick(1, 50);
    if (op <= 1) {
      Poll(pty);
    } else if (op == 2) {  // order
      const int q = pick(1, 5);
      pty.Write(kasse::EncodeTelegram("/" + z(w, 3) + z(a, 5) + "+" + z(q, 5)));
      if (ReadLineAnswer(pty, 5000).kind != LineAnswer::Kind::Ack) throw BenchError("order");
      ordered[{w, a}] = std::min(255, ordered[{w, a}] + q);
    } else if (op == 3) {  // cancellation: the reply telegram, acknowledged
      const int q = pick(1, 5);
      pty.Write(kasse::EncodeTelegram("/" + z(w, 3) + z(a, 5) + "-" + z(q, 5)));
      LineAnswer r = ReadLineAnswer(pty, 5000);
      const bool taken = ordered[{w, a}] >= q;
      if (taken) ordered[{w, a}] -= q;
      if (r.kind != LineAnswer::Kind::Telegram ||
          r.text != "/" + z(w, 3) + z(a, 5) + "-" + z(taken ? q : 0, 5)) {
        throw BenchError("cancellation reply");
      }
      AcceptTelegram(pty);
    } else if (op == 4) {  // table occupied or freed
      pty.Write(kasse::EncodeTelegram("T" + z(pick(0, 1) ? w : 0, 3) + z(pick(1, 9999), 5)));
      if (ReadLineAnswer(pty, 5000).kind != LineAnswer::Kind::Ack) throw BenchError("table");
    } else if (op == 5) {  // garbage bytes, reported and dropped by the simulator
      std::string junk;
      for (int i = pick(1, 40); i > 0; --i) {
        uint8_t b = static_cast<uint8_t>(pick(0, 255));
        if (b == STX || b == ENQ || b == ACK || b == NAK) b = 'x';
        junk.push_back(static_cast<char>(b));
      }
      pty.Write(junk);
      SleepMs(5);
      SyncLine(pty, 5000);
    } else if (op == 6 && pick(0, 9) == 0) {  // waiter cancellation
      pty.Write(kasse::EncodeTelegram("Z" + z(w, 3)));
      LineAnswer r = ReadLineAnswer(pty, 5000);
      if (r.kind != LineAnswer::Kind::Telegram || r.text != "Z" + z(w, 3) + "00000-00000") {
        throw BenchError("waiter cancellation reply");
      }
      for (auto& [key, q] : ordered)
        if (key.first == w) q = 0;
      AcceptTelegram(pty);
    } else if (op == 7 && withBookings) {
      s.Proc().Write("book 2 " + std::to_string(pick(1, 9999)) + " " +
                     std::to_string(plu++ % 99999 + 1) + " 1\n");
      ++queued;
    } else {  // data request: everything queued so far
      while (FetchLine(pty)) --queued;
    }
  }
  if (withBookings) {  // every booking written to stdin is queued by now
    const std::size_t from = s.Proc().OutSize();
    s.Proc().Write("queue\n");
    if (!s.Proc().WaitOut("\n.\n", from > 0 ? from - 1 : 0, 20000)) throw BenchError("queue");
  }
  while (FetchLine(pty)) --queued;
  if (queued != 0) throw BenchError("bookings lost: " + std::to_string(queued));
}

void HeadlessLine(const Options& o) {
  const std::string program = "headless";
  Session s(o, Program::Headless, Config(1, 15000));
  SleepMs(1000);
  const long rssStart = s.Proc().RssKb();
  RunCase("CPU idle, port open", program, [&] { IdleCpu(s, o, program); });
  RunCase("ENQ -> ACK", program, [&] { EnqLatency(s, o, program); });
  RunCase("line: K -> first byte of booking", program, [&] {
    s.Book(o.kSamples, 1);
    LineRequestLatency(s, o.kSamples, program);
  });
  RunCase("CPU while SendTelegram waits", program, [&] {
    s.Book(1, 50000);
    WaitCpu(s, o, program);
  });
  RunCase("line: drain of queued bookings", program, [&] {
    s.Book(o.drain, 60000);
    LineDrain(s, o.drain, program);
  });
  RunCase("soak", program, [&] {
    Soak(s, o, true);
    SleepMs(1000);
    AddValue("VmRSS after start / after soak", program,
             std::to_string(rssStart) + " KiB / " + std::to_string(s.Proc().RssKb()) + " KiB",
             Fmt("soak %g s", o.soakSeconds));
  });
}

void WindowLine(const Options& o) {
  const std::string program = "window";
  {
    Session s(o, Program::Window, Config(1, 15000));
    SleepMs(1000);
    const long rssStart = s.Proc().RssKb();
    RunCase("CPU idle, port open", program, [&] { IdleCpu(s, o, program); });
    RunCase("ENQ -> ACK", program, [&] { EnqLatency(s, o, program); });
    RunCase("soak", program, [&] {
      Soak(s, o, false);
      SleepMs(1000);
      AddValue("VmRSS after start / after soak", program,
               std::to_string(rssStart) + " KiB / " + std::to_string(s.Proc().RssKb()) + " KiB",
               Fmt("soak %g s (no bookings)", o.soakSeconds));
    });
  }
  // The same window with bookings queued at start, for the data requests.
  Session s(o, Program::WindowHost, Config(1, 15000), o.kSamples + 1 + o.drain);
  RunCase("line: K -> first byte of booking", program,
          [&] { LineRequestLatency(s, o.kSamples, program); });
  RunCase("CPU while SendTelegram waits", program, [&] { WaitCpu(s, o, program); });
  RunCase("line: drain of queued bookings", program, [&] { LineDrain(s, o.drain, program); });
}

// The wire trace written to a file (--trace) against the same program without it: both run
// at once and take the register's polls in turns, so that the load of the machine falls on
// both alike. Goal: the traced p50 within 10 % of the other.
void HeadlessTraced(const Options& o) {
  Session plain(o, Program::Headless, Config(1, 15000));
  Session traced(o, Program::Headless, Config(1, 15000), 0, {"--trace", "trace.jsonl"});
  SleepMs(1000);
  Jitter jitter;
  for (int i = 0; i < 50; ++i) Poll(plain.Pty()), Poll(traced.Pty());  // warm-up
  std::vector<double> plainUs, tracedUs;
  for (int i = 0; i < o.enqSamples; ++i) {
    jitter();
    plainUs.push_back(Poll(plain.Pty()));
    jitter();
    tracedUs.push_back(Poll(traced.Pty()));
  }
  AddLatency("ENQ -> ACK, polls in turns", "headless", plainUs, 1.5, 3.0);
  AddLatency("ENQ -> ACK, polls in turns", "headless --trace", tracedUs, 1.5, 3.0);
  const double ratio = Summarize(tracedUs).p50 / Summarize(plainUs).p50;
  rows.push_back(Row{"ENQ -> ACK p50, --trace / without", "headless", Fmt("%.3f", ratio), "",
                     std::to_string(tracedUs.size()), "<= 1.10", ratio <= 1.10 ? "met" : "MISSED"});
}

int ToInt(const char* s) {
  return std::atoi(s);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--help" || a == "-h" || v == nullptr) {
      std::cerr << "usage: brixola-bench [--bin-dir DIR] [--enq N] [--k N] [--drain N]\n"
                   "                     [--cpu-seconds S] [--soak-seconds S] "
                   "[--only headless|window]\n";
      return a == "--help" || a == "-h" ? 0 : 2;
    }
    ++i;
    if (a == "--bin-dir") {
      o.binDir = std::filesystem::absolute(v).string();  // the simulators start elsewhere
    } else if (a == "--enq") {
      o.enqSamples = ToInt(v);
    } else if (a == "--k") {
      o.kSamples = ToInt(v);
    } else if (a == "--drain") {
      o.drain = ToInt(v);
    } else if (a == "--cpu-seconds") {
      o.cpuSeconds = std::atof(v);
    } else if (a == "--soak-seconds") {
      o.soakSeconds = std::atof(v);
    } else if (a == "--only") {
      o.headless = std::strcmp(v, "headless") == 0;
      o.window = std::strcmp(v, "window") == 0;
    } else {
      std::cerr << "brixola-bench: unknown option " << a << "\n";
      return 2;
    }
  }

  std::cerr << "brixola-bench: simulators from " << o.binDir << "\n";
  if (o.headless) {
    std::cerr << "headless, line protocol (register type 1, 9600 7O1)\n";
    RunCase("headless line session", "headless", [&] { HeadlessLine(o); });
    std::cerr << "headless, line protocol, wire trace to a file\n";
    RunCase("ENQ -> ACK with and without --trace", "headless", [&] { HeadlessTraced(o); });
    std::cerr << "headless, block protocol (register type 2, 9600 8N2)\n";
    RunCase("block figures", "headless", [&] { BlockFigures(o); });
  }
  if (o.window) {
    std::cerr << "window, line protocol (register type 1, offscreen)\n";
    RunCase("window line session", "window", [&] { WindowLine(o); });
  }

  std::cout << "\nOne character at 9600 baud 7O1 (start, 7 data, parity, stop = 10 bits) takes "
               "1.04 ms on a real line;\na pseudo-terminal has no baud delay, so the figures "
               "below are the simulator's own reaction time.\n\n";
  PrintTable();
  bool failed = false;
  for (const Row& r : rows) failed = failed || r.verdict == "FAILED";
  return failed ? 1 : 0;
}

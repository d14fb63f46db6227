// brixola-bench: the simulator's figures over a real pseudo-terminal pair. The register is
// played by the register emulator's engine (kasselib) on the master end; the simulator
// (brixola-headless, or brixola-bench-window: the window with bookings queued at start) runs
// as a child process in a fresh working directory with a Brixola.CFG written for the case,
// its port 1 named by BRIXOLA_COM1. Every run also measures the floor: a bare loop in its own
// process that answers each byte on the same kind of pseudo-terminal, the least any program
// can take. Each figure is printed with its median, 99th percentile and number of samples,
// its ratio to the floor's median, and its goal. ENQ -> ACK is also measured over TCP on the
// loopback interface (the simulator connects with tcp:127.0.0.1:PORT to the register, which
// listens), beside a bare loop that answers over the same kind of connection.
//
//   brixola-bench [--bin-dir DIR] [--enq N] [--k N] [--block N] [--drain N] [--timeouts N]
//                 [--cpu-seconds S] [--load-seconds S]
//                 [--only headless|window|tcp|timeouts|load]
//   brixola-bench --floor DEVICE     the bare loop itself (started by the benchmark)
//   brixola-bench --floor-tcp PORT   the bare loop on a TCP connection to 127.0.0.1:PORT
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "benchutil.h"
#include "command.h"
#include "engine.h"
#include "settings/globdef.h"
#include "tcpchannel.h"
#include "timedchannel.h"

using namespace brixola;
using namespace brixola::bench;
using kasse::Command;

namespace {

struct Options {
  std::string binDir = BRIXOLA_BIN_DIR;
  int enqSamples = 2000;
  int kSamples = 200;
  int blockSamples = 500;
  int drain = 1000;
  int timeoutSamples = 10;  // unfinished block exchanges per Timeout1
  double cpuSeconds = 10;
  double loadSeconds = 20;
  bool headless = true;
  bool window = true;
  bool tcp = true;
  bool timeouts = true;   // the block countdown under load
  bool loadOnly = false;  // only the floor and the line-rate load in turns (--only load)
};

// ---- the table of figures ------------------------------------------------------------------

struct Row {
  std::string figure, program, p50, ratio, p99, n, goal, verdict;
};
std::vector<Row> rows;
double floorP50Us = 0;   // the bare loop's ENQ -> ACK median
double floorCpuPct = 0;  // the bare loop's processor use under the line-rate load

std::string Fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

void Note(const std::string& text) {
  std::cerr << "  " << text << std::endl;
}

// A latency figure with its ratio to the floor; the goal of every exchange: p50 at most twice
// the floor, p99 at most 1 ms.
void AddLatency(const std::string& figure, const std::string& program,
                const std::vector<double>& us, bool goal) {
  if (us.empty()) throw BenchError("no samples of " + figure);
  Summary s = Summarize(us);
  Row r{figure,
        program,
        Fmt("%.3f ms", s.p50 / 1000.0),
        floorP50Us > 0 ? Fmt("%.1f x", s.p50 / floorP50Us) : "",
        Fmt("%.3f ms", s.p99 / 1000.0),
        std::to_string(s.n),
        "",
        ""};
  if (goal && floorP50Us > 0) {
    r.goal = "p50 <= 2 x floor, p99 <= 1 ms";
    r.verdict = (s.p50 <= 2 * floorP50Us && s.p99 <= 1000.0) ? "met" : "MISSED";
  }
  Note(figure + " [" + program + "]: p50 " + r.p50 + " (" + r.ratio + "), p99 " + r.p99 + ", max " +
       Fmt("%.3f ms", s.max / 1000.0) + ", n " + r.n);
  rows.push_back(r);
}

void AddValue(const std::string& figure, const std::string& program, const std::string& value,
              const std::string& n, const std::string& goal = "", const std::string& verdict = "") {
  Note(figure + " [" + program + "]: " + value);
  rows.push_back({figure, program, value, "", "", n, goal, verdict});
}

void AddFailure(const std::string& figure, const std::string& program, const std::string& why) {
  Note(figure + " [" + program + "] FAILED: " + why);
  rows.push_back({figure, program, "failed: " + why, "", "", "", "", "FAILED"});
}

void PrintTable() {
  std::vector<std::string> head = {"figure", "program", "p50 / value", "/ floor",
                                   "p99",    "n",       "goal",        ""};
  std::vector<std::size_t> w(head.size());
  auto cells = [](const Row& r) {
    return std::vector<std::string>{r.figure, r.program, r.p50,  r.ratio,
                                    r.p99,    r.n,       r.goal, r.verdict};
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

void RunCase(const std::string& figure, const std::string& program,
             const std::function<void()>& body) {
  try {
    body();
  } catch (const BenchError& e) {
    AddFailure(figure, program, e.what());
  } catch (const std::runtime_error& e) {  // the engine's ProtocolError, a closed terminal
    AddFailure(figure, program, e.what());
  }
}

// ---- the register's side -------------------------------------------------------------------

std::string Bytes(std::initializer_list<uint8_t> values) {
  std::string s;
  for (uint8_t v : values) s.push_back(static_cast<char>(v));
  return s;
}

const std::string kEnq = Bytes({kasse::ENQ});
const std::string kFetch = kasse::EncodeTelegram("K");
const std::string kReceive = Bytes({kasse::EOT, '1', kasse::ENQ});
const std::string kSend = Bytes({kasse::EOT, '0', kasse::ENQ});

Command Cmd(Command::Kind kind, int a = 0, int b = 0, int c = 0) {
  Command cmd;
  cmd.kind = kind;
  cmd.a = a;
  cmd.b = b;
  cmd.c = c;
  return cmd;
}

Command Job(const std::string& text) {
  Command cmd = Cmd(Command::Kind::Job);
  cmd.text = text;
  return cmd;
}

// The emulator's engine over the timed channel, its transcript discarded.
class Register {
 public:
  Register(kasse::Channel& pty, uint8_t kassenTyp) : timed_(pty) {
    kasse::EngineOptions o;
    o.kassenTyp = kassenTyp;
    o.pollMs = 0;
    o.answerTimeoutMs = 5000;
    o.gapMs = 0;  // after a telegram the benchmark polls once instead (see Fetch)
    engine_ = std::make_unique<kasse::Engine>(timed_, o, transcript_);
  }

  void Do(const Command& cmd) { engine_->Execute(cmd); }
  void Sync() {
    Command cmd = Cmd(Command::Kind::Sync, 30000);
    cmd.hasCount = true;
    Do(cmd);
    timed_.Samples().clear();
  }
  // Data request "K" of the line protocol: true when a booking came. The booking is
  // acknowledged, then the register polls once: the poll's ACK shows that the simulator has
  // left its telegram sender's wait, so the next request meets an idle receiver.
  bool Fetch() {
    const std::size_t before = timed_.Samples().size();
    Do(Job("K"));
    const std::vector<Sample>& s = timed_.Samples();
    if (s.size() <= before || s[before].request != kFetch) throw BenchError("no answer to K");
    const bool booking = s[before].first == kasse::STX;
    if (booking) Do(Cmd(Command::Kind::Poll));
    return booking;
  }

  TimedChannel& Timed() { return timed_; }

 private:
  TimedChannel timed_;
  std::ostream transcript_{nullptr};
  std::unique_ptr<kasse::Engine> engine_;
};

// ---- a simulator under test ----------------------------------------------------------------

enum class Program { Headless, Window, Floor };

TKonfig Config(uint8_t typ, uint16_t baud = 9600) {
  TKonfig k = KonfigDefault;  // register type 1, COM1 9600 7O1
  k.KassenTyp = typ;
  k.ComNr = 1;
  k.Baudrate = baud;
  k.Timeout2 = 15000;
  if (typ == 2) {  // the block register's line: 8N2
    k.DatenBits = 8;
    k.Paritaet = 0;
    k.StoppBits = 2;
  }
  return k;
}

// The register's end: a pseudo-terminal pair (`slave` receives the simulator's device), or a
// TCP port on the loopback interface the register listens on (`slave` receives "tcp:...").
std::unique_ptr<kasse::Channel> OpenLink(bool tcp, std::string& slave) {
  if (!tcp) return OpenRegisterPty(slave);
  uint16_t port = 0;
  std::unique_ptr<kasse::Channel> ch = kasse::TcpChannel::Listen("127.0.0.1", 0, port);
  slave = "tcp:127.0.0.1:" + std::to_string(port);
  return ch;
}

class Session {
 public:
  Session(const Options& o, Program program, const TKonfig& konfig, int bookAtStart = 0,
          const std::vector<std::string>& extraArgs = {}, bool tcp = false)
      : program_(program), pty_(OpenLink(tcp, slave_)), register_(*pty_, konfig.KassenTyp) {
    SaveConfig(konfig, dir_.Path() + "/Brixola.CFG");
    std::vector<std::string> argv, env = {"BRIXOLA_COM1=" + slave_};
    switch (program) {
      case Program::Headless:
        argv = {o.binDir + "/brixola-headless"};
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        break;
      case Program::Window:
        argv = {o.binDir + "/bench/brixola-bench-window", "--book", std::to_string(bookAtStart)};
        env.push_back("QT_QPA_PLATFORM=offscreen");
        break;
      case Program::Floor:
        argv = {std::filesystem::read_symlink("/proc/self/exe").string(),
                tcp ? "--floor-tcp" : "--floor",
                tcp ? slave_.substr(slave_.rfind(':') + 1) : slave_};
        break;
    }
    child_ = std::make_unique<Child>(argv, dir_.Path(), env, dir_.Path() + "/stderr.txt");
    if (program == Program::Window && !child_->WaitOut("READY\n", 0, 60000)) {
      throw BenchError("the window did not start");
    }
    register_.Sync();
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

  Register& Reg() { return register_; }
  TimedChannel& Timed() { return register_.Timed(); }
  Child& Proc() { return *child_; }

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
  std::unique_ptr<kasse::Channel> pty_;
  Register register_;
  std::unique_ptr<Child> child_;
};

// ---- figures -------------------------------------------------------------------------------

// ENQ -> ACK; the floor's run sets the figure every other is compared with.
void EnqLatency(Session& s, const Options& o, const std::string& program, bool isFloor = false) {
  for (int i = 0; i < 50; ++i) s.Reg().Do(Cmd(Command::Kind::Poll));  // warm-up
  s.Timed().Samples().clear();
  for (int i = 0; i < o.enqSamples; ++i) s.Reg().Do(Cmd(Command::Kind::Poll));
  const std::vector<double> us = s.Timed().Take(kEnq, kasse::ACK);
  if (isFloor) floorP50Us = Summarize(us).p50;
  AddLatency("ENQ -> ACK", program, us, !isFloor);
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
  kasse::Channel& pty = s.Timed();
  const auto t0 = Clock::now();
  pty.Write(kFetch);
  const std::string telegram = Drain(pty, 200);
  if (telegram.empty() || static_cast<uint8_t>(telegram[0]) != kasse::STX) {
    throw BenchError("no booking telegram");
  }
  const double pct = CpuPercent(s.Proc(), o.cpuSeconds);
  if (MicrosBetween(t0, Clock::now()) > 14000e3) {
    throw BenchError("the measurement outlasted the first attempt");
  }
  pty.Write(Bytes({kasse::ACK}));
  s.Reg().Do(Cmd(Command::Kind::Poll));
  AddValue("CPU while SendTelegram waits", program, Fmt("%.2f %%", pct), Fmt("%g s", o.cpuSeconds),
           "<= 5 %", pct <= 5.0 ? "met" : "MISSED");
}

void LineRequestLatency(Session& s, int count, const std::string& program) {
  s.Timed().Samples().clear();
  for (int i = 0; i < count; ++i) {
    if (!s.Reg().Fetch()) throw BenchError("the queue ran empty");
  }
  AddLatency("K -> first byte of booking", program, s.Timed().Take(kFetch, kasse::STX), true);
}

void LineDrain(Session& s, int expected, const std::string& program) {
  s.Timed().SetJitter(false);
  const auto t0 = Clock::now();
  int count = 0;
  while (s.Reg().Fetch()) {
    if (++count > expected + 10) throw BenchError("the queue does not end");
  }
  const double sec = MicrosBetween(t0, Clock::now()) / 1e6;
  s.Timed().SetJitter(true);
  if (count != expected) {
    throw BenchError("drained " + std::to_string(count) + ", expected " + std::to_string(expected));
  }
  AddValue("line: drain of queued bookings", program,
           Fmt("%.0f bookings/s", count / sec) + Fmt(" (%.2f s)", sec), std::to_string(count));
}

// Receive and send exchanges of the block protocol: short requests and their replies.
void BlockLatency(Session& s, const Options& o, const std::string& program) {
  for (int i = 0; i < 20; ++i) s.Reg().Do(Cmd(Command::Kind::Short));  // warm-up
  s.Timed().Samples().clear();
  for (int i = 0; i < o.blockSamples; ++i) s.Reg().Do(Cmd(Command::Kind::Short));
  AddLatency("EOT '1' ENQ -> DLE '0'", program, s.Timed().Take(kReceive, kasse::DLE), true);
  AddLatency("EOT '0' ENQ -> first byte of reply block", program, s.Timed().Take(kSend, kasse::DLE),
             true);
}

void BlockDrain(Session& s, int expected, const std::string& program) {
  s.Timed().SetJitter(false);
  Command fetch = Cmd(Command::Kind::Fetch, expected);
  fetch.hasCount = true;  // the engine checks the count
  const auto t0 = Clock::now();
  s.Reg().Do(fetch);
  const double sec = MicrosBetween(t0, Clock::now()) / 1e6;
  s.Timed().SetJitter(true);
  AddValue("block: drain of queued bookings (job 2)", program,
           Fmt("%.0f bookings/s", expected / sec) + Fmt(" (%.2f s)", sec),
           std::to_string(expected));
}

// The line-rate load: the fastest line the settings offer, 38,400 baud 7O1 (3,840 characters
// a second), kept busy by polls, orders and cancellations with their replies, paced by the
// bytes on the wire in both directions. One order or cancellation in 77 exchanges gives about
// 56 log lines a second (an order writes one line, a cancellation two). The floor, which
// knows no protocol, gets polls only, at the same number of bytes a second.
struct LoadSlice {
  double pct = 0;        // processor use of the program under test
  double wall = 0;       // seconds
  double bytesPerS = 0;  // on the wire, both directions
  double logLinesPerS = 0;
};

LoadSlice RunLoad(Session& s, double seconds, bool isFloor, std::mt19937& rng) {
  constexpr double kBytesPerSecond = 3840;
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const double cpu0 = s.Proc().CpuSeconds();
  const uint64_t bytes0 = s.Timed().Bytes();
  const auto t0 = Clock::now();
  int orders = 0, cancels = 0;
  for (;;) {
    const double elapsed = MicrosBetween(t0, Clock::now()) / 1e6;
    if (elapsed >= seconds) break;
    const double due = static_cast<double>(s.Timed().Bytes() - bytes0) / kBytesPerSecond;
    if (due > elapsed) SleepMs((due - elapsed) * 1000);
    const int op = isFloor ? 2 : pick(0, 76), w = pick(1, 20), a = pick(1, 50);
    if (op == 0) {
      s.Reg().Do(Cmd(Command::Kind::Order, w, a, pick(1, 5)));
      ++orders;
    } else if (op == 1) {
      s.Reg().Do(Cmd(Command::Kind::Cancel, w, a, pick(1, 5)));
      s.Reg().Do(Cmd(Command::Kind::Poll));  // the simulator has left its sender's wait
      ++cancels;
    } else {
      s.Reg().Do(Cmd(Command::Kind::Poll));
    }
  }
  LoadSlice r;
  r.wall = MicrosBetween(t0, Clock::now()) / 1e6;
  r.pct = 100.0 * (s.Proc().CpuSeconds() - cpu0) / r.wall;
  r.bytesPerS = static_cast<double>(s.Timed().Bytes() - bytes0) / r.wall;
  r.logLinesPerS = (orders + 2.0 * cancels) / r.wall;
  return r;
}

void LineRateLoad(Session& s, const Options& o, const std::string& program) {
  const bool isFloor = program == "floor";
  std::mt19937 rng(777);
  s.Timed().SetJitter(false);
  const long rssBefore = s.Proc().RssKb();
  s.Timed().Samples().clear();
  const LoadSlice l = RunLoad(s, o.loadSeconds, isFloor, rng);
  s.Timed().SetJitter(true);
  // The polls of the load: a poll on a busy line, with the log and the views following it.
  AddLatency("ENQ -> ACK under the line-rate load", program, s.Timed().Take(kEnq, kasse::ACK),
             !isFloor);
  SleepMs(500);
  const double goal = program == "window" ? 5.0 : 2.0;
  AddValue("line-rate load: CPU", program,
           Fmt("%.2f %%", l.pct) + Fmt(" (%.0f bytes/s, ", l.bytesPerS) +
               Fmt("%.0f log lines/s)", l.logLinesPerS),
           Fmt("%.0f s", l.wall), isFloor ? "" : "<= " + Fmt("%g", goal) + " %",
           isFloor ? "" : (l.pct <= goal ? "met" : "MISSED"));
  if (isFloor) {
    floorCpuPct = l.pct;
  } else if (floorCpuPct > 0) {
    rows.back().ratio = Fmt("%.1f x", l.pct / floorCpuPct);
  }
  AddValue("line-rate load: VmRSS before / after", program,
           std::to_string(rssBefore) + " KiB / " + std::to_string(s.Proc().RssKb()) + " KiB",
           Fmt("%.0f s", l.wall));
}

// The same load in turns: the floor and the program, each in its own session, take slices of
// the load one after the other, so that both meet the machine in the same state; a single
// floor measured minutes before the program drifts with the machine by as much as the goal.
// The figure is the median of the turns' ratios, with their range.
void LineRateLoadInTurns(const Options& o, Program program, const std::string& name) {
  constexpr int kTurns = 9;
  const double slice = std::max(2.0, o.loadSeconds / 4);
  Session floor(o, Program::Floor, Config(1));
  Session sim(o, program, Config(1, 38400));
  std::mt19937 floorRng(778), simRng(779);
  floor.Timed().SetJitter(false);
  sim.Timed().SetJitter(false);
  std::vector<double> ratios;
  std::string turns;
  for (int k = 0; k < kTurns; ++k) {
    const LoadSlice f = RunLoad(floor, slice, true, floorRng);
    const LoadSlice p = RunLoad(sim, slice, false, simRng);
    if (f.pct <= 0) continue;
    ratios.push_back(p.pct / f.pct);
    turns += (turns.empty() ? "" : ", ") + Fmt("%.2f", p.pct) + Fmt("/%.2f", f.pct);
  }
  if (ratios.empty()) throw BenchError("the floor used no processor time");
  Note("line-rate load in turns [" + name + "]: % program / % floor: " + turns);
  std::sort(ratios.begin(), ratios.end());
  const double median = ratios[ratios.size() / 2];
  const double goal = program == Program::Window ? 3.0 : 2.0;
  AddValue("line-rate load: CPU / floor, in turns", name,
           Fmt("%.1f x", median) + Fmt(" (%.1f", ratios.front()) + Fmt("-%.1f x)", ratios.back()),
           std::to_string(ratios.size()) + Fmt(" x %.0f s", slice), "<= " + Fmt("%g", goal) + " x",
           median <= goal ? "met" : "MISSED");
}

// ---- the runs ------------------------------------------------------------------------------

void Floor(const Options& o) {
  Session s(o, Program::Floor, Config(1));
  RunCase("ENQ -> ACK", "floor", [&] { EnqLatency(s, o, "floor", true); });
  RunCase("line-rate load", "floor", [&] { LineRateLoad(s, o, "floor"); });
}

// ENQ -> ACK over TCP on the loopback interface: the bare loop on a connection, then the
// console program with tcp:127.0.0.1:PORT. Goal as over the pseudo-terminal: p50 at most twice
// this floor.
void TcpEnq(const Options& o) {
  const std::string figure = "ENQ -> ACK over TCP loopback";
  auto measure = [&](Session& s) {
    for (int i = 0; i < 50; ++i) s.Reg().Do(Cmd(Command::Kind::Poll));  // warm-up
    s.Timed().Samples().clear();
    for (int i = 0; i < o.enqSamples; ++i) s.Reg().Do(Cmd(Command::Kind::Poll));
    return s.Timed().Take(kEnq, kasse::ACK);
  };
  std::vector<double> floorUs, headlessUs;
  {
    Session s(o, Program::Floor, Config(1), 0, {}, true);
    floorUs = measure(s);
  }
  AddLatency(figure, "floor tcp", floorUs, false);
  {
    Session s(o, Program::Headless, Config(1, 38400), 0, {}, true);
    headlessUs = measure(s);
  }
  AddLatency(figure, "headless tcp:", headlessUs, false);
  const Summary f = Summarize(floorUs), h = Summarize(headlessUs);
  AddValue("ENQ -> ACK over TCP, p50 / TCP floor p50",
           "headless tcp:", Fmt("%.1f x", h.p50 / f.p50), std::to_string(h.n),
           "p50 <= 2 x TCP floor, p99 <= 1 ms",
           h.p50 <= 2 * f.p50 && h.p99 <= 1000.0 ? "met" : "MISSED");
}

void HeadlessLine(const Options& o) {
  const std::string program = "headless";
  Session s(o, Program::Headless, Config(1, 38400));
  RunCase("CPU idle, port open", program, [&] { IdleCpu(s, o, program); });
  RunCase("ENQ -> ACK", program, [&] { EnqLatency(s, o, program); });
  RunCase("K -> first byte of booking", program, [&] {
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
  RunCase("line-rate load", program, [&] { LineRateLoad(s, o, program); });
}

void HeadlessBlock(const Options& o) {
  const std::string program = "headless";
  Session s(o, Program::Headless, Config(2));
  RunCase("block exchanges", program, [&] { BlockLatency(s, o, program); });
  RunCase("block: drain of queued bookings (job 2)", program, [&] {
    s.Book(o.drain, 100000 - o.drain);
    BlockDrain(s, o.drain, program);
  });
}

void WindowLine(const Options& o) {
  const std::string program = "window";
  Session s(o, Program::Window, Config(1, 38400), o.kSamples + 1 + o.drain);
  RunCase("CPU idle, port open", program, [&] { IdleCpu(s, o, program); });
  RunCase("ENQ -> ACK", program, [&] { EnqLatency(s, o, program); });
  RunCase("K -> first byte of booking", program,
          [&] { LineRequestLatency(s, o.kSamples, program); });
  RunCase("CPU while SendTelegram waits", program, [&] { WaitCpu(s, o, program); });
  RunCase("line: drain of queued bookings", program, [&] { LineDrain(s, o.drain, program); });
  RunCase("line-rate load", program, [&] { LineRateLoad(s, o, program); });
}

void WindowBlock(const Options& o) {
  const std::string program = "window";
  Session s(o, Program::Window, Config(2), o.drain);
  RunCase("block exchanges", program, [&] { BlockLatency(s, o, program); });
  RunCase("block: drain of queued bookings (job 2)", program,
          [&] { BlockDrain(s, o.drain, program); });
}

// The floor: answers every byte that arrives with ACK, as fast as the system lets a process.
int BareLoop(const char* device) {
  const int fd = ::open(device, O_RDWR | O_NOCTTY);
  if (fd < 0) return 1;
  termios t{};
  if (::tcgetattr(fd, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
  }
  char in[256], out[256];
  std::memset(out, kasse::ACK, sizeof out);
  for (;;) {
    const ssize_t n = ::read(fd, in, sizeof in);
    if (n <= 0) return 0;
    if (::write(fd, out, static_cast<std::size_t>(n)) != n) return 0;
  }
}

// The floor over TCP: connects to the register's port and answers every byte with ACK.
int BareLoopTcp(const char* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(std::atoi(port)));
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 1;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  char in[256], out[256];
  std::memset(out, kasse::ACK, sizeof out);
  for (;;) {
    const ssize_t n = ::read(fd, in, sizeof in);
    if (n <= 0) return 0;
    if (::write(fd, out, static_cast<std::size_t>(n)) != n) return 0;
  }
}

// The wire trace written to a file (--trace) against the same program without it: both run
// at once and take the register's polls in turns, so that the load of the machine falls on
// both alike. Goal: the traced p50 within 10 % of the other.
void HeadlessTraced(const Options& o) {
  Session plain(o, Program::Headless, Config(1, 15000));
  Session traced(o, Program::Headless, Config(1, 15000), 0, {"--trace", "trace.jsonl"});
  SleepMs(1000);
  for (int i = 0; i < 50; ++i) {  // warm-up
    plain.Reg().Do(Cmd(Command::Kind::Poll));
    traced.Reg().Do(Cmd(Command::Kind::Poll));
  }
  plain.Timed().Samples().clear();
  traced.Timed().Samples().clear();
  for (int i = 0; i < o.enqSamples; ++i) {
    plain.Reg().Do(Cmd(Command::Kind::Poll));
    traced.Reg().Do(Cmd(Command::Kind::Poll));
  }
  const std::vector<double> plainUs = plain.Timed().Take(kEnq, kasse::ACK);
  const std::vector<double> tracedUs = traced.Timed().Take(kEnq, kasse::ACK);
  AddLatency("ENQ -> ACK, polls in turns", "headless", plainUs, false);
  AddLatency("ENQ -> ACK, polls in turns", "headless --trace", tracedUs, false);
  const double ratio = Summarize(tracedUs).p50 / Summarize(plainUs).p50;
  AddValue("ENQ -> ACK p50, --trace / without", "headless", Fmt("%.3f", ratio),
           std::to_string(tracedUs.size()), "<= 1.10", ratio <= 1.10 ? "met" : "MISSED");
}

// An exchange the register leaves unfinished (EOT '1' ENQ, answered DLE '0', then nothing) is
// abandoned after Timeout1 ms: the time from the ENQ to the trace's event, both taken by the
// simulator's own clock, while two threads keep both processors busy. Goal: within 2 ms of
// Timeout1.
void BlockTimeout(const Options& o, int timeout1) {
  TKonfig k = Config(2);
  k.Timeout1 = timeout1;
  Session s(o, Program::Headless, k, 0, {"--trace", "-"});
  std::atomic<bool> busy{true};
  std::vector<std::thread> load;
  for (int i = 0; i < 2; ++i) {
    load.emplace_back([&busy] {
      volatile uint64_t n = 0;
      while (busy) n = n + 1;
    });
  }
  for (int i = 0; i < o.timeoutSamples; ++i) {
    s.Timed().Write(Bytes({kasse::EOT, '1', kasse::ENQ}));
    while (s.Timed().Read(timeout1 + 500)) {
    }  // DLE '0', then silence until well past the countdown
  }
  busy = false;
  for (std::thread& t : load) t.join();
  SleepMs(500);  // the last trace lines reach stdout
  std::vector<double> overMs;
  double enqAt = -1;
  std::istringstream lines(s.Proc().Out());
  for (std::string line; std::getline(lines, line);) {
    const auto t = line.find("{\"t\":");
    if (t == std::string::npos) continue;
    const double at = std::atof(line.c_str() + t + 5);
    if (line.find("\"hex\":\"04 31 05\"") != std::string::npos) enqAt = at;
    if (line.find("Austausch abgebrochen") != std::string::npos && enqAt >= 0) {
      overMs.push_back((at - enqAt) * 1000.0 - timeout1);
      enqAt = -1;
    }
  }
  if (overMs.empty()) throw BenchError("no exchange was abandoned");
  std::sort(overMs.begin(), overMs.end());
  const double worst = std::max(std::abs(overMs.front()), std::abs(overMs.back()));
  AddValue("block exchange abandoned, Timeout1 " + std::to_string(timeout1) +
               " (both cores busy): ms beyond Timeout1, min / p50 / max",
           "headless",
           Fmt("%.2f", overMs.front()) + " / " + Fmt("%.2f", overMs[overMs.size() / 2]) + " / " +
               Fmt("%.2f", overMs.back()),
           std::to_string(overMs.size()), "within 2 ms", worst <= 2.0 ? "met" : "MISSED");
}

int ToInt(const char* s) {
  return std::atoi(s);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  if (argc == 3 && std::strcmp(argv[1], "--floor") == 0) return BareLoop(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--floor-tcp") == 0) return BareLoopTcp(argv[2]);
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--help" || a == "-h" || v == nullptr) {
      std::cerr << "usage: brixola-bench [--bin-dir DIR] [--enq N] [--k N] [--block N] "
                   "[--drain N] [--timeouts N]\n"
                   "                     [--cpu-seconds S] [--load-seconds S] "
                   "[--only headless|window|tcp|timeouts|load]\n";
      return a == "--help" || a == "-h" ? 0 : 2;
    }
    ++i;
    if (a == "--bin-dir") {
      o.binDir = std::filesystem::absolute(v).string();  // the simulators start elsewhere
    } else if (a == "--enq") {
      o.enqSamples = ToInt(v);
    } else if (a == "--k") {
      o.kSamples = ToInt(v);
    } else if (a == "--block") {
      o.blockSamples = ToInt(v);
    } else if (a == "--timeouts") {
      o.timeoutSamples = ToInt(v);
    } else if (a == "--drain") {
      o.drain = ToInt(v);
    } else if (a == "--cpu-seconds") {
      o.cpuSeconds = std::atof(v);
    } else if (a == "--load-seconds") {
      o.loadSeconds = std::atof(v);
    } else if (a == "--only") {
      o.headless = std::strcmp(v, "headless") == 0;
      o.window = std::strcmp(v, "window") == 0;
      o.tcp = o.headless || std::strcmp(v, "tcp") == 0;
      o.timeouts = o.headless || std::strcmp(v, "timeouts") == 0;
      o.loadOnly = std::strcmp(v, "load") == 0;
    } else {
      std::cerr << "brixola-bench: unknown option " << a << "\n";
      return 2;
    }
  }

  std::cerr << "brixola-bench: simulators from " << o.binDir << "\n";
  std::cerr << "floor: a bare loop answering each byte\n";
  RunCase("floor", "floor", [&] { Floor(o); });
  if (o.loadOnly) {
    std::cerr << "headless and the floor, the line-rate load in turns\n";
    RunCase("line-rate load in turns", "headless",
            [&] { LineRateLoadInTurns(o, Program::Headless, "headless"); });
  }
  if (o.headless) {
    std::cerr << "headless, line protocol (register type 1, 38400 7O1)\n";
    RunCase("headless line session", "headless", [&] { HeadlessLine(o); });
    std::cerr << "headless, line protocol, wire trace to a file\n";
    RunCase("ENQ -> ACK with and without --trace", "headless", [&] { HeadlessTraced(o); });
    std::cerr << "headless, block protocol (register type 2, 9600 8N2)\n";
    RunCase("headless block session", "headless", [&] { HeadlessBlock(o); });
    std::cerr << "headless and the floor, the line-rate load in turns\n";
    RunCase("line-rate load in turns", "headless",
            [&] { LineRateLoadInTurns(o, Program::Headless, "headless"); });
  }
  if (o.tcp) {
    std::cerr << "headless, line protocol over TCP loopback, and the floor over TCP\n";
    RunCase("ENQ -> ACK over TCP", "headless", [&] { TcpEnq(o); });
  }
  if (o.timeouts) {
    std::cerr << "headless, block protocol, exchanges left unfinished\n";
    for (int timeout1 : {300, 1000}) {
      RunCase("block exchange abandoned", "headless", [&] { BlockTimeout(o, timeout1); });
    }
  }
  if (o.window) {
    std::cerr << "window, line protocol (register type 1, 38400 7O1, offscreen)\n";
    RunCase("window line session", "window", [&] { WindowLine(o); });
    std::cerr << "window, block protocol (register type 2, 9600 8N2, offscreen)\n";
    RunCase("window block session", "window", [&] { WindowBlock(o); });
    std::cerr << "window and the floor, the line-rate load in turns\n";
    RunCase("line-rate load in turns", "window",
            [&] { LineRateLoadInTurns(o, Program::Window, "window"); });
  }

  std::cout << "\nA pseudo-terminal has no baud delay, so the latencies are each program's own "
               "reaction time;\n\"/ floor\" is the ratio of a median to the bare loop's "
               "ENQ -> ACK median, of a processor use to the bare loop's under the same "
               "load.\n\n";
  PrintTable();
  bool failed = false;
  for (const Row& r : rows) failed = failed || r.verdict == "FAILED";
  return failed ? 1 : 0;
}

// brixola-kasse: plays the register's side of the link against the simulator, over a device,
// a pseudo-terminal pair it creates itself or a TCP connection, driven by a script or by
// commands on stdin.
//
// Exit status: 0 when every command ran and the simulator kept to the protocol, or a replay
// got every answer as recorded; 1 when a replay got another answer; 2 for usage errors, a
// script or recording that does not parse, or a device that cannot be opened; 3 when the
// simulator broke the protocol (stderr says how).
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brixola_version.h"
#include "command.h"
#include "engine.h"
#include "fdchannel.h"
#include "platform.h"
#include "replay.h"
#include "tcpchannel.h"

using namespace brixola::kasse;

namespace {

constexpr int kReplayDiffers = 1, kUsage = 2, kProtocol = 3;
constexpr int kSyncMs = 10000;
// The longest command line, of a script or of stdin; a longer one is refused.
constexpr std::size_t kMaxLine = 4096;

const char* const kUsageText =
    "usage: brixola-kasse --type 0|1|2 (--device PATH | --pty | --tcp HOST:PORT |\n"
    "                     --listen [HOST:]PORT) [options]\n"
    "       brixola-kasse --help | --version\n"
    "  --type N            register type: 0 BRIXOLA, 1 VENTRA (line protocol), 2 TARVENIK\n"
    "                      (block protocol); default 1\n"
    "  --device PATH       the device the simulator's port is connected to (COMn on Windows)\n"
    "  --pty               create a pseudo-terminal pair; the first output line names the\n"
    "                      device the simulator should open: PTY /dev/pts/N (not on Windows)\n"
    "  --tcp HOST:PORT     connect to a simulator listening there (tcp-listen:), trying for\n"
    "                      up to 10 s while it does not listen yet\n"
    "  --listen [HOST:]PORT  listen for the simulator (its port tcp:HOST:PORT), on 127.0.0.1\n"
    "                      unless a host is named; port 0 takes a free one; the first output\n"
    "                      line names it: LISTEN 127.0.0.1:PORT\n"
    "  --baud N            default 9600\n"
    "  --bits 7|8          default 7 for types 0 and 1, 8 for type 2\n"
    "  --parity none|odd|even   default odd for types 0 and 1, none for type 2\n"
    "  --stop 1|2          default 1 for types 0 and 1, 2 for type 2\n"
    "  --poll-ms N         line protocol: ENQ poll interval while idle, 0 = none; default 1000\n"
    "  --answer-timeout N  longest wait for an answer in ms; default 3000\n"
    "  --repeats N         send again what got NAK or no answer up to N times, as a register\n"
    "                      does (telegrams, request blocks, exchange openings), refuse a\n"
    "                      telegram or reply block with a wrong check with NAK, keep polling\n"
    "                      without answer; default 0: any of these stops the run\n"
    "  --gap-ms N          line protocol: pause in ms after acknowledging a telegram before\n"
    "                      sending again; default 0 (the register answers at once)\n"
    "  --misbehave KIND    make one mistake on purpose, in the first exchange it applies to:\n"
    "                      bad-lrc, bad-check, ack-all, no-repeat, go-silent, stray; or take\n"
    "                      up a habit for the whole run: field-widths (waiter 2 digits,\n"
    "                      article 4), short-poll-wait (300 ms for the poll's ACK, drops an\n"
    "                      order after an unanswered poll, takes a late answer for the\n"
    "                      order's), offline-no-retry (60 s silent after an unanswered\n"
    "                      poll), late-stray (CR after every telegram once --stray-after\n"
    "                      has passed), no-eot (no EOT after DLE '1'), no-reopen (an\n"
    "                      unanswered opening is given up), no-poll (never ENQ) (also the\n"
    "                      script command misbehave KIND)\n"
    "  --stray-after S     misbehave late-stray: seconds of good behaviour from the\n"
    "                      simulator's first answer; default 30\n"
    "  --script FILE       commands from FILE instead of stdin\n"
    "  --replay FILE       send the register's frames of a JSON Lines trace (its \"rx\"\n"
    "                      entries) with their recorded timing, after a sync, and check that\n"
    "                      the simulator answers byte for byte as recorded; exit status 1 at\n"
    "                      the first difference\n"
    "  --speed X           replay timing: 1 as recorded (default), 2 twice as fast, 0 as\n"
    "                      fast as the answers allow (0, or 0.001 to 1000)\n"
    "commands, one per line ('#' starts a comment):\n"
    "  sync [MS]  poll  fetch [N]  order W A Q  cancel W A Q  waiter-cancel W  table W T\n"
    "  free T  posting W PLU Q  short  job TEXT  raw HEX...  nak-next  misbehave KIND\n"
    "  wait MS  gap MS  quit\n"
    "  (gap MS sets the pause of --gap-ms from that line on)\n";

[[noreturn]] void UsageError(const std::string& why) {
  std::cerr << "brixola-kasse: " << why << "\n" << kUsageText;
  std::exit(kUsage);
}

std::optional<int> ToInt(const std::string& s) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

struct Options {
  int type = 1;
  std::string device;
  bool pty = false;
  std::string tcp, listen;
  std::optional<int> baud, bits, stop;
  std::optional<Parity> parity;
  int pollMs = 1000;
  int answerTimeoutMs = 3000;
  int gapMs = 0;
  int repeats = 0;
  int strayAfterMs = 30000;
  std::string misbehave;
  std::string script;
  std::string replay;
  double speed = 1;
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsageText;
      std::exit(0);
    }
    if (a == "--version") {
      std::cout << "brixola-kasse " << BRIXOLA_VERSION << "\n";
      std::exit(0);
    }
    if (a == "--pty") {
      if (std::string why = PtyUnavailable(); !why.empty()) UsageError(why);
      o.pty = true;
      continue;
    }
    if (i + 1 >= args.size())
      UsageError(a == "--device" || a == "--script" || a.starts_with("--")
                     ? a + " needs a value"
                     : "unknown argument " + a);
    const std::string& v = args[++i];
    auto number = [&](int min, int max) {
      std::optional<int> n = ToInt(v);
      if (!n || *n < min || *n > max) {
        std::string why = a;
        why += ": " + v + " is not a number from " + std::to_string(min);
        why += " to " + std::to_string(max);
        UsageError(why);
      }
      return *n;
    };
    if (a == "--type") {
      o.type = number(0, 2);
    } else if (a == "--device") {
      o.device = v;
    } else if (a == "--tcp") {
      o.tcp = v;
    } else if (a == "--listen") {
      o.listen = v;
    } else if (a == "--baud") {
      o.baud = number(1, 115200);
    } else if (a == "--bits") {
      o.bits = number(7, 8);
    } else if (a == "--stop") {
      o.stop = number(1, 2);
    } else if (a == "--parity") {
      if (v == "none") {
        o.parity = Parity::None;
      } else if (v == "odd") {
        o.parity = Parity::Odd;
      } else if (v == "even") {
        o.parity = Parity::Even;
      } else {
        UsageError("--parity: none, odd or even, not " + v);
      }
    } else if (a == "--poll-ms") {
      o.pollMs = number(0, 3600000);
    } else if (a == "--answer-timeout") {
      o.answerTimeoutMs = number(1, 3600000);
    } else if (a == "--repeats") {
      o.repeats = number(0, 100);
    } else if (a == "--gap-ms") {
      o.gapMs = number(0, 60000);
    } else if (a == "--stray-after") {
      o.strayAfterMs = number(0, 86400) * 1000;
    } else if (a == "--misbehave") {
      if (!MisbehaveByName(v)) {
        UsageError("--misbehave: " + v + " is none of " + MisbehaveNames());
      }
      o.misbehave = v;
    } else if (a == "--script") {
      o.script = v;
    } else if (a == "--replay") {
      o.replay = v;
    } else if (a == "--speed") {
      double x = -1;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
      if (ec != std::errc{} || end != v.data() + v.size() || !(x == 0 || (x >= 0.001 && x <= 1000)))
        UsageError("--speed: " + v + " is not 0 or a number from 0.001 to 1000");
      o.speed = x;
    } else {
      UsageError("unknown option " + a);
    }
  }
  if (int(o.pty) + int(!o.device.empty()) + int(!o.tcp.empty()) + int(!o.listen.empty()) != 1) {
    UsageError("give one of --device PATH, --pty, --tcp HOST:PORT and --listen [HOST:]PORT");
  }
  if (!o.replay.empty() && !o.script.empty()) UsageError("give either --script or --replay");
  return o;
}

// Reads one line of at most kMaxLine characters (without its newline) into `line`; false at
// the end of the input. A longer line sets `tooLong` and is skipped up to its newline.
bool ReadBoundedLine(std::istream& in, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  std::streambuf* buf = in.rdbuf();
  for (;;) {
    const int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof()) return !line.empty() || tooLong;
    if (c == '\n') return true;
    if (line.size() < kMaxLine) {
      line.push_back(static_cast<char>(c));
    } else {
      tooLong = true;
    }
  }
}

// A script or a recording: a regular file (not a device or a pipe that never ends), opened for
// reading; a usage error otherwise.
std::ifstream OpenInputFile(const std::string& path, const char* what) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (!ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)) {
    std::cerr << "brixola-kasse: the " << what << " " << path << " is not a regular file\n";
    std::exit(kUsage);
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "brixola-kasse: cannot read the " << what << " " << path << "\n";
    std::exit(kUsage);
  }
  return in;
}

// The commands of a script file, parsed whole before anything is sent. Only a regular file
// is read: a device or a FIFO may never end.
std::vector<Command> LoadScript(const std::string& path, WireProtocol protocol) {
  std::ifstream in = OpenInputFile(path, "script");
  std::vector<Command> commands;
  std::string line, error;
  bool bad = false, tooLong = false;
  for (int number = 1; ReadBoundedLine(in, line, tooLong); ++number) {
    if (tooLong) {
      std::cerr << path << ":" << number << ": line longer than " << kMaxLine << " characters\n";
      bad = true;
      continue;
    }
    std::optional<Command> cmd = ParseCommand(line, protocol, error);
    if (!cmd) {
      std::cerr << path << ":" << number << ": " << error << "\n";
      bad = true;
    } else if (cmd->kind != Command::Kind::None) {
      commands.push_back(*cmd);
    }
  }
  if (bad) std::exit(kUsage);
  return commands;
}

// Commands typed on stdin: the register stays idle (and polls) while it waits for a line.
// A line that does not parse is reported and skipped; it makes the exit status 2.
// A line longer than kMaxLine is refused in the same way, and its rest is dropped as it comes.
int RunStdin(Engine& engine, WireProtocol protocol) {
  StdinReader input;
  std::string pending;
  bool badLine = false, eof = false, skipping = false;
  while (!eof || !pending.empty()) {
    std::size_t nl = pending.find('\n');
    if (nl == std::string::npos && eof) nl = pending.size();
    if (skipping) {
      pending.erase(0, nl == std::string::npos ? pending.size() : nl + 1);
      skipping = nl == std::string::npos;
      if (!skipping) continue;
    }
    if (nl == std::string::npos && pending.size() > kMaxLine) nl = kMaxLine + 1;
    if (nl != std::string::npos && nl > kMaxLine) {
      std::cerr << "brixola-kasse: line longer than " << kMaxLine << " characters\n";
      badLine = true;
      skipping = true;
      continue;
    }
    if (nl != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, std::min(nl + 1, pending.size()));
      std::string error;
      std::optional<Command> cmd = ParseCommand(line, protocol, error);
      if (!cmd) {
        std::cerr << "brixola-kasse: " << error << "\n";
        badLine = true;
        continue;
      }
      if (!engine.Execute(*cmd)) return badLine ? kUsage : 0;
      continue;
    }
    const StdinReader::Result r = input.Take(pending);
    if (r == StdinReader::Result::Failed) break;
    if (r == StdinReader::Result::End) eof = true;
    if (r != StdinReader::Result::Nothing) continue;
    engine.Idle(50);
  }
  return badLine ? kUsage : 0;
}

// A recording, read whole before anything is sent.
std::vector<TraceEntry> LoadRecording(const std::string& path) {
  std::ifstream in = OpenInputFile(path, "recording");
  std::string error;
  std::optional<std::vector<TraceEntry>> trace = ReadTrace(in, error);
  if (!trace) {
    std::cerr << path << ": " << error << "\n";
    std::exit(kUsage);
  }
  return std::move(*trace);
}

// Waits for the simulator as `sync` does, then replays; the summary or the first difference.
int RunReplay(Engine& engine, Channel& channel, const std::vector<TraceEntry>& recording,
              const Options& o) {
  Command sync;
  sync.kind = Command::Kind::Sync;
  sync.a = kSyncMs;
  sync.hasCount = true;
  engine.Execute(sync);
  ReplayOptions options;
  options.speed = o.speed;
  options.answerTimeoutMs = o.answerTimeoutMs;
  ReplayResult r = Replay(channel, recording, options, std::cout);
  std::cout.flush();
  if (!r.ok) {
    std::cerr << "brixola-kasse: replay: " << r.error << "\n";
    return kReplayDiffers;
  }
  std::cout << ReplaySummary(r) << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  IgnoreBrokenPipe();
  Options o = ParseOptions(argc, argv);
  auto typ = static_cast<uint8_t>(o.type);
  WireProtocol protocol = ProtocolFor(typ);
  if (!o.misbehave.empty()) {
    if (std::optional<std::string> wrong = MisbehaveFits(*MisbehaveByName(o.misbehave), protocol))
      UsageError("--misbehave: " + *wrong);
  }

  LineParams params = DefaultLineParams(typ);
  if (o.baud) params.baud = *o.baud;
  if (o.bits) params.bits = *o.bits;
  if (o.parity) params.parity = *o.parity;
  if (o.stop) params.stop = *o.stop;

  std::vector<Command> script;
  if (!o.script.empty()) script = LoadScript(o.script, protocol);
  std::vector<TraceEntry> recording;
  if (!o.replay.empty()) recording = LoadRecording(o.replay);

  std::unique_ptr<Channel> channel;
  try {
    std::string host;
    uint16_t port = 0;
    if (!o.tcp.empty()) {
      if (!SplitHostPort(o.tcp, host, port)) UsageError("--tcp: HOST:PORT, not " + o.tcp);
      channel = TcpChannel::Connect(host, port, kSyncMs);
    } else if (!o.listen.empty()) {
      if (!SplitHostPort(o.listen, host, port, "127.0.0.1", true)) {
        UsageError("--listen: [HOST:]PORT, not " + o.listen);
      }
      uint16_t bound = 0;
      channel = TcpChannel::Listen(host, port, bound);
      std::cout << "LISTEN " << (host.find(':') != std::string::npos ? "[" + host + "]" : host)
                << ":" << bound << std::endl;
    } else if (o.pty) {
      std::string slave;
      channel = OpenPtyChannel(params, slave);
      std::cout << "PTY " << slave << std::endl;
    } else {
      channel = OpenDeviceChannel(o.device, params);
    }
  } catch (const OpenError& e) {
    std::cerr << "brixola-kasse: " << e.what() << "\n";
    return kUsage;
  }

  Engine engine(*channel, {typ, o.pollMs, o.answerTimeoutMs, o.gapMs, o.repeats, o.strayAfterMs},
                std::cout);
  if (!o.misbehave.empty()) engine.Arm(*MisbehaveByName(o.misbehave));
  try {
    if (!o.replay.empty()) return RunReplay(engine, *channel, recording, o);
    if (o.script.empty()) return RunStdin(engine, protocol);
    for (const Command& cmd : script) {
      if (!engine.Execute(cmd)) break;
    }
  } catch (const ProtocolError& e) {
    std::cout.flush();
    std::cerr << "brixola-kasse: protocol error: " << e.what() << "\n";
    return kProtocol;
  }
  return 0;
}

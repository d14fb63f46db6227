// brixola-headless: the simulator without a window. The same core, settings file and port
// naming as the window program, on the Qt Core event loop: every log line goes to stdout as
// the window shows it, the texts of the window's message boxes go to stderr, and commands on
// stdin stand in for the booking entry and the table buttons.
//
// Exit status: 0 after `quit`, SIGINT, SIGTERM or SIGHUP (on Windows Ctrl+C, Ctrl+Break or the
// console window closed); 2 when the port cannot be opened or
// the command file cannot be read; 1 when an expectation of the command file failed; 3 when a
// command of the command file was wrong. With --conformance: 0 when every step of the run
// passed, 1 otherwise, 2 when the report cannot be written.
#include <sys/stat.h>
#include <unistd.h>  // access, STDIN_FILENO: mingw-w64 has them too

#include <QCoreApplication>
#include <QTimer>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/conformancesession.h"
#include "app/savefile.h"
#include "app/simulator.h"
#include "brixola_version.h"
#include "commandscript.h"
#include "console.h"
#include "demo/demoregister.h"
#include "endrequest.h"
#include "output.h"
#include "platformfiles.h"
#include "settings/globdef.h"
#include "tracefile.h"

using namespace brixola;  // NOLINT(google-build-using-namespace): main() stays global

namespace {

// A size in bytes for --trace-max-size: digits, optionally followed by k, M or G (powers of
// 1000, as the size is documented).
std::optional<uint64_t> ParseSize(std::string_view s) {
  uint64_t factor = 1;
  if (!s.empty() && (s.back() == 'k' || s.back() == 'M' || s.back() == 'G')) {
    factor = s.back() == 'k' ? 1000 : s.back() == 'M' ? 1'000'000 : 1'000'000'000;
    s.remove_suffix(1);
  }
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  if (v > UINT64_MAX / factor) return std::nullopt;
  return v * factor;
}

const char* const kUsage =
    "usage: brixola-headless [--demo] [--trace FILE] [--commands FILE [--junit FILE]\n"
    "       [--verbose]] [--version]\n"
    "       [--conformance REPORT.xml [--conformance-time S] [--conformance-delay MS]]\n"
    "  Runs the simulator with the settings file Brixola.CFG of the working directory; port n\n"
    "  is the device named by the environment variable BRIXOLA_COM<n>, else by the line\n"
    "  COM<n>=DEVICE of the file Brixola.ports beside it, else /dev/ttyS<n-1>.\n"
    "  Log lines go to stdout. Commands on stdin, one per line:\n"
    "    book SERVICE TISCH PLU ANZAHL [PLATZ]   queue a booking (\"an Kasse Senden\")\n"
    "    free TISCH      free one table (\"Tisch löschen\")\n"
    "    free-all        free all tables (\"Alle Tische löschen\")\n"
    "    tables          the open tables, then a line \".\"\n"
    "    queue           the send queue, then a line \".\"\n"
    "    quantities [W]  the ordered quantities (BestellMengen) of every waiter or of W,\n"
    "                    \"WAITER PLU QUANTITY\" per line, then a line \".\"\n"
    "    clear-log       empty the message log\n"
    "    trace on|off    write the wire trace or stop writing it (stdout without --trace)\n"
    "    stats [reset]   the counters of the wire, \"name value\" per line, then \".\"\n"
    "    fault nak|silent|bad-lrc|bad-check [N], fault offline [S], fault delay D\n"
    "                    arm a fault for the next N times (S seconds, D ms), until cleared\n"
    "                    without N; fault off clears all; fault lists them, then \".\"\n"
    "    expect quantity W PLU N | table T W | table T free | queue N\n"
    "           | stat NAME [>=|<=] N | log TEXT | findings N | finding KEY N\n"
    "                    check the simulator's state; a failure prints\n"
    "                    \"erwartet ..., ist ...\"\n"
    "    wait-until MS EXPECTATION   serve the register until it holds, at most MS ms\n"
    "    check [repeat-within MS]   the limits of the findings (the register's mistakes,\n"
    "                    logged as \"Kassenfehler: ...\"); repeat-within: how long the\n"
    "                    register has to repeat a telegram refused on purpose (5000)\n"
    "    quit            end (so do SIGINT, SIGTERM and SIGHUP)\n"
    "  --trace FILE: every frame on the wire, decoded, as one JSON line (\"-\": stdout, between\n"
    "  the log lines); appended to FILE.\n"
    "  --trace-max-size SIZE (default 100M; k, M, G: powers of 1000; 0: no bound) and\n"
    "  --trace-files N (default 5): FILE beyond SIZE becomes FILE.1 (FILE.1 becomes FILE.2, ...),\n"
    "  N files in all; the oldest is removed.\n"
    "  --demo: a register played inside the program on a pseudo-terminal pair that every port\n"
    "  number names; its side of every exchange is logged as \"[Kasse] ...\".\n"
    "  --commands FILE: the commands of FILE run as if typed, then the program ends; `wait MS`\n"
    "  pauses them, FILE:LINE: comes before a failed expectation. Exit status 1 when an\n"
    "  expectation failed, 3 when a command was wrong (3 wins over 1).\n"
    "  --junit FILE: with --commands, a JUnit report: one test case per expect or wait-until\n"
    "  line, passed or failed with its \"erwartet ..., ist ...\".\n"
    "  --verbose: with --commands, a held expectation prints FILE:LINE: ok: LINE.\n"
    "  --conformance REPORT.xml: tries the register's duties for the configured register type,\n"
    "  one step after another, while the register works as it normally does; writes a JUnit\n"
    "  report, prints a summary table and ends: exit status 0 when every step passed, else 1.\n"
    "  --conformance-time S: the run's longest time in seconds (default 300).\n"
    "  --conformance-delay MS: the late answers' delay in milliseconds (default 500).\n";

// The settings file could not be used: which file, and why, below the box's text. A file
// created just now needs no word.
void ReportSettingsFile() {
  const std::string name = brixola::kConfigFileName;
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) {
    PrintErr("brixola-headless: " + name + " kann nicht angelegt werden: " + std::strerror(errno));
  } else if (!S_ISREG(st.st_mode)) {
    PrintErr("brixola-headless: " + name +
             " ist keine Datei - die Einstellungen werden weder gelesen noch gespeichert");
  } else if (::access(name.c_str(), R_OK | W_OK) != 0) {
    PrintErr("brixola-headless: " + name + ": " + std::strerror(errno) +
             " - die Einstellungen werden nicht gespeichert");
  }
}

// A number from `min` to `max`, the whole word; nothing otherwise.
std::optional<uint32_t> Number(const char* word, uint32_t min, uint32_t max) {
  const std::string_view w(word);
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  if (w.empty() || ec != std::errc{} || end != w.data() + w.size() || v < min || v > max)
    return std::nullopt;
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  bool demoWanted = false;
  std::string commandFile;
  std::string junitPath;  // --junit: the expectations of --commands as a JUnit report
  bool verbose = false;
  const char* tracePath = nullptr;
  std::string reportPath;
  conformance::RunOptions runOptions;
  uint64_t traceMaxBytes = TraceFile::kDefaultMaxBytes;
  int traceFiles = TraceFile::kDefaultFiles;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--conformance") == 0 && i + 1 < argc) {
      reportPath = argv[++i];
      continue;
    }
    if (std::strcmp(argv[i], "--conformance-time") == 0 && i + 1 < argc) {
      std::optional<uint32_t> s = Number(argv[++i], 1, 86400);
      if (!s) {
        std::fprintf(stderr,
                     "brixola-headless: --conformance-time: %s ist keine Zahl von 1 bis 86400\n",
                     argv[i]);
        return 2;
      }
      runOptions.totalMs = *s * 1000ULL;
      continue;
    }
    if (std::strcmp(argv[i], "--conformance-delay") == 0 && i + 1 < argc) {
      std::optional<uint32_t> ms = Number(argv[++i], 1, brixola::kMaxDelayMs);
      if (!ms) {
        std::fprintf(stderr,
                     "brixola-headless: --conformance-delay: %s ist keine Zahl von 1 bis %u\n",
                     argv[i], brixola::kMaxDelayMs);
        return 2;
      }
      runOptions.delayMs = *ms;
      continue;
    }
    if (std::strcmp(argv[i], "--trace-max-size") == 0 && i + 1 < argc) {
      const std::optional<uint64_t> size = ParseSize(argv[++i]);
      if (!size) {
        std::fprintf(stderr, "brixola-headless: --trace-max-size: keine Größe: %s\n",
                     ShownText(argv[i], 40).c_str());
        return 2;
      }
      traceMaxBytes = *size;
      continue;
    }
    if (std::strcmp(argv[i], "--trace-files") == 0 && i + 1 < argc) {
      const std::string_view v = argv[++i];
      int n = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      if (v.empty() || ec != std::errc{} || end != v.data() + v.size() || n < 1 || n > 1000) {
        std::fprintf(stderr, "brixola-headless: --trace-files: keine Zahl von 1 bis 1000: %s\n",
                     ShownText(v, 40).c_str());
        return 2;
      }
      traceFiles = n;
      continue;
    }
    if (std::strcmp(argv[i], "--commands") == 0 && i + 1 < argc) {
      commandFile = argv[++i];
      continue;
    }
    if (std::strcmp(argv[i], "--junit") == 0 && i + 1 < argc) {
      junitPath = argv[++i];
      continue;
    }
    if (std::strcmp(argv[i], "--verbose") == 0) {
      verbose = true;
      continue;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--demo") == 0) {
      demoWanted = true;
      continue;
    }
    if (std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc) {
      tracePath = argv[++i];
      continue;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("brixola-headless %s\n", BRIXOLA_VERSION);
      return 0;
    }
    std::fprintf(stderr, "brixola-headless: unbekannte Angabe %s\n%s",
                 ShownText(argv[i], 200).c_str(), kUsage);
    return 2;
  }

  if (std::string why; !InstallEndRequestHandlers(why)) {
    std::fprintf(stderr, "brixola-headless: %s\n", why.c_str());
    return 2;
  }

  if (!junitPath.empty() && commandFile.empty()) {
    std::fprintf(stderr, "brixola-headless: --junit braucht --commands\n%s", kUsage);
    return 2;
  }
  if (!junitPath.empty()) {
    std::string why;
    if (!CheckSaveTarget(junitPath, why)) {
      std::fprintf(stderr, "brixola-headless: --junit: %s kann nicht geschrieben werden: %s\n",
                   junitPath.c_str(), why.c_str());
      return 2;
    }
  }
  if (!reportPath.empty()) {
    // Refused at once rather than after the whole run; the target itself is not touched (an
    // earlier report stays until the new one is complete).
    std::string why;
    if (!CheckSaveTarget(reportPath, why)) {
      std::fprintf(stderr,
                   "brixola-headless: --conformance: %s kann nicht geschrieben werden: %s\n",
                   reportPath.c_str(), why.c_str());
      return 2;
    }
  }

  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Brixola"));
  LineOutput out(STDOUT_FILENO);
  gStdOut = &out;
  LineOutput err(STDERR_FILENO);
  gStdErr = &err;
  struct StdOutReset {
    ~StdOutReset() {
      gStdOut = nullptr;
      gStdErr = nullptr;
    }
  } stdOutReset;

  Simulator sim;
  TraceFile traceFile;
  traceFile.SetBound(traceMaxBytes, traceFiles);
  std::string traceWhy;
  if (tracePath != nullptr && !traceFile.Open(tracePath, traceWhy)) {
    PrintErr("brixola-headless: --trace: " + ShownText(tracePath, 200) +
             " kann nicht geöffnet werden: " + traceWhy);
    return 2;
  }
  // Trouble writing the trace is said once in the log when it starts.
  traceFile.SetReporter([&sim](const std::string& line) { sim.AddMessage(line); });
  sim.AddTraceSink([&traceFile](const brixola::monitor::Frame& f) { traceFile.Write(f); });
  // The gathered lines are written a little later, never between two polls of the register:
  // a write to the file right after an answer would delay the simulator's next one.
  QTimer traceWriter;
  traceWriter.setSingleShot(true);
  traceWriter.setInterval(TraceFile::kWriteDelayMs);
  QObject::connect(&traceWriter, &QTimer::timeout, [&traceFile] { traceFile.Flush(); });
  QObject::connect(&sim, &Simulator::traceFlushed, [&traceFile, &traceWriter] {
    if (traceFile.HasPending() && !traceWriter.isActive()) traceWriter.start();
  });
  QObject::connect(&sim, &Simulator::logAppended,
                   [](const QString& line, int) { PrintOut(line.toUtf8().toStdString()); });

  std::unique_ptr<DemoRegister> demo;
  if (demoWanted) {
    demo = std::make_unique<DemoRegister>(sim);
    QString why;
    if (!demo->Start(why)) {
      PrintErr(("brixola-headless: --demo: " + why).toUtf8().toStdString());
      return 2;
    }
  }

  QString openWhy;
  Simulator::Hooks hooks;
  // Port number 0 asks for a port in the window; here nobody can answer.
  hooks.askForPort = []() -> std::optional<QString> { return std::nullopt; };
  hooks.openFailed = [&openWhy](const QString& why) { openWhy = why; };
  sim.SetHooks(std::move(hooks));

  if (sim.Start()) {
    PrintErr("Neue Konfiguration erstellt !");
    ReportSettingsFile();
  }
  if (!sim.OpenComPort()) {
    PrintErr("Fehler beim öffnen !");
    if (!openWhy.isEmpty()) {
      PrintErr("brixola-headless: " + ShownText(openWhy.toUtf8().toStdString(), 300));
    }
    return 2;
  }

  // The end may come while the telegram sender waits for an answer (inside the event loop
  // that quit() leaves): the stop request ends that wait first.
  auto end = [&sim] {
    sim.RequestStop();
    QCoreApplication::quit();
  };
  Console console(sim, STDIN_FILENO, traceFile);
  QObject::connect(&console, &Console::quitRequested, &app, end);

  int status = 0;
  CommandScript script([&console](std::string_view line, const CommandScript::Done& done) {
    console.Execute(line, [done](Console::Status status, const std::string& failure) {
      done(status == Console::Status::Ok      ? CommandScript::Outcome::Ok
           : status == Console::Status::Wrong ? CommandScript::Outcome::Wrong
                                              : CommandScript::Outcome::NotHeld,
           failure);
    });
  });
  if (!commandFile.empty()) {
    console.KeepLogForExpectations();
    std::string why;
    if (!script.Load(commandFile, why)) {
      PrintErr("brixola-headless: " + why);
      return 2;
    }
    script.SetVerbose(verbose);
    QObject::connect(
        &script, &CommandScript::finished, &app, [&status, &script, &junitPath, end](int result) {
          status = result;
          std::string why;
          if (!junitPath.empty() && !SaveFile(junitPath, ExpectationsJUnit(script), why)) {
            PrintErr("brixola-headless: --junit: " + junitPath +
                     " kann nicht geschrieben werden: " + why);
            status = std::max(status, 2);
          }
          end();
        });
    script.Start();
  }

  // The conformance run ends the program when it is done; an end that comes first (quit, a
  // signal) aborts it, and its report is written all the same.
  ConformanceSession conformance(sim);
  bool reportWritten = false;
  auto writeReport = [&conformance, &reportPath, &reportWritten, &status] {
    if (reportWritten) return;
    reportWritten = true;
    const std::string summary = conformance.Summary();
    for (std::string_view rest = summary; !rest.empty();) {
      const std::size_t nl = rest.find('\n');
      PrintOut(rest.substr(0, nl));
      rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    }
    std::string why;
    if (!SaveFile(reportPath, conformance.ReportXml(), why)) {
      PrintErr("brixola-headless: --conformance: " + reportPath +
               " kann nicht geschrieben werden: " + why);
      status = 2;
      return;
    }
    const conformance::Run* run = conformance.Current();
    if (status == 0 && (run == nullptr || !run->AllPassed())) status = 1;
  };
  if (!reportPath.empty()) {
    QObject::connect(&conformance, &ConformanceSession::finished, &app, [&writeReport, end](bool) {
      writeReport();
      end();
    });
    conformance.Start(runOptions);
  }

  WatchEndRequests(&app, end);

  const int result = app.exec();
  if (!reportPath.empty() && !reportWritten) {
    conformance.Abort(QStringLiteral("der Lauf wurde beendet"));
    writeReport();
  }
  return result != 0 ? result : status;
}

// The register's side of the link, command by command.
#include "engine.h"

#include <algorithm>
#include <utility>

#include "frames/blockfields.h"
#include "support/utils.h"

namespace brixola::kasse {

namespace {

// Pads but never cuts: 7 at width 3 gives "007", 1234 at width 3 stays "1234" and would lengthen
// the telegram. Field widths therefore rest on the ranges ParseCommand checks.
std::string ZeroPadded(int value, std::size_t width) {
  std::string s = std::to_string(value);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

std::string Bytes(std::initializer_list<uint8_t> values) {
  std::string s;
  for (uint8_t v : values) s.push_back(static_cast<char>(v));
  return s;
}

// True for an empty text, so callers have to check the length as well.
bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// How long the emulator listens for more bytes after `raw` or after an unexpected byte.
constexpr int kQuietMs = 200;
// How often `sync` asks again while the simulator does not answer.
constexpr int kSyncRetryMs = 250;

std::string Ms(int ms) {
  return std::to_string(ms) + " ms";
}

Text NotSentAgain(const std::string& telegram) {
  const std::string quoted = "\"" + WireToUtf8(telegram) + "\"";
  return Text("after NAK the simulator did not send the telegram " + quoted + " again",
              "nach NAK sandte die Schankanlage das Telegramm " + quoted + " nicht noch einmal");
}

Text NeverEnds() {
  return Text("more than 100000 bookings: the simulator's queue never ends",
              "mehr als 100000 Buchungen: der Sendebuffer der Schankanlage endet nie");
}

Text NotRepeated() {
  return Text(", not sent again (misbehave no-repeat)",
              ", nicht noch einmal gesendet (absichtlich: keine Wiederholung)");
}

// A job of the line protocol by its German name, for the error lines.
std::string JobName(const std::string& kind) {
  if (kind == "order") return "Bestellung";
  if (kind == "cancel") return "Storno";
  if (kind == "table") return "Tisch";
  if (kind == "waiter-cancel") return "Kellnerstorno";
  return "Job";
}

}  // namespace

// Every type other than 2 gets the line protocol, values above 2 included.
WireProtocol ProtocolFor(uint8_t kassenTyp) {
  return kassenTyp == 2 ? WireProtocol::Block : WireProtocol::Line;
}

// The channel is used by reference and must outlive the engine. The options become the engine's
// own state: the gap command changes them later.
Engine::Engine(Channel& channel, EngineOptions options, Report report)
    : ch_(channel),
      opt_(options),
      protocol_(ProtocolFor(options.kassenTyp)),
      report_(std::move(report)) {}

// Writes the English text alone and flushes after each line, so a reader of the stream sees a step
// as it happens. The stream is captured by reference and must outlive the engine.
Engine::Engine(Channel& channel, EngineOptions options, std::ostream& out)
    : Engine(channel, options, [&out](const Outcome& o) {
        out << o.line.en << '\n' << std::flush;
      }) {}

// The kind of a line is taken from the first three characters of its English text. Lines that
// begin otherwise, such as the indented remarks, keep Outcome's default kind. Changing the "-> "
// or "<- " prefix of a message therefore changes how it is reported.
void Engine::Print(const Text& line) {
  Outcome o;
  o.line = line;
  if (line.en.rfind("-> ", 0) == 0) {
    o.kind = Outcome::Kind::Sent;
  } else if (line.en.rfind("<- ", 0) == 0) {
    o.kind = Outcome::Kind::Received;
  }
  report_(o);
}

// Never returns. Callers count on that: ReadByte, for one, uses the byte right after the Fail for
// a missing one.
void Engine::Fail(const Text& why) {
  throw ProtocolError(why);
}

Text Engine::GivenUp() const {
  const std::string ms = Ms(opt_.answerTimeoutMs);
  return Text("<- (no answer within " + ms + "): given up (misbehave no-reopen)",
              "<- (keine Antwort in " + ms + "): aufgegeben (absichtlich: keine neue Eröffnung)");
}

Text Engine::OpenedAgain() const {
  const std::string ms = Ms(opt_.answerTimeoutMs);
  return Text("<- (no answer within " + ms + "): opened again",
              "<- (keine Antwort in " + ms + "): neu eröffnet");
}

// Closes a fetch in either protocol. Only a fetch with a number is checked: "fetch 3" with two
// bookings throws, a plain "fetch" takes any count. After an exchange given up under no-reopen the
// count says nothing about the queue, so it is not compared.
void Engine::Fetched(const Command& cmd, int count) {
  const std::string n = std::to_string(count);
  Print(Text("   fetched " + n + " booking(s)", "   " + n + " Buchung(en) abgeholt"));
  if (cmd.hasCount && count != cmd.a && !gaveUp_) {
    const std::string want = std::to_string(cmd.a);
    Fail(Text("fetch: expected " + want + " booking(s), got " + n,
              "Abholen: erwartet " + want + " Buchung(en), gekommen " + n));
  }
}

// Called when something came from the simulator. The flag lets Idle start polling; the time of the
// first answer is kept once and is the starting point for the late-stray mistake in SendTelegram.
void Engine::Answered() {
  answered_ = true;
  if (!firstAnswerMs_) firstAnswerMs_ = ch_.NowMs();
}

// Habits are collected as bits and stay on, so several can hold together. Any other mistake sits
// in one slot until an exchange takes it, and arming a second one before that replaces the first.
// The enumerator's value is the bit number, so it has to stay below the width of an unsigned int.
void Engine::Arm(Misbehave m) {
  if (IsHabit(m)) {
    habits_ |= 1u << static_cast<unsigned>(m);
  } else {
    armed_ = m;
  }
}

// Used for the waiter and article of order and cancel. Quantities, tables and the waiter of the
// other jobs go through ZeroPadded directly and keep their width. With the habit on, waiter 7
// becomes "07" and article 12 becomes "0012".
std::string Engine::Field(int value, std::size_t width) const {
  // field-widths: the waiter with 2 digits instead of 3, the article with 4 instead of 5.
  if (Has(Misbehave::FieldWidths) && (width == 3 || width == 5))
    return ZeroPadded(value, width - 1);
  return ZeroPadded(value, width);
}

// Reads through the whole minute instead of sleeping, so what the simulator sends meanwhile is
// used up and cannot be taken for the answer to a later telegram.
void Engine::GoOffline() {
  constexpr int kOfflineMs = 60000;
  const std::string seconds = std::to_string(kOfflineMs / 1000) + " s";
  Print(Text("   no answer to the poll: offline for " + seconds + " (misbehave offline-no-retry)",
             "   keine Antwort auf die Abfrage: " + seconds +
                 " offline (absichtlich: offline ohne neuen Versuch)"));
  const uint64_t until = ch_.NowMs() + kOfflineMs;
  std::string got;
  // The time is taken anew before each read and tested against `until`, so the unsigned difference
  // below is at least 1 and at most 60000.
  for (uint64_t now = ch_.NowMs(); now < until; now = ch_.NowMs()) {
    if (std::optional<uint8_t> b = ch_.Read(static_cast<int>(until - now)))
      got.push_back(static_cast<char>(*b));
  }
  if (!got.empty()) {
    Print("<- " + DescribeBytes(got) +
          Text(" (ignored while offline)", " (offline nicht beachtet)"));
  }
  Print(Text("   back online", "   wieder online"));
}

// Takes the armed mistake out of its slot, so it happens once. In a condition it belongs last:
// placed earlier, it would use up the mistake even when the rest of the condition fails.
bool Engine::Take(Misbehave m) {
  if (armed_ != m) return false;
  armed_.reset();
  return true;
}

// The wait starts again with each byte, so this ends after `quietMs` of silence and not after a
// fixed total time.
void Engine::Absorb(int quietMs) {
  std::string got;
  while (std::optional<uint8_t> b = ch_.Read(quietMs)) got.push_back(static_cast<char>(*b));
  Print(got.empty() ? Text("<- (nothing)", "<- (nichts)") : Text::Same("<- " + DescribeBytes(got)));
}

void Engine::SendStray() {
  Send("???", DescribeBytes("???") + Text(" (misbehave stray)", " (absichtlich: Fremdzeichen)"));
  // The simulator throws away what waits behind bytes that fit no rule, so the frame that
  // follows leaves after a pause, in a read of its own: the mistake is the stray bytes alone.
  std::string got;
  while (std::optional<uint8_t> b = ch_.Read(kQuietMs)) got.push_back(static_cast<char>(*b));
  // What the simulator says to the stray bytes is shown but not judged; reading it here keeps it
  // out of the answer to the frame that follows.
  if (!got.empty()) Print("<- " + DescribeBytes(got));
}

void Engine::Send(std::string_view bytes, const Text& shown) {
  // Printed first: a reader of this output and of the simulator's sees the cause first.
  Print("-> " + shown);
  ch_.Write(bytes);
}

uint8_t Engine::ReadByte(const Text& expecting) {
  std::optional<uint8_t> b = ch_.Read(opt_.answerTimeoutMs);
  if (!b) {
    const std::string ms = Ms(opt_.answerTimeoutMs);
    Fail(Text("no answer within " + ms + " (waiting for " + expecting.en + ")",
              "keine Antwort in " + ms + " (erwartet: " + expecting.de + ")"));
  }
  Answered();
  return *b;
}

// Compares byte by byte and stops at the first difference. The answer timeout applies to each byte
// anew, so two expected bytes may take up to twice that time.
void Engine::Expect(std::string_view bytes, const Text& what) {
  std::string got;
  for (char want : bytes) {
    got.push_back(static_cast<char>(ReadByte(what)));
    if (got.back() != want) {
      // Reads on until the line is quiet for 200 ms, so that the message shows the whole answer
      // and not just its first wrong byte.
      while (std::optional<uint8_t> more = ch_.Read(kQuietMs))
        got.push_back(static_cast<char>(*more));
      Print("<- " + DescribeBytes(got));
      Fail(Text("expected " + what.en + ", got ", "erwartet " + what.de + ", gekommen: ") +
           DescribeBytes(got));
    }
  }
  Print("<- " + DescribeBytes(got));
}

// Runs one command to its end; false means quit and nothing else. A broken exchange leaves as a
// ProtocolError, past the line that sets the next poll.
bool Engine::Execute(const Command& cmd) {
  using Kind = Command::Kind;
  switch (cmd.kind) {
    case Kind::None:
      return true;
    case Kind::Quit:
      return false;
    case Kind::Sync:
      // Without a number, sync waits up to 10000 ms.
      Sync(cmd.hasCount ? cmd.a : 10000);
      break;
    case Kind::Poll:
      if (!Has(Misbehave::NoPoll)) Poll();
      break;
    case Kind::Fetch:
      if (protocol_ == WireProtocol::Line) {
        LineFetch(cmd);
      } else {
        BlockFetch(cmd);
      }
      break;
    case Kind::Order:
      // Waiter 7, article 12, quantity 3 give "/00700012+00003": 15 characters, with the sign at
      // index 9.
      LineJob("/" + Field(cmd.a, 3) + Field(cmd.b, 5) + "+" + ZeroPadded(cmd.c, 5), "order");
      break;
    case Kind::Cancel:
      LineJob("/" + Field(cmd.a, 3) + Field(cmd.b, 5) + "-" + ZeroPadded(cmd.c, 5), "cancel");
      break;
    case Kind::WaiterCancel:
      LineJob("Z" + ZeroPadded(cmd.a, 3), "waiter-cancel");
      break;
    case Kind::Table:
      if (protocol_ == WireProtocol::Line) {
        LineJob("T" + ZeroPadded(cmd.a, 3) + ZeroPadded(cmd.b, 5), "table");
      } else {
        // The 5 is the job number the reply is checked against; postings use 4, the short request
        // 3 and bookings 2.
        BlockRequest(TableRequest(cmd.a, cmd.b, true), 5);
      }
      break;
    case Kind::Free:
      if (protocol_ == WireProtocol::Line) {
        // Freeing a table is the table telegram with waiter 000: "free 12" sends "T00000012".
        LineJob("T000" + ZeroPadded(cmd.a, 5), "table");
      } else {
        BlockRequest(TableRequest(0, cmd.a, false), 5);
      }
      break;
    case Kind::Posting: {
      // A quantity of -3 goes out as 9997 and the lowest one allowed, -8999, as 1001, so the value
      // stays within four digits.
      int q = cmd.c < 0 ? 10000 + cmd.c : cmd.c;
      BlockRequest(PostingRequest(cmd.a, cmd.b, q), 4, cmd.a);
      break;
    }
    case Kind::Short:
      BlockRequest(ShortRequest(), 3);
      break;
    case Kind::Job:
      LineJob(cmd.text, "job");
      break;
    case Kind::Raw:
      Raw(cmd.text);
      break;
    case Kind::NakNext:
      nakNext_ = true;
      break;
    case Kind::Misbehave:
      if (std::optional<Misbehave> m = MisbehaveByName(cmd.text)) Arm(*m);
      Print(Text("   misbehave " + cmd.text + ": armed for the next exchange",
                 "   absichtlicher Fehler " + cmd.text + ": für den nächsten Austausch bereit"));
      break;
    case Kind::Wait:
      Wait(cmd.a);
      break;
    case Kind::Gap:
      // Overwrites the option itself, so it holds for the telegrams acknowledged from here on,
      // until the next gap command.
      opt_.gapMs = cmd.a;
      break;
  }
  // Counted from the end of the command, so a long exchange is not followed at once by a poll that
  // fell due while it ran. A blank line returns earlier and leaves the time of the next poll
  // alone.
  nextPoll_ = ch_.NowMs() + static_cast<uint64_t>(opt_.pollMs);
  return true;
}

// Lets time pass while listening. Polls go out only in the line protocol, with a poll interval set
// and after the simulator has answered once. AcceptTelegram passes mayPoll = false for the pause
// after its ACK, so no ENQ falls into that gap. Bytes that arrive while idle are an error, except
// late answers under short-poll-wait.
void Engine::Idle(int ms, bool mayPoll) {
  uint64_t deadline = ch_.NowMs() + static_cast<uint64_t>(std::max(ms, 0));
  for (;;) {
    bool polling = mayPoll && protocol_ == WireProtocol::Line && opt_.pollMs > 0 && answered_ &&
                   !Has(Misbehave::NoPoll);
    uint64_t now = ch_.NowMs();
    // Tested before the deadline, so a poll that is due is sent even when the waiting time is
    // already over.
    if (polling && now >= nextPoll_) {
      Poll();
      nextPoll_ = ch_.NowMs() + static_cast<uint64_t>(opt_.pollMs);
      continue;
    }
    if (now >= deadline) return;
    // Wakes at whichever comes first. With 2500 ms to wait and a poll due in 1000 ms, the read
    // lasts 1000 ms at most. Both times lie after `now` at this point, so the difference below is
    // positive.
    uint64_t until = polling ? std::min(deadline, nextPoll_) : deadline;
    if (std::optional<uint8_t> b = ch_.Read(static_cast<int>(until - now))) {
      if (Has(Misbehave::ShortPollWait) && (*b == ACK || *b == NAK)) {
        // A late answer: taken for the answer to the order the register sends next.
        Print("<- " + DescribeBytes(std::string(1, static_cast<char>(*b))) +
              (ignoreNextLate_
                   ? Text(" (late; ignored, misbehave short-poll-wait)",
                          " (verspätet; nicht beachtet, absichtlich: kurzes Warten auf die "
                          "Abfrage)")
                   : Text(" (late; kept for the next order, misbehave short-poll-wait)",
                          " (verspätet; für die nächste Bestellung behalten, absichtlich: kurzes "
                          "Warten auf die Abfrage)")));
        // A late ACK or NAK is kept for the next order, unless an order has already used a kept
        // one. In that case this byte is that order's own answer, so it is dropped once and the
        // flag is cleared.
        if (!ignoreNextLate_) lateAnswer_ = *b;
        ignoreNextLate_ = false;
        continue;
      }
      std::string got(1, static_cast<char>(*b));
      while (std::optional<uint8_t> more = ch_.Read(kQuietMs))
        got.push_back(static_cast<char>(*more));
      Print("<- " + DescribeBytes(got));
      Fail(Text("unexpected bytes from the simulator while the register was idle: ",
                "unerwartete Bytes der Schankanlage, während die Kasse ruhte: ") +
           DescribeBytes(got));
    }
  }
}

void Engine::Wait(int ms) {
  Idle(ms);
}

// ---- line protocol -------------------------------------------------------------------------

void Engine::SendTelegram(std::string_view text) {
  // Sends one telegram, described with the LRC of the same text. Under late-stray a CR follows the
  // complete frame once strayAfterMs have passed since the first answer; before any answer there
  // is no starting time and none is sent.
  Send(EncodeTelegram(text), DescribeTelegram(text, LineLrc(text)));
  if (Has(Misbehave::LateStray) && firstAnswerMs_ &&
      ch_.NowMs() >= *firstAnswerMs_ + static_cast<uint64_t>(opt_.strayAfterMs)) {
    Send("\r", Text("CR (misbehave late-stray)", "CR (absichtlich: späte Fremdzeichen)"));
  }
}

LineAnswer Engine::ReadLineAnswer() {
  return ReadLineAnswerWithin(opt_.answerTimeoutMs);
}

// Reads one answer and sorts out what no caller can use: a broken frame throws here. Silence comes
// back without a printed line, because callers word it differently. A telegram with a wrong LRC
// comes back only when ack-all is armed or repeats are allowed, so a caller that sees lrcOk false
// has to deal with it, as AcceptTelegram does.
LineAnswer Engine::ReadLineAnswerWithin(int waitMs) {
  LineAnswer a;
  if (lateAnswer_ && askingOrder_) {
    // The order's own answer, when it comes, is taken for a late one and ignored.
    a.kind = *lateAnswer_ == ACK ? LineAnswer::Kind::Ack : LineAnswer::Kind::Nak;
    a.raw.assign(1, static_cast<char>(*lateAnswer_));
    lateAnswer_.reset();
    ignoreNextLate_ = true;
    Print(
        Text("   (the late answer kept is taken for the order's answer, misbehave "
             "short-poll-wait)",
             "   (die behaltene verspätete Antwort gilt als Antwort der Bestellung, absichtlich: "
             "kurzes Warten auf die Abfrage)"));
  } else {
    // A kept answer serves the next exchange or none: if that is no order, it is dropped here and
    // the real answer is read.
    lateAnswer_.reset();
    a = kasse::ReadLineAnswer(ch_, waitMs, opt_.answerTimeoutMs);
  }
  switch (a.kind) {
    case LineAnswer::Kind::Silence:
      return a;
    case LineAnswer::Kind::Ack:
      Answered();
      Print("<- ACK");
      return a;
    case LineAnswer::Kind::Nak:
      Answered();
      Print("<- NAK");
      return a;
    case LineAnswer::Kind::Broken: {
      Answered();
      std::string got = a.raw;
      // Takes in the rest of the damaged frame before the error, so that the message shows it
      // whole.
      while (std::optional<uint8_t> more = ch_.Read(kQuietMs))
        got.push_back(static_cast<char>(*more));
      Print("<- " + DescribeBytes(got));
      Fail(Text(a.error, a.errorDe));
    }
    case LineAnswer::Kind::Telegram:
      break;
  }
  Answered();
  Print("<- " + DescribeTelegram(a.text, a.lrc));
  // Only tested here. AcceptTelegram takes the mistake out of its slot when it sends the ACK;
  // taking it here would make that method refuse the telegram.
  if (!a.lrcOk && Armed(Misbehave::AckAll)) {
    Print(Text("   LRC falsch, taken all the same (misbehave ack-all)",
               "   LRC falsch, trotzdem angenommen (absichtlich: quittiert alles)"));
  } else if (!a.lrcOk && opt_.repeats > 0) {
    Print(Text("   LRC falsch: refused with NAK", "   LRC falsch: mit NAK abgewiesen"));
  } else if (!a.lrcOk) {
    const std::string quoted = "\"" + WireToUtf8(a.text) + "\"";
    Fail(Text("LRC falsch: telegram " + quoted + " came with LRC ",
              "LRC falsch: Telegramm " + quoted + " kam mit LRC ") +
         Hex2(a.lrc) + Text(", expected ", ", erwartet ") + Hex2(LineLrc(a.text)));
  }
  return a;
}

// Ends the exchange for a telegram received and returns its text. The order of the cases matters:
// go-silent answers nothing, ack-all accepts a wrong LRC, then a wrong LRC is refused until a good
// copy comes, and only a good telegram meets nak-next and the final ACK. `first` must be of kind
// Telegram.
std::string Engine::AcceptTelegram(const LineAnswer& first) {
  if (Armed(Misbehave::GoSilent)) {
    armed_.reset();
    const std::string ms = Ms(opt_.answerTimeoutMs);
    Print(Text(
        "   no answer (misbehave go-silent); silent until the simulator has been quiet for " + ms,
        "   keine Antwort (absichtlich: schweigt); still, bis die Schankanlage " + ms +
            " ruhig war"));
    // Listens instead of sleeping, so anything the simulator sends while it gets no answer is used
    // up before the next command.
    Absorb(opt_.answerTimeoutMs);
    return first.text;
  }
  if (!first.lrcOk && Take(Misbehave::AckAll)) {
    Send(Bytes({ACK}), Text("ACK (misbehave ack-all)", "ACK (absichtlich: quittiert alles)"));
    Idle(opt_.gapMs, false);
    return first.text;
  }
  if (!first.lrcOk) {
    // Refused with NAK; the simulator sends it again (ReadLineAnswer let it through only with
    // repeats allowed).
    LineAnswer current = first;
    // With repeats at 2, two NAKs are sent; if the copy after the second is still wrong, the third
    // pass throws.
    for (int n = 0; !current.lrcOk; ++n) {
      if (n >= opt_.repeats) {
        Fail(Text("LRC falsch " + std::to_string(n) + " times in a row",
                  "LRC falsch " + std::to_string(n) + " Mal hintereinander"));
      }
      Send(Bytes({NAK}), "NAK");
      current = ReadLineAnswer();
      if (current.kind != LineAnswer::Kind::Telegram || current.text != first.text) {
        Fail(NotSentAgain(first.text));
      }
    }
    // The good copy runs through the same steps once more, so a pending nak-next still applies and
    // the ACK is sent in one place. Its LRC is right, so this goes no deeper than one level.
    return AcceptTelegram(current);
  }
  if (nakNext_) {
    nakNext_ = false;
    Send(Bytes({NAK}), "NAK");
    // One NAK, one repeat: the flag was cleared first, so the copy is acknowledged below if it is
    // a telegram with the same text.
    LineAnswer again = ReadLineAnswer();
    if (again.kind != LineAnswer::Kind::Telegram || again.text != first.text) {
      Fail(NotSentAgain(first.text));
    }
  }
  Send(Bytes({ACK}), "ACK");
  Idle(opt_.gapMs, false);
  return first.text;
}

// Sends one ENQ and judges the answer. Silence has four outcomes, tested in this order:
// short-poll-wait notes the missed poll, offline-no-retry goes offline, allowed repeats leave it
// to the next poll, and otherwise it is an error. Any answer other than ACK is an error too.
void Engine::Poll() {
  Send(Bytes({ENQ}), "ENQ");
  constexpr int kShortPollWaitMs = 300;
  LineAnswer a =
      ReadLineAnswerWithin(Has(Misbehave::ShortPollWait) ? kShortPollWaitMs : opt_.answerTimeoutMs);
  if (a.kind == LineAnswer::Kind::Silence && Has(Misbehave::ShortPollWait)) {
    Print(Text(
        "<- (no answer within " + Ms(kShortPollWaitMs) + "; polling on, misbehave short-poll-wait)",
        "<- (keine Antwort in " + Ms(kShortPollWaitMs) +
            "; fragt weiter ab, absichtlich: kurzes Warten auf die Abfrage)"));
    // Read by AskRepeating and LineJob, which then drop the job instead of sending it again.
    pollMissed_ = true;
    return;
  }
  if (a.kind == LineAnswer::Kind::Silence && Has(Misbehave::OfflineNoRetry)) {
    GoOffline();
    return;
  }
  // Any answer, even a wrong one, shows that the simulator is there and ends the missed state.
  if (a.kind != LineAnswer::Kind::Silence) pollMissed_ = false;
  if (a.kind == LineAnswer::Kind::Silence && opt_.repeats > 0) {
    Print(Text("<- (no answer within " + Ms(opt_.answerTimeoutMs) + "; polling on)",
               "<- (keine Antwort in " + Ms(opt_.answerTimeoutMs) + "; fragt weiter ab)"));
    return;
  }
  if (a.kind != LineAnswer::Kind::Ack) {
    Fail(a.kind == LineAnswer::Kind::Silence
             ? Text("no ACK to ENQ within " + Ms(opt_.answerTimeoutMs),
                    "kein ACK auf ENQ in " + Ms(opt_.answerTimeoutMs))
             : Text("poll: expected ACK to ENQ", "Abfrage: ACK auf ENQ erwartet"));
  }
  AfterAck();
}

// Under ack-all the register acknowledges even an ACK. Whatever that provokes is read for 200 ms
// afterwards, so it is not taken for the answer to the next telegram.
void Engine::AfterAck() {
  if (!Take(Misbehave::AckAll)) return;
  Send(Bytes({ACK}), Text("ACK (misbehave ack-all)", "ACK (absichtlich: quittiert alles)"));
  Absorb(kQuietMs);
}

// Asks once, with the armed mistakes put in front. Stray bytes and a wrong LRC are extra traffic:
// the right telegram still follows, and its answer is the one returned.
LineAnswer Engine::AskTelegram(std::string_view text) {
  if (Take(Misbehave::Stray)) SendStray();
  if (Take(Misbehave::BadLrc)) {
    std::string frame = EncodeTelegram(text);
    // The last byte of the frame is the LRC. Flipping its lowest bit always gives a different
    // value, 41 becoming 40 for example, and leaves the text as it was.
    frame.back() = static_cast<char>(frame.back() ^ 1);
    Send(frame, DescribeTelegram(text, static_cast<uint8_t>(frame.back())) +
                    Text(" (misbehave bad-lrc)", " (absichtlich: falscher LRC)"));
    LineAnswer refused = ReadLineAnswer();
    // The simulator has to refuse the damaged telegram. Silence or an ACK ends the run here,
    // before the right one is sent.
    if (refused.kind != LineAnswer::Kind::Nak) {
      Fail(Text("a telegram with a wrong LRC was not answered with NAK",
                "ein Telegramm mit falschem LRC wurde nicht mit NAK beantwortet"));
    }
  }
  SendTelegram(text);
  return ReadLineAnswer();
}

// Sends the telegram up to 1 + repeats times, until an ACK or a telegram comes back. The last
// answer is returned even when it is NAK or silence, and the caller decides what that means.
// `noRepeatApplies` is false for the data request and other jobs that the no-repeat and
// short-poll-wait mistakes do not concern.
LineAnswer Engine::AskRepeating(std::string_view text, bool mayRepeat, bool noRepeatApplies) {
  LineAnswer a = AskTelegram(text);
  for (int n = 0; mayRepeat && n < opt_.repeats; ++n) {
    const bool refused = a.kind == LineAnswer::Kind::Nak;
    if (a.kind != LineAnswer::Kind::Silence && !refused) break;
    // The mistake stays armed when the loop ends here; LineJob takes it and reports the job as not
    // repeated.
    if (noRepeatApplies && Armed(Misbehave::NoRepeat)) break;
    if (noRepeatApplies && !refused && Has(Misbehave::ShortPollWait)) {
      // No answer: a poll tells whether the system is there; if it is not, the order is
      // dropped.
      Poll();
      // `a` is still Silence here, and together with pollMissed_ that is how LineJob knows the
      // order is dropped.
      if (pollMissed_) break;
    }
    Print(refused ? Text("   refused with NAK: sent again",
                         "   mit NAK abgewiesen: noch einmal gesendet")
                  : Text("   no answer: sent again", "   keine Antwort: noch einmal gesendet"));
    // Repeats go out plainly; the one-time mistakes belong to the first attempt.
    SendTelegram(text);
    a = ReadLineAnswer();
  }
  return a;
}

// Asks with "K" again and again: a telegram is one booking and is acknowledged before the next
// request, an ACK means that none is left. Silence and NAK are repeated by AskRepeating first and
// are errors only after that.
void Engine::LineFetch(const Command& cmd) {
  int count = 0;
  for (;;) {
    LineAnswer a = AskRepeating("K", true, false);
    if (a.kind == LineAnswer::Kind::Ack) break;
    if (a.kind != LineAnswer::Kind::Telegram) {
      Fail(a.kind == LineAnswer::Kind::Silence
               ? Text("no answer to the data request within " + Ms(opt_.answerTimeoutMs),
                      "keine Antwort auf die Datenanforderung in " + Ms(opt_.answerTimeoutMs))
               : Text("data request answered with NAK", "Datenanforderung mit NAK beantwortet"));
    }
    // Has to be read before AcceptTelegram, which clears the mistake. A telegram left without an
    // answer is not counted as a booking.
    const bool silent = Armed(Misbehave::GoSilent);
    std::string line = AcceptTelegram(a);
    if (silent) break;
    Print(Text("   booking: ", "   Buchung: ") + DescribeBookingLine(line));
    ++count;
    ++bookingsTotal_;
    // Guards against an endless loop: 100000 bookings pass, the next one throws.
    if (count > 100000) Fail(NeverEnds());
  }
  Fetched(cmd, count);
}

// One job telegram and its answer. What a job may be answered with:
//   order ("/", quantity "+"): ACK
//   cancel ("/", quantity "-"): NAK (waiter or article 0) or the cancellation reply telegram
//   waiter-cancel ("Z"): the reply "Z" + waiter + "00000-00000"; for waiter 000 nothing at all
//   table ("T"): ACK
//   job: anything the protocol allows: ACK, NAK, a telegram, or nothing
void Engine::LineJob(const std::string& text, const char* what) {
  // Copied into a std::string so that the comparisons below compare the text; on the plain pointer
  // they would compare addresses.
  std::string kind = what;
  // A job that got NAK or nothing is sent again; waiter 000 gets nothing by rule, and a job
  // of one's own takes whatever comes.
  askingOrder_ = kind == "order";
  LineAnswer a = AskRepeating(text, kind != "job" && text != "Z000",
                              kind == "order" || kind == "table" || kind == "cancel");
  // The flag is on only while the order is being asked, so a kept late answer cannot serve for any
  // other telegram.
  askingOrder_ = false;
  using K = LineAnswer::Kind;
  // For a cancellation NAK is a regular answer, so only silence counts as unanswered there. Take
  // stands last, so no-repeat stays armed when the job was answered.
  if ((kind == "order" || kind == "table" || kind == "cancel") &&
      (a.kind == K::Silence || (a.kind == K::Nak && kind != "cancel")) &&
      Take(Misbehave::NoRepeat)) {
    Print((a.kind == K::Nak ? Text("   refused", "   abgewiesen")
                            : Text("   no answer", "   keine Antwort")) +
          NotRepeated());
    return;
  }
  if ((kind == "order" || kind == "table" || kind == "cancel") && a.kind == K::Silence &&
      pollMissed_ && Has(Misbehave::ShortPollWait)) {
    Print(Text("   no answer after an unanswered poll: dropped (misbehave short-poll-wait)",
               "   keine Antwort nach einer unbeantworteten Abfrage: verworfen (absichtlich: "
               "kurzes Warten auf die Abfrage)"));
    return;
  }
  auto fail = [&](const Text& expected) {
    static constexpr const char* kNames[] = {"nothing", "ACK", "NAK", "a telegram"};
    static constexpr const char* kNamesDe[] = {"nichts", "ACK", "NAK", "ein Telegramm"};
    // The kind is the index into both name lists, so their entries have to follow the order of
    // LineAnswer::Kind. A broken answer never gets here, since reading it throws.
    const auto got = static_cast<std::size_t>(a.kind);
    Fail(Text(kind + ": expected " + expected.en + ", got " + kNames[got],
              JobName(kind) + ": erwartet " + expected.de + ", gekommen: " + kNamesDe[got]));
  };

  if (kind == "job") {
    if (a.kind == K::Silence) {
      Print(Text("<- (no answer within " + Ms(opt_.answerTimeoutMs) + ")",
                 "<- (keine Antwort in " + Ms(opt_.answerTimeoutMs) + ")"));
    } else if (a.kind == K::Telegram) {
      // A telegram has to be acknowledged even when it is no booking line; only the decoded line
      // is left out then.
      std::string reply = AcceptTelegram(a);
      if (IsBookingLine(reply))
        Print(Text("   booking: ", "   Buchung: ") + DescribeBookingLine(reply));
    }
    return;
  }
  if (kind == "order" || kind == "table") {
    if (a.kind != K::Ack) fail(Text::Same("ACK"));
    AfterAck();
    return;
  }
  if (kind == "cancel") {
    if (a.kind == K::Nak) {
      Print(Text("   cancellation refused", "   Storno abgelehnt"));
      return;
    }
    if (a.kind != K::Telegram)
      fail(Text("NAK or the cancellation reply", "NAK oder die Stornoantwort"));
    std::string reply = AcceptTelegram(a);
    // "/" waiter(3) article(5) "-" quantity(5); the waiter and article of the request come back.
    bool shape = reply.size() == 15 && reply[0] == '/' && reply[9] == '-' &&
                 AllDigits(reply.substr(1, 8)) && AllDigits(reply.substr(10, 5));
    // An article above 65535 does not fit the simulator's 16-bit reading; its echo is not
    // compared.
    bool echoed = std::stoi(text.substr(4, 5)) > 65535 || reply.substr(1, 8) == text.substr(1, 8);
    if (!shape || !echoed) {
      const std::string got = "\"" + WireToUtf8(reply) + "\"", asked = "\"" + text + "\"";
      Fail(Text("cancel: reply " + got + " does not fit the request " + asked,
                "Storno: Antwort " + got + " passt nicht zur Anfrage " + asked));
    }
    const std::string waiter = reply.substr(1, 3), article = reply.substr(4, 5);
    const std::string quantity = reply.substr(10, 5);
    // A quantity of 00000 is the reply's way of refusing. It is shown as such and is no error,
    // just like the plain NAK above.
    const bool refused = quantity == "00000";
    Print(Text("   cancellation reply: waiter " + waiter + ", article " + article + ", quantity " +
                   quantity + (refused ? " (refused)" : ""),
               "   Stornoantwort: Kellner " + waiter + ", Artikel " + article + ", Menge " +
                   quantity + (refused ? " (abgelehnt)" : "")));
    return;
  }
  // waiter-cancel
  if (text == "Z000") {
    // Silence is the right answer for waiter 000. The telegram was not repeated, so this costs a
    // single answer timeout.
    if (a.kind != K::Silence)
      fail(Text("no answer for waiter 000", "keine Antwort für Kellner 000"));
    Print(Text("<- (no answer within " + Ms(opt_.answerTimeoutMs) + ", as expected)",
               "<- (keine Antwort in " + Ms(opt_.answerTimeoutMs) + ", wie erwartet)"));
    return;
  }
  if (a.kind != K::Telegram)
    fail(Text("the waiter cancellation reply", "die Kellnerstorno-Antwort"));
  std::string reply = AcceptTelegram(a);
  // The reply has to match to the character: "Z007" expects "Z00700000-00000".
  std::string want = text + "00000-00000";
  if (reply != want) {
    const std::string got = "\"" + WireToUtf8(reply) + "\"", wanted = "\"" + want + "\"";
    Fail(Text("waiter-cancel: reply " + got + ", expected " + wanted,
              "Kellnerstorno: Antwort " + got + ", erwartet " + wanted));
  }
}

// ---- block protocol ------------------------------------------------------------------------

bool Engine::ReceiveExchange(const std::string& request) {
  // Hands one request to the simulator: opening, DLE '0' back, the block, DLE '1' back, EOT. True
  // means the request was taken and the reply can be fetched with SendExchange. False means a
  // deliberate mistake ended the exchange early, and callers stop there without an error; real
  // failures throw.
  Send(Bytes({EOT, '1', ENQ}), "EOT '1' ENQ");
  // An opening without answer is opened again.
  std::optional<uint8_t> b = ch_.Read(opt_.answerTimeoutMs);
  // Cleared for each exchange, so that Fetched and BlockRequest see only whether the latest one
  // was given up.
  gaveUp_ = false;
  if (!b && Has(Misbehave::NoReopen)) {
    Print(GivenUp());
    gaveUp_ = true;
    return false;
  }
  // With repeats at 2 the opening is sent three times at most; after that the silence is an error.
  for (int n = 0; !b && n < opt_.repeats; ++n) {
    Print(OpenedAgain());
    Send(Bytes({EOT, '1', ENQ}), "EOT '1' ENQ");
    b = ch_.Read(opt_.answerTimeoutMs);
  }
  if (!b) {
    Fail(Text("no answer within " + Ms(opt_.answerTimeoutMs) + " (waiting for DLE '0')",
              "keine Antwort in " + Ms(opt_.answerTimeoutMs) + " (erwartet: DLE '0')"));
  }
  Answered();
  std::string got(1, static_cast<char>(*b));
  // The second byte is awaited only after a DLE. For any other byte, waiting would end in a
  // timeout message that hides what really came.
  if (*b == DLE) got.push_back(static_cast<char>(ReadByte(Text::Same("DLE '0'"))));
  if (got != Bytes({DLE, '0'})) {
    while (std::optional<uint8_t> more = ch_.Read(kQuietMs))
      got.push_back(static_cast<char>(*more));
    Print("<- " + DescribeBytes(got));
    Fail(Text("expected DLE '0', got ", "erwartet DLE '0', gekommen: ") + DescribeBytes(got));
  }
  Print("<- " + DescribeBytes(got));
  if (Take(Misbehave::Stray)) SendStray();
  // The silence begins after the opening was accepted, so the simulator is left waiting for a
  // block that does not come.
  if (Take(Misbehave::GoSilent)) {
    const std::string ms = Ms(opt_.answerTimeoutMs);
    Print(
        Text("   no request block (misbehave go-silent); silent until the simulator has been "
             "quiet for " +
                 ms,
             "   kein Anforderungsblock (absichtlich: schweigt); still, bis die Schankanlage " +
                 ms + " ruhig war"));
    Absorb(opt_.answerTimeoutMs);
    return false;
  }
  const uint8_t check = BlockCheck(request);
  if (Take(Misbehave::BadCheck)) {
    // The lowest bit is flipped, so the check byte is certain to be wrong while the block's data
    // stays right.
    const auto bad = static_cast<uint8_t>(check ^ 1);
    Send(frames::EncodeBlock(request, bad),
         DescribeBlock(request, bad) +
             Text(" (misbehave bad-check)", " (absichtlich: falsche Prüfsumme)"));
    // Anything but NAK throws. After the NAK the right block follows in the same exchange, without
    // a new opening.
    Expect(Bytes({NAK}), Text("NAK for the block with the wrong check byte",
                              "NAK für den Block mit falscher Prüfsumme"));
  }
  Send(EncodeBlock(request), DescribeBlock(request, check));
  uint8_t first = ReadByte(Text::Same("DLE '1'"));
  // Take is reached only after a NAK, so a block accepted at once leaves no-repeat armed for a
  // later one.
  if (first == NAK && Take(Misbehave::NoRepeat)) {
    Print("<- NAK");
    Print(Text("   refused", "   abgewiesen") + NotRepeated());
    Absorb(opt_.answerTimeoutMs);
    return false;
  }
  // Sends the same block again. If NAK still comes after the last repeat, the test for DLE below
  // turns it into the error.
  for (int n = 0; first == NAK && n < opt_.repeats; ++n) {
    Print("<- NAK");
    Print(Text("   refused with NAK: sent again", "   mit NAK abgewiesen: noch einmal gesendet"));
    Send(EncodeBlock(request), DescribeBlock(request, check));
    first = ReadByte(Text::Same("DLE '1'"));
  }
  if (first != DLE) {
    std::string got(1, static_cast<char>(first));
    while (std::optional<uint8_t> more = ch_.Read(kQuietMs))
      got.push_back(static_cast<char>(*more));
    Print("<- " + DescribeBytes(got));
    Fail(Text("expected DLE '1', got ", "erwartet DLE '1', gekommen: ") + DescribeBytes(got));
  }
  const uint8_t second = ReadByte(Text::Same("DLE '1'"));
  Print("<- " + DescribeBytes(Bytes({first, second})));
  if (second != '1') {
    Fail(Text("expected DLE '1', got ", "erwartet DLE '1', gekommen: ") +
         DescribeBytes(Bytes({first, second})));
  }
  if (Has(Misbehave::NoEot)) {
    Print(Text("   no EOT (misbehave no-eot)", "   kein EOT (absichtlich: kein EOT)"));
  } else {
    Send(Bytes({EOT}), "EOT");
  }
  // SendExchange hands this number to the layout check and raises it by one per reply, so the
  // first reply after a request is checked with 0.
  txSeq_ = 0;  // the simulator restarts its reply numbering when a receive exchange ends
  return true;
}

bool Engine::SendExchange(uint8_t job, std::string& reply, int postingWaiter) {
  // Fetches one reply block. True means the reply is checked, acknowledged and stored in `reply`.
  // False means either EOT, so nothing is waiting, or an opening given up; gaveUp_ tells the two
  // apart.
  Send(Bytes({EOT, '0', ENQ}), "EOT '0' ENQ");
  BlockAnswer frame = BlockAnswer{};
  gaveUp_ = false;
  for (int n = 0;; ++n) {
    frame = ReadBlockAnswer(ch_, opt_.answerTimeoutMs, opt_.answerTimeoutMs);
    if (frame.kind == BlockAnswer::Kind::Silence && Has(Misbehave::NoReopen)) {
      Print(GivenUp());
      gaveUp_ = true;
      return false;
    }
    // Silence after the last repeat leaves the loop as well; CheckedReplyBlock then throws for it.
    if (frame.kind != BlockAnswer::Kind::Silence || n >= opt_.repeats) break;
    Print(OpenedAgain());
    Send(Bytes({EOT, '0', ENQ}), "EOT '0' ENQ");
  }
  frame = CheckedReplyBlock(frame, Text("a reply block or EOT", "ein Antwortblock oder EOT"));
  if (frame.kind == BlockAnswer::Kind::Eot) {
    Print("<- EOT");
    return false;
  }
  std::string data = frame.frame.data;
  uint8_t check = frame.frame.gotCheck;
  // Computed before mirror_.Take(data) further down, so the expected value rests on the replies
  // accepted earlier and not on this one.
  uint8_t expected = mirror_.ExpectedCheck(data, job);
  Print("<- " + DescribeBlock(data, check) + (check == expected ? " ok" : " falsch"));
  // Take is tested only when the check byte is wrong, so a good block does not use up ack-all.
  const bool ackAll = check != expected && Take(Misbehave::AckAll);
  if (ackAll) {
    Print(Text("   taken all the same (misbehave ack-all)",
               "   trotzdem angenommen (absichtlich: quittiert alles)"));
  }
  for (int n = 0; check != expected && !ackAll && n < opt_.repeats; ++n) {
    // Refused with NAK: the simulator sends the block again.
    Send(Bytes({NAK}), "NAK");
    BlockAnswer again =
        ReadReplyBlock(Text("the reply block again", "der Antwortblock noch einmal"));
    if (again.kind != BlockAnswer::Kind::Block) {
      Print("<- EOT");
      Fail(Text("after NAK the simulator sent EOT instead of the reply block",
                "nach NAK sandte die Schankanlage EOT statt des Antwortblocks"));
    }
    // The copy replaces the frame, its data and both check values. Leaving one of them old would
    // judge the new block by the refused one, or compare the wrong frame under nak-next.
    frame = again;
    data = again.frame.data;
    check = again.frame.gotCheck;
    expected = mirror_.ExpectedCheck(data, job);
    Print("<- " + DescribeBlock(data, check) + (check == expected ? " ok" : " falsch"));
  }
  if (check != expected && !ackAll) {
    Fail(Text("reply check byte " + Hex2(check) + ", expected " + Hex2(expected) +
                  " (over the positions the simulator's reply check covers, as far as this "
                  "emulator has seen its replies)",
              "Prüfbyte der Antwort " + Hex2(check) + ", erwartet " + Hex2(expected)));
  }
  if (std::optional<Text> wrong = CheckReplyLayout(data, job, txSeq_, postingWaiter)) {
    Fail(*wrong);
  }
  // Mirror and reply number move on once per accepted reply. Copies refused above for their check
  // byte do not count, nor does the copy asked for by nak-next below.
  mirror_.Take(data);
  ++txSeq_;

  if (nakNext_) {
    nakNext_ = false;
    Send(Bytes({NAK}), "NAK");
    BlockAnswer again =
        ReadReplyBlock(Text("the reply block again", "der Antwortblock noch einmal"));
    if (again.kind != BlockAnswer::Kind::Block) {
      Print("<- EOT");
      Fail(Text("after NAK the simulator sent EOT instead of the reply block",
                "nach NAK sandte die Schankanlage EOT statt des Antwortblocks"));
    }
    Print("<- " + DescribeBlock(again.frame.data, again.frame.gotCheck));
    // The whole frame has to come back byte for byte, check byte included. The comparison is with
    // the copy that was accepted, not with one refused earlier.
    if (again.raw != frame.raw) {
      Fail(Text("after NAK the simulator sent a different frame",
                "nach NAK sandte die Schankanlage einen anderen Block"));
    }
  }
  // The acknowledgement has to be followed by EOT. Only then is the reply handed out, so a caller
  // never works on an exchange left open.
  Send(Bytes({DLE, '0'}), "DLE '0'");
  Expect(Bytes({EOT}), Text::Same("EOT"));
  reply = std::move(data);
  return true;
}

BlockAnswer Engine::ReadReplyBlock(const Text& expecting) {
  return CheckedReplyBlock(ReadBlockAnswer(ch_, opt_.answerTimeoutMs, opt_.answerTimeoutMs),
                           expecting);
}

// Leaves callers two kinds to handle, Block and Eot; silence and broken frames throw. SendExchange
// reads for itself and passes its answer in, because it may reopen after silence first.
BlockAnswer Engine::CheckedReplyBlock(BlockAnswer a, const Text& expecting) {
  if (a.kind == BlockAnswer::Kind::Silence) {
    const std::string ms = Ms(opt_.answerTimeoutMs);
    Fail(Text("no answer within " + ms + " (waiting for " + expecting.en + ")",
              "keine Antwort in " + ms + " (erwartet: " + expecting.de + ")"));
  }
  Answered();
  if (a.kind == BlockAnswer::Kind::Broken) {
    Print("<- " + DescribeBytes(a.raw));
    Fail(Text("broken reply block: " + a.error, "fehlerhafter Antwortblock: " + a.errorDe));
  }
  return a;
}

// One job in two exchanges: the first delivers the request, the second fetches its reply. `job` is
// the number the reply is checked against, and `postingWaiter` is passed on to the layout check.
void Engine::BlockRequest(const std::string& request, uint8_t job, int postingWaiter) {
  if (!ReceiveExchange(request)) return;
  std::string reply;
  if (!SendExchange(job, reply, postingWaiter)) {
    // A reply given up on purpose under no-reopen is no error. EOT is one, since the request just
    // delivered is owed a reply.
    if (gaveUp_) return;
    Fail(Text("job " + std::to_string(job) + ": the simulator answered EOT instead of a reply",
              "Job " + std::to_string(job) +
                  ": die Schankanlage antwortete mit EOT statt einer Antwort"));
  }
  if (job == 4) {
    // Position 19: the waiter in BCD; position 20: the quantity as a plain byte.
    const std::string waiter = std::to_string(frames::FromBcd(frames::ByteAt(reply, 19)));
    // The two bytes are read differently: 12 hex is waiter 12 in BCD, but quantity 18 as a plain
    // byte.
    const std::string quantity = std::to_string(frames::ByteAt(reply, 20));
    Print(Text("   posting reply: waiter " + waiter + ", quantity byte " + quantity,
               "   Buchungsantwort: Kellner " + waiter + ", Mengenbyte " + quantity));
  } else {
    Print(job == 5 ? Text("   table reply", "   Tischantwort")
                   : Text("   short reply", "   Kurzantwort"));
  }
}

void Engine::BlockFetch(const Command& cmd) {
  // One request covers the whole queue. Each SendExchange then brings one booking until the
  // simulator answers EOT, unlike the line protocol, which asks anew for every booking.
  if (!ReceiveExchange(FetchRequest())) return;
  int count = 0;
  std::string reply;
  while (SendExchange(2, reply)) {
    BlockBooking b = DecodeBookingReply(reply);
    const std::string waiter = std::to_string(b.waiter), table = std::to_string(b.table);
    const std::string plu = std::to_string(b.plu), quantity = std::to_string(b.quantity);
    std::string en = "   booking: waiter ";
    en.append(waiter).append(", table ").append(table).append(", PLU ").append(plu);
    en.append(", quantity ").append(quantity);
    std::string de = "   Buchung: Kellner ";
    de.append(waiter).append(", Tisch ").append(table).append(", PLU ").append(plu);
    de.append(", Menge ").append(quantity);
    Print(Text(std::move(en), std::move(de)));
    ++count;
    ++bookingsTotal_;
    if (count > 100000) Fail(NeverEnds());
  }
  Fetched(cmd, count);
}

// ---- common --------------------------------------------------------------------------------

// Waits for the simulator: first for it to open the device, then asks until it answers. The
// line protocol asks with ENQ (answered by ACK); the block protocol with an empty send
// exchange EOT '0' ENQ, which a simulator without a request answers with EOT. Late answers
// to earlier attempts are taken in afterwards.
void Engine::Sync(int ms) {
  // One deadline for both stages: if the device is opened after 4000 of 10000 ms, 6000 ms are left
  // for asking. It is tested after an attempt, so at least one question is sent even with 0 ms.
  uint64_t deadline = ch_.NowMs() + static_cast<uint64_t>(ms);
  if (!ch_.WaitPeer(ms))
    Fail(Text("no simulator opened the device within " + Ms(ms),
              "keine Schankanlage öffnete das Gerät in " + Ms(ms)));
  bool line = protocol_ == WireProtocol::Line;
  std::string probe = line ? Bytes({ENQ}) : Bytes({EOT, '0', ENQ});
  if (line && Has(Misbehave::NoPoll)) {
    // Never an ENQ: data requests until one is answered with ACK; a booking that answers one
    // is taken.
    for (;;) {
      SendTelegram("K");
      LineAnswer a = ReadLineAnswerWithin(kSyncRetryMs);
      if (a.kind == LineAnswer::Kind::Ack) break;
      if (a.kind == LineAnswer::Kind::Telegram) {
        Print(Text("   booking: ", "   Buchung: ") + DescribeBookingLine(AcceptTelegram(a)));
        // Counts toward the total but toward no fetch: a booking accepted here does not appear in
        // the number a later "fetch N" compares.
        ++bookingsTotal_;
      } else if (a.kind == LineAnswer::Kind::Nak) {
        Fail(Text("sync: the data request was answered with NAK",
                  "Verbindungsaufbau: Datenanforderung mit NAK beantwortet"));
      }
      if (ch_.NowMs() >= deadline) {
        Fail(Text("sync: the simulator did not answer within " + Ms(ms),
                  "Verbindungsaufbau: die Schankanlage antwortete nicht in " + Ms(ms)));
      }
    }
    Answered();
    return;
  }
  uint8_t answer = line ? ACK : EOT;
  for (;;) {
    // Asks about every 250 ms. Attempts that got no answer in time may still be answered later,
    // which the loop at the end takes care of.
    Send(probe, DescribeBytes(probe));
    std::optional<uint8_t> b = ch_.Read(kSyncRetryMs);
    if (b && *b == answer) break;
    if (b) {
      Print("<- " + DescribeBytes(std::string(1, static_cast<char>(*b))));
      Fail(Text("sync: unexpected answer ", "Verbindungsaufbau: unerwartete Antwort ") +
           DescribeBytes(std::string(1, static_cast<char>(*b))));
    }
    if (ch_.NowMs() >= deadline) {
      Fail(Text("sync: the simulator did not answer within " + Ms(ms),
                "Verbindungsaufbau: die Schankanlage antwortete nicht in " + Ms(ms)));
    }
  }
  Print("<- " + DescribeBytes(std::string(1, static_cast<char>(answer))));
  Answered();
  // Takes in the answers to earlier attempts until 250 ms pass without one. Left waiting, such an
  // ACK would be taken for the answer to the next telegram.
  while (std::optional<uint8_t> late = ch_.Read(kSyncRetryMs)) {
    Print("<- " + DescribeBytes(std::string(1, static_cast<char>(*late))));
    if (*late != answer) {
      Fail(Text("sync: unexpected answer", "Verbindungsaufbau: unerwartete Antwort"));
    }
  }
}

void Engine::Raw(const std::string& bytes) {
  Send(bytes, DescribeBytes(bytes));
  std::string got;
  // The first byte gets the answer timeout but no more than 500 ms, later ones 200 ms each.
  // Silence is a valid result, since raw bytes need not call for an answer.
  int wait = std::min(opt_.answerTimeoutMs, 500);
  while (std::optional<uint8_t> b = ch_.Read(wait)) {
    got.push_back(static_cast<char>(*b));
    wait = kQuietMs;
  }
  if (got.empty()) {
    Print(Text("<- (nothing)", "<- (nichts)"));
  } else {
    Answered();
    Print("<- " + DescribeBytes(got));
  }
}

}  // namespace brixola::kasse

// The register's side of the link, command by command.
#include "engine.h"

#include <algorithm>

#include "frames/blockfields.h"
#include "support/utils.h"

namespace brixola::kasse {

namespace {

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

bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// How long the emulator listens for more bytes after `raw` or after an unexpected byte.
constexpr int kQuietMs = 200;
// How often `sync` asks again while the simulator does not answer.
constexpr int kSyncRetryMs = 250;

}  // namespace

WireProtocol ProtocolFor(uint8_t kassenTyp) {
  return kassenTyp == 2 ? WireProtocol::Block : WireProtocol::Line;
}

Engine::Engine(Channel& channel, EngineOptions options, std::ostream& out)
    : ch_(channel), opt_(options), protocol_(ProtocolFor(options.kassenTyp)), out_(out) {}

void Engine::Print(const std::string& line) {
  out_ << line << '\n' << std::flush;
}

void Engine::Fail(const std::string& why) {
  throw ProtocolError(why);
}

void Engine::Answered() {
  answered_ = true;
  if (!firstAnswerMs_) firstAnswerMs_ = ch_.NowMs();
}

void Engine::Arm(Misbehave m) {
  if (IsHabit(m)) {
    habits_ |= 1u << static_cast<unsigned>(m);
  } else {
    armed_ = m;
  }
}

std::string Engine::Field(int value, std::size_t width) const {
  // field-widths: the waiter with 2 digits instead of 3, the article with 4 instead of 5.
  if (Has(Misbehave::FieldWidths) && (width == 3 || width == 5))
    return ZeroPadded(value, width - 1);
  return ZeroPadded(value, width);
}

void Engine::GoOffline() {
  constexpr int kOfflineMs = 60000;
  Print("   no answer to the poll: offline for " + std::to_string(kOfflineMs / 1000) +
        " s (misbehave offline-no-retry)");
  const uint64_t until = ch_.NowMs() + kOfflineMs;
  std::string got;
  for (uint64_t now = ch_.NowMs(); now < until; now = ch_.NowMs()) {
    if (std::optional<uint8_t> b = ch_.Read(static_cast<int>(until - now)))
      got.push_back(static_cast<char>(*b));
  }
  if (!got.empty()) Print("<- " + DescribeBytes(got) + " (ignored while offline)");
  Print("   back online");
}

bool Engine::Take(Misbehave m) {
  if (armed_ != m) return false;
  armed_.reset();
  return true;
}

void Engine::Absorb(int quietMs) {
  std::string got;
  while (std::optional<uint8_t> b = ch_.Read(quietMs)) got.push_back(static_cast<char>(*b));
  Print("<- " + (got.empty() ? std::string("(nothing)") : DescribeBytes(got)));
}

void Engine::SendStray() {
  Send("???", DescribeBytes("???") + " (misbehave stray)");
  // The simulator throws away what waits behind bytes that fit no rule, so the frame that
  // follows leaves after a pause, in a read of its own: the mistake is the stray bytes alone.
  std::string got;
  while (std::optional<uint8_t> b = ch_.Read(kQuietMs)) got.push_back(static_cast<char>(*b));
  if (!got.empty()) Print("<- " + DescribeBytes(got));
}

void Engine::Send(std::string_view bytes, const std::string& shown) {
  // Printed first: a reader of this output and of the simulator's sees the cause first.
  Print("-> " + shown);
  ch_.Write(bytes);
}

uint8_t Engine::ReadByte(const char* expecting) {
  std::optional<uint8_t> b = ch_.Read(opt_.answerTimeoutMs);
  if (!b) {
    Fail("no answer within " + std::to_string(opt_.answerTimeoutMs) + " ms (waiting for " +
         expecting + ")");
  }
  Answered();
  return *b;
}

void Engine::Expect(std::string_view bytes, const char* what) {
  std::string got;
  for (char want : bytes) {
    got.push_back(static_cast<char>(ReadByte(what)));
    if (got.back() != want) {
      while (std::optional<uint8_t> more = ch_.Read(kQuietMs))
        got.push_back(static_cast<char>(*more));
      Print("<- " + DescribeBytes(got));
      Fail(std::string("expected ") + what + ", got " + DescribeBytes(got));
    }
  }
  Print("<- " + DescribeBytes(got));
}

bool Engine::Execute(const Command& cmd) {
  using Kind = Command::Kind;
  switch (cmd.kind) {
    case Kind::None:
      return true;
    case Kind::Quit:
      return false;
    case Kind::Sync:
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
        BlockRequest(TableRequest(cmd.a, cmd.b, true), 5);
      }
      break;
    case Kind::Free:
      if (protocol_ == WireProtocol::Line) {
        LineJob("T000" + ZeroPadded(cmd.a, 5), "table");
      } else {
        BlockRequest(TableRequest(0, cmd.a, false), 5);
      }
      break;
    case Kind::Posting: {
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
      Print("   misbehave " + cmd.text + ": armed for the next exchange");
      break;
    case Kind::Wait:
      Wait(cmd.a);
      break;
    case Kind::Gap:
      opt_.gapMs = cmd.a;
      break;
  }
  nextPoll_ = ch_.NowMs() + static_cast<uint64_t>(opt_.pollMs);
  return true;
}

void Engine::Idle(int ms, bool mayPoll) {
  uint64_t deadline = ch_.NowMs() + static_cast<uint64_t>(std::max(ms, 0));
  for (;;) {
    bool polling = mayPoll && protocol_ == WireProtocol::Line && opt_.pollMs > 0 && answered_ &&
                   !Has(Misbehave::NoPoll);
    uint64_t now = ch_.NowMs();
    if (polling && now >= nextPoll_) {
      Poll();
      nextPoll_ = ch_.NowMs() + static_cast<uint64_t>(opt_.pollMs);
      continue;
    }
    if (now >= deadline) return;
    uint64_t until = polling ? std::min(deadline, nextPoll_) : deadline;
    if (std::optional<uint8_t> b = ch_.Read(static_cast<int>(until - now))) {
      if (Has(Misbehave::ShortPollWait) && (*b == ACK || *b == NAK)) {
        // A late answer: taken for the answer to the order the register sends next.
        Print("<- " + DescribeBytes(std::string(1, static_cast<char>(*b))) +
              (ignoreNextLate_ ? " (late; ignored, misbehave short-poll-wait)"
                               : " (late; kept for the next order, misbehave short-poll-wait)"));
        if (!ignoreNextLate_) lateAnswer_ = *b;
        ignoreNextLate_ = false;
        continue;
      }
      std::string got(1, static_cast<char>(*b));
      while (std::optional<uint8_t> more = ch_.Read(kQuietMs))
        got.push_back(static_cast<char>(*more));
      Print("<- " + DescribeBytes(got));
      Fail("unexpected bytes from the simulator while the register was idle: " +
           DescribeBytes(got));
    }
  }
}

void Engine::Wait(int ms) {
  Idle(ms);
}

// ---- line protocol -------------------------------------------------------------------------

void Engine::SendTelegram(std::string_view text) {
  Send(EncodeTelegram(text), DescribeTelegram(text, LineLrc(text)));
  if (Has(Misbehave::LateStray) && firstAnswerMs_ &&
      ch_.NowMs() >= *firstAnswerMs_ + static_cast<uint64_t>(opt_.strayAfterMs)) {
    Send("\r", "CR (misbehave late-stray)");
  }
}

LineAnswer Engine::ReadLineAnswer() {
  return ReadLineAnswerWithin(opt_.answerTimeoutMs);
}

LineAnswer Engine::ReadLineAnswerWithin(int waitMs) {
  LineAnswer a;
  if (lateAnswer_ && askingOrder_) {
    // The order's own answer, when it comes, is taken for a late one and ignored.
    a.kind = *lateAnswer_ == ACK ? LineAnswer::Kind::Ack : LineAnswer::Kind::Nak;
    a.raw.assign(1, static_cast<char>(*lateAnswer_));
    lateAnswer_.reset();
    ignoreNextLate_ = true;
    Print("   (the late answer kept is taken for the order's answer, misbehave short-poll-wait)");
  } else {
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
      while (std::optional<uint8_t> more = ch_.Read(kQuietMs))
        got.push_back(static_cast<char>(*more));
      Print("<- " + DescribeBytes(got));
      Fail(a.error);
    }
    case LineAnswer::Kind::Telegram:
      break;
  }
  Answered();
  Print("<- " + DescribeTelegram(a.text, a.lrc));
  if (!a.lrcOk && Armed(Misbehave::AckAll)) {
    Print("   LRC falsch, taken all the same (misbehave ack-all)");
  } else if (!a.lrcOk && opt_.repeats > 0) {
    Print("   LRC falsch: refused with NAK");
  } else if (!a.lrcOk) {
    Fail("LRC falsch: telegram \"" + WireToUtf8(a.text) + "\" came with LRC " + Hex2(a.lrc) +
         ", expected " + Hex2(LineLrc(a.text)));
  }
  return a;
}

std::string Engine::AcceptTelegram(const LineAnswer& first) {
  if (Armed(Misbehave::GoSilent)) {
    armed_.reset();
    Print("   no answer (misbehave go-silent); silent until the simulator has been quiet for " +
          std::to_string(opt_.answerTimeoutMs) + " ms");
    Absorb(opt_.answerTimeoutMs);
    return first.text;
  }
  if (!first.lrcOk && Take(Misbehave::AckAll)) {
    Send(Bytes({ACK}), "ACK (misbehave ack-all)");
    Idle(opt_.gapMs, false);
    return first.text;
  }
  if (!first.lrcOk) {
    // Refused with NAK; the simulator sends it again (ReadLineAnswer let it through only with
    // repeats allowed).
    LineAnswer current = first;
    for (int n = 0; !current.lrcOk; ++n) {
      if (n >= opt_.repeats) Fail("LRC falsch " + std::to_string(n) + " times in a row");
      Send(Bytes({NAK}), "NAK");
      current = ReadLineAnswer();
      if (current.kind != LineAnswer::Kind::Telegram || current.text != first.text) {
        Fail("after NAK the simulator did not send the telegram \"" + WireToUtf8(first.text) +
             "\" again");
      }
    }
    return AcceptTelegram(current);
  }
  if (nakNext_) {
    nakNext_ = false;
    Send(Bytes({NAK}), "NAK");
    LineAnswer again = ReadLineAnswer();
    if (again.kind != LineAnswer::Kind::Telegram || again.text != first.text) {
      Fail("after NAK the simulator did not send the telegram \"" + WireToUtf8(first.text) +
           "\" again");
    }
  }
  Send(Bytes({ACK}), "ACK");
  Idle(opt_.gapMs, false);
  return first.text;
}

void Engine::Poll() {
  Send(Bytes({ENQ}), "ENQ");
  constexpr int kShortPollWaitMs = 300;
  LineAnswer a =
      ReadLineAnswerWithin(Has(Misbehave::ShortPollWait) ? kShortPollWaitMs : opt_.answerTimeoutMs);
  if (a.kind == LineAnswer::Kind::Silence && Has(Misbehave::ShortPollWait)) {
    Print("<- (no answer within " + std::to_string(kShortPollWaitMs) +
          " ms; polling on, misbehave short-poll-wait)");
    pollMissed_ = true;
    return;
  }
  if (a.kind == LineAnswer::Kind::Silence && Has(Misbehave::OfflineNoRetry)) {
    GoOffline();
    return;
  }
  if (a.kind != LineAnswer::Kind::Silence) pollMissed_ = false;
  if (a.kind == LineAnswer::Kind::Silence && opt_.repeats > 0) {
    Print("<- (no answer within " + std::to_string(opt_.answerTimeoutMs) + " ms; polling on)");
    return;
  }
  if (a.kind != LineAnswer::Kind::Ack) {
    Fail(a.kind == LineAnswer::Kind::Silence
             ? "no ACK to ENQ within " + std::to_string(opt_.answerTimeoutMs) + " ms"
             : "poll: expected ACK to ENQ");
  }
  AfterAck();
}

void Engine::AfterAck() {
  if (!Take(Misbehave::AckAll)) return;
  Send(Bytes({ACK}), "ACK (misbehave ack-all)");
  Absorb(kQuietMs);
}

LineAnswer Engine::AskTelegram(std::string_view text) {
  if (Take(Misbehave::Stray)) SendStray();
  if (Take(Misbehave::BadLrc)) {
    std::string frame = EncodeTelegram(text);
    frame.back() = static_cast<char>(frame.back() ^ 1);
    Send(frame,
         DescribeTelegram(text, static_cast<uint8_t>(frame.back())) + " (misbehave bad-lrc)");
    LineAnswer refused = ReadLineAnswer();
    if (refused.kind != LineAnswer::Kind::Nak) {
      Fail("a telegram with a wrong LRC was not answered with NAK");
    }
  }
  SendTelegram(text);
  return ReadLineAnswer();
}

LineAnswer Engine::AskRepeating(std::string_view text, bool mayRepeat, bool noRepeatApplies) {
  LineAnswer a = AskTelegram(text);
  for (int n = 0; mayRepeat && n < opt_.repeats; ++n) {
    const bool refused = a.kind == LineAnswer::Kind::Nak;
    if (a.kind != LineAnswer::Kind::Silence && !refused) break;
    if (noRepeatApplies && Armed(Misbehave::NoRepeat)) break;
    if (noRepeatApplies && !refused && Has(Misbehave::ShortPollWait)) {
      // No answer: a poll tells whether the system is there; if it is not, the order is
      // dropped.
      Poll();
      if (pollMissed_) break;
    }
    Print(refused ? "   refused with NAK: sent again" : "   no answer: sent again");
    SendTelegram(text);
    a = ReadLineAnswer();
  }
  return a;
}

void Engine::LineFetch(const Command& cmd) {
  int count = 0;
  for (;;) {
    LineAnswer a = AskRepeating("K", true, false);
    if (a.kind == LineAnswer::Kind::Ack) break;
    if (a.kind != LineAnswer::Kind::Telegram) {
      Fail(a.kind == LineAnswer::Kind::Silence ? "no answer to the data request within " +
                                                     std::to_string(opt_.answerTimeoutMs) + " ms"
                                               : "data request answered with NAK");
    }
    const bool silent = Armed(Misbehave::GoSilent);
    std::string line = AcceptTelegram(a);
    if (silent) break;
    Print("   booking: " + DescribeBookingLine(line));
    ++count;
    ++bookingsTotal_;
    if (count > 100000) Fail("more than 100000 bookings: the simulator's queue never ends");
  }
  Print("   fetched " + std::to_string(count) + " booking(s)");
  if (cmd.hasCount && count != cmd.a) {
    Fail("fetch: expected " + std::to_string(cmd.a) + " booking(s), got " + std::to_string(count));
  }
}

// One job telegram and its answer. What a job may be answered with:
//   order ("/", quantity "+"): ACK
//   cancel ("/", quantity "-"): NAK (waiter or article 0) or the cancellation reply telegram
//   waiter-cancel ("Z"): the reply "Z" + waiter + "00000-00000"; for waiter 000 nothing at all
//   table ("T"): ACK
//   job: anything the protocol allows: ACK, NAK, a telegram, or nothing
void Engine::LineJob(const std::string& text, const char* what) {
  std::string kind = what;
  // A job that got NAK or nothing is sent again; waiter 000 gets nothing by rule, and a job
  // of one's own takes whatever comes.
  askingOrder_ = kind == "order";
  LineAnswer a = AskRepeating(text, kind != "job" && text != "Z000",
                              kind == "order" || kind == "table" || kind == "cancel");
  askingOrder_ = false;
  using K = LineAnswer::Kind;
  if ((kind == "order" || kind == "table" || kind == "cancel") &&
      (a.kind == K::Silence || (a.kind == K::Nak && kind != "cancel")) &&
      Take(Misbehave::NoRepeat)) {
    Print(std::string(a.kind == K::Nak ? "   refused" : "   no answer") +
          ", not sent again (misbehave no-repeat)");
    return;
  }
  if ((kind == "order" || kind == "table" || kind == "cancel") && a.kind == K::Silence &&
      pollMissed_ && Has(Misbehave::ShortPollWait)) {
    Print("   no answer after an unanswered poll: dropped (misbehave short-poll-wait)");
    return;
  }
  auto fail = [&](const std::string& expected) {
    static constexpr const char* kNames[] = {"nothing", "ACK", "NAK", "a telegram"};
    Fail(kind + ": expected " + expected + ", got " + kNames[static_cast<int>(a.kind)]);
  };

  if (kind == "job") {
    if (a.kind == K::Silence) {
      Print("<- (no answer within " + std::to_string(opt_.answerTimeoutMs) + " ms)");
    } else if (a.kind == K::Telegram) {
      std::string reply = AcceptTelegram(a);
      if (IsBookingLine(reply)) Print("   booking: " + DescribeBookingLine(reply));
    }
    return;
  }
  if (kind == "order" || kind == "table") {
    if (a.kind != K::Ack) fail("ACK");
    AfterAck();
    return;
  }
  if (kind == "cancel") {
    if (a.kind == K::Nak) {
      Print("   cancellation refused");
      return;
    }
    if (a.kind != K::Telegram) fail("NAK or the cancellation reply");
    std::string reply = AcceptTelegram(a);
    // "/" waiter(3) article(5) "-" quantity(5); the waiter and article of the request come back.
    bool shape = reply.size() == 15 && reply[0] == '/' && reply[9] == '-' &&
                 AllDigits(reply.substr(1, 8)) && AllDigits(reply.substr(10, 5));
    // An article above 65535 does not fit the simulator's 16-bit reading; its echo is not
    // compared.
    bool echoed = std::stoi(text.substr(4, 5)) > 65535 || reply.substr(1, 8) == text.substr(1, 8);
    if (!shape || !echoed) {
      Fail("cancel: reply \"" + WireToUtf8(reply) + "\" does not fit the request \"" + text + "\"");
    }
    Print("   cancellation reply: waiter " + reply.substr(1, 3) + ", article " +
          reply.substr(4, 5) + ", quantity " + reply.substr(10, 5) +
          (reply.substr(10, 5) == "00000" ? " (refused)" : ""));
    return;
  }
  // waiter-cancel
  if (text == "Z000") {
    if (a.kind != K::Silence) fail("no answer for waiter 000");
    Print("<- (no answer within " + std::to_string(opt_.answerTimeoutMs) + " ms, as expected)");
    return;
  }
  if (a.kind != K::Telegram) fail("the waiter cancellation reply");
  std::string reply = AcceptTelegram(a);
  std::string want = text + "00000-00000";
  if (reply != want) {
    Fail("waiter-cancel: reply \"" + WireToUtf8(reply) + "\", expected \"" + want + "\"");
  }
}

// ---- block protocol ------------------------------------------------------------------------

bool Engine::ReceiveExchange(const std::string& request) {
  Send(Bytes({EOT, '1', ENQ}), "EOT '1' ENQ");
  // An opening without answer is opened again.
  std::optional<uint8_t> b = ch_.Read(opt_.answerTimeoutMs);
  gaveUp_ = false;
  if (!b && Has(Misbehave::NoReopen)) {
    Print("<- (no answer within " + std::to_string(opt_.answerTimeoutMs) +
          " ms): given up (misbehave no-reopen)");
    gaveUp_ = true;
    return false;
  }
  for (int n = 0; !b && n < opt_.repeats; ++n) {
    Print("<- (no answer within " + std::to_string(opt_.answerTimeoutMs) + " ms): opened again");
    Send(Bytes({EOT, '1', ENQ}), "EOT '1' ENQ");
    b = ch_.Read(opt_.answerTimeoutMs);
  }
  if (!b) {
    Fail("no answer within " + std::to_string(opt_.answerTimeoutMs) + " ms (waiting for DLE '0')");
  }
  Answered();
  std::string got(1, static_cast<char>(*b));
  if (*b == DLE) got.push_back(static_cast<char>(ReadByte("DLE '0'")));
  if (got != Bytes({DLE, '0'})) {
    while (std::optional<uint8_t> more = ch_.Read(kQuietMs))
      got.push_back(static_cast<char>(*more));
    Print("<- " + DescribeBytes(got));
    Fail("expected DLE '0', got " + DescribeBytes(got));
  }
  Print("<- " + DescribeBytes(got));
  if (Take(Misbehave::Stray)) SendStray();
  if (Take(Misbehave::GoSilent)) {
    Print(
        "   no request block (misbehave go-silent); silent until the simulator has been quiet "
        "for " +
        std::to_string(opt_.answerTimeoutMs) + " ms");
    Absorb(opt_.answerTimeoutMs);
    return false;
  }
  const uint8_t check = BlockCheck(request);
  if (Take(Misbehave::BadCheck)) {
    const auto bad = static_cast<uint8_t>(check ^ 1);
    Send(frames::EncodeBlock(request, bad), DescribeBlock(request, bad) + " (misbehave bad-check)");
    Expect(Bytes({NAK}), "NAK for the block with the wrong check byte");
  }
  Send(EncodeBlock(request), DescribeBlock(request, check));
  uint8_t first = ReadByte("DLE '1'");
  if (first == NAK && Take(Misbehave::NoRepeat)) {
    Print("<- NAK");
    Print("   refused, not sent again (misbehave no-repeat)");
    Absorb(opt_.answerTimeoutMs);
    return false;
  }
  for (int n = 0; first == NAK && n < opt_.repeats; ++n) {
    Print("<- NAK");
    Print("   refused with NAK: sent again");
    Send(EncodeBlock(request), DescribeBlock(request, check));
    first = ReadByte("DLE '1'");
  }
  if (first != DLE) {
    std::string got(1, static_cast<char>(first));
    while (std::optional<uint8_t> more = ch_.Read(kQuietMs))
      got.push_back(static_cast<char>(*more));
    Print("<- " + DescribeBytes(got));
    Fail("expected DLE '1', got " + DescribeBytes(got));
  }
  const uint8_t second = ReadByte("DLE '1'");
  Print("<- " + DescribeBytes(Bytes({first, second})));
  if (second != '1') Fail("expected DLE '1', got " + DescribeBytes(Bytes({first, second})));
  if (Has(Misbehave::NoEot)) {
    Print("   no EOT (misbehave no-eot)");
  } else {
    Send(Bytes({EOT}), "EOT");
  }
  txSeq_ = 0;  // the simulator restarts its reply numbering when a receive exchange ends
  return true;
}

bool Engine::SendExchange(uint8_t job, std::string& reply, int postingWaiter) {
  Send(Bytes({EOT, '0', ENQ}), "EOT '0' ENQ");
  BlockAnswer frame = BlockAnswer{};
  gaveUp_ = false;
  for (int n = 0;; ++n) {
    frame = ReadBlockAnswer(ch_, opt_.answerTimeoutMs, opt_.answerTimeoutMs);
    if (frame.kind == BlockAnswer::Kind::Silence && Has(Misbehave::NoReopen)) {
      Print("<- (no answer within " + std::to_string(opt_.answerTimeoutMs) +
            " ms): given up (misbehave no-reopen)");
      gaveUp_ = true;
      return false;
    }
    if (frame.kind != BlockAnswer::Kind::Silence || n >= opt_.repeats) break;
    Print("<- (no answer within " + std::to_string(opt_.answerTimeoutMs) + " ms): opened again");
    Send(Bytes({EOT, '0', ENQ}), "EOT '0' ENQ");
  }
  frame = CheckedReplyBlock(frame, "a reply block or EOT");
  if (frame.kind == BlockAnswer::Kind::Eot) {
    Print("<- EOT");
    return false;
  }
  std::string data = frame.frame.data;
  uint8_t check = frame.frame.gotCheck;
  uint8_t expected = mirror_.ExpectedCheck(data, job);
  Print("<- " + DescribeBlock(data, check) + (check == expected ? " ok" : " falsch"));
  const bool ackAll = check != expected && Take(Misbehave::AckAll);
  if (ackAll) Print("   taken all the same (misbehave ack-all)");
  for (int n = 0; check != expected && !ackAll && n < opt_.repeats; ++n) {
    // Refused with NAK: the simulator sends the block again.
    Send(Bytes({NAK}), "NAK");
    BlockAnswer again = ReadReplyBlock("the reply block again");
    if (again.kind != BlockAnswer::Kind::Block) {
      Print("<- EOT");
      Fail("after NAK the simulator sent EOT instead of the reply block");
    }
    frame = again;
    data = again.frame.data;
    check = again.frame.gotCheck;
    expected = mirror_.ExpectedCheck(data, job);
    Print("<- " + DescribeBlock(data, check) + (check == expected ? " ok" : " falsch"));
  }
  if (check != expected && !ackAll) {
    Fail("reply check byte " + Hex2(check) + ", expected " + Hex2(expected) +
         " (over the positions the simulator's reply check covers, as far as this emulator has "
         "seen its replies)");
  }
  if (std::optional<std::string> wrong = CheckReplyLayout(data, job, txSeq_, postingWaiter)) {
    Fail(*wrong);
  }
  mirror_.Take(data);
  ++txSeq_;

  if (nakNext_) {
    nakNext_ = false;
    Send(Bytes({NAK}), "NAK");
    BlockAnswer again = ReadReplyBlock("the reply block again");
    if (again.kind != BlockAnswer::Kind::Block) {
      Print("<- EOT");
      Fail("after NAK the simulator sent EOT instead of the reply block");
    }
    Print("<- " + DescribeBlock(again.frame.data, again.frame.gotCheck));
    if (again.raw != frame.raw) Fail("after NAK the simulator sent a different frame");
  }
  Send(Bytes({DLE, '0'}), "DLE '0'");
  Expect(Bytes({EOT}), "EOT");
  reply = std::move(data);
  return true;
}

BlockAnswer Engine::ReadReplyBlock(const char* expecting) {
  return CheckedReplyBlock(ReadBlockAnswer(ch_, opt_.answerTimeoutMs, opt_.answerTimeoutMs),
                           expecting);
}

BlockAnswer Engine::CheckedReplyBlock(BlockAnswer a, const char* expecting) {
  if (a.kind == BlockAnswer::Kind::Silence) {
    Fail("no answer within " + std::to_string(opt_.answerTimeoutMs) + " ms (waiting for " +
         expecting + ")");
  }
  Answered();
  if (a.kind == BlockAnswer::Kind::Broken) {
    Print("<- " + DescribeBytes(a.raw));
    Fail("broken reply block: " + a.error);
  }
  return a;
}

void Engine::BlockRequest(const std::string& request, uint8_t job, int postingWaiter) {
  if (!ReceiveExchange(request)) return;
  std::string reply;
  if (!SendExchange(job, reply, postingWaiter)) {
    if (gaveUp_) return;
    Fail("job " + std::to_string(job) + ": the simulator answered EOT instead of a reply");
  }
  if (job == 4) {
    // Position 19: the waiter in BCD; position 20: the quantity as a plain byte.
    Print("   posting reply: waiter " + std::to_string(frames::FromBcd(frames::ByteAt(reply, 19))) +
          ", quantity byte " + std::to_string(frames::ByteAt(reply, 20)));
  } else {
    Print(job == 5 ? "   table reply" : "   short reply");
  }
}

void Engine::BlockFetch(const Command& cmd) {
  if (!ReceiveExchange(FetchRequest())) return;
  int count = 0;
  std::string reply;
  while (SendExchange(2, reply)) {
    BlockBooking b = DecodeBookingReply(reply);
    Print("   booking: waiter " + std::to_string(b.waiter) + ", table " + std::to_string(b.table) +
          ", PLU " + std::to_string(b.plu) + ", quantity " + std::to_string(b.quantity));
    ++count;
    ++bookingsTotal_;
    if (count > 100000) Fail("more than 100000 bookings: the simulator's queue never ends");
  }
  Print("   fetched " + std::to_string(count) + " booking(s)");
  if (cmd.hasCount && count != cmd.a && !gaveUp_) {
    Fail("fetch: expected " + std::to_string(cmd.a) + " booking(s), got " + std::to_string(count));
  }
}

// ---- common --------------------------------------------------------------------------------

// Waits for the simulator: first for it to open the device, then asks until it answers. The
// line protocol asks with ENQ (answered by ACK); the block protocol with an empty send
// exchange EOT '0' ENQ, which a simulator without a request answers with EOT. Late answers
// to earlier attempts are taken in afterwards.
void Engine::Sync(int ms) {
  uint64_t deadline = ch_.NowMs() + static_cast<uint64_t>(ms);
  if (!ch_.WaitPeer(ms))
    Fail("no simulator opened the device within " + std::to_string(ms) + " ms");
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
        Print("   booking: " + DescribeBookingLine(AcceptTelegram(a)));
        ++bookingsTotal_;
      } else if (a.kind == LineAnswer::Kind::Nak) {
        Fail("sync: the data request was answered with NAK");
      }
      if (ch_.NowMs() >= deadline) {
        Fail("sync: the simulator did not answer within " + std::to_string(ms) + " ms");
      }
    }
    Answered();
    return;
  }
  uint8_t answer = line ? ACK : EOT;
  for (;;) {
    Send(probe, DescribeBytes(probe));
    std::optional<uint8_t> b = ch_.Read(kSyncRetryMs);
    if (b && *b == answer) break;
    if (b) {
      Print("<- " + DescribeBytes(std::string(1, static_cast<char>(*b))));
      Fail("sync: unexpected answer " + DescribeBytes(std::string(1, static_cast<char>(*b))));
    }
    if (ch_.NowMs() >= deadline) {
      Fail("sync: the simulator did not answer within " + std::to_string(ms) + " ms");
    }
  }
  Print("<- " + DescribeBytes(std::string(1, static_cast<char>(answer))));
  Answered();
  while (std::optional<uint8_t> late = ch_.Read(kSyncRetryMs)) {
    Print("<- " + DescribeBytes(std::string(1, static_cast<char>(*late))));
    if (*late != answer) Fail("sync: unexpected answer");
  }
}

void Engine::Raw(const std::string& bytes) {
  Send(bytes, DescribeBytes(bytes));
  std::string got;
  int wait = std::min(opt_.answerTimeoutMs, 500);
  while (std::optional<uint8_t> b = ch_.Read(wait)) {
    got.push_back(static_cast<char>(*b));
    wait = kQuietMs;
  }
  if (got.empty()) {
    Print("<- (nothing)");
  } else {
    Answered();
    Print("<- " + DescribeBytes(got));
  }
}

}  // namespace brixola::kasse

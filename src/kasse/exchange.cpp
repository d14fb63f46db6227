// The register's exchanges on a channel.
#include "exchange.h"

#include "frames/telegram.h"
#include "wire.h"

namespace brixola::kasse {

namespace {

// Text bytes start at the space character; in a telegram's text, anything lower breaks the
// telegram. There is no upper limit, so 127 and above pass as text.
constexpr uint8_t kFirstTextByte = 32;

std::string Bytes(std::initializer_list<uint8_t> values) {
  std::string s;
  for (uint8_t v : values) s.push_back(static_cast<char>(v));
  return s;
}

// ReadLineAnswer with the wait counted from `start`.
LineAnswer ReadLineAnswerSince(Channel& ch, int firstMs, int restMs,
                               SteadyClock::time_point start) {
  LineAnswer a;
  std::optional<uint8_t> first = ch.Read(firstMs);
  a.wait = SteadyClock::now() - start;
  if (!first) return a;
  a.raw.push_back(static_cast<char>(*first));
  // Works on `a` by reference and returns a copy, so a Broken answer still carries the `raw`,
  // `text` and `wait` gathered up to that point.
  auto broken = [&a](const Text& why) {
    a.kind = LineAnswer::Kind::Broken;
    a.error = why.en;
    a.errorDe = why.de;
    return a;
  };
  switch (*first) {
    case ACK:
      a.kind = LineAnswer::Kind::Ack;
      return a;
    case NAK:
      a.kind = LineAnswer::Kind::Nak;
      return a;
    case STX:
      break;
    default:
      return broken(Text("unexpected answer ", "unerwartete Antwort ") + DescribeBytes(a.raw));
  }
  // `restMs` starts anew for each byte, so it limits the gap between bytes and not the length of
  // the whole telegram.
  for (;;) {
    std::optional<uint8_t> b = ch.Read(restMs);
    if (!b)
      return broken(Text("telegram cut short: ", "Telegramm abgebrochen: ") + DescribeBytes(a.raw));
    a.raw.push_back(static_cast<char>(*b));
    // Must come before the control byte test: ETX is 3, below 32, and would otherwise be reported
    // as a broken telegram.
    if (*b == ETX) break;
    if (*b < kFirstTextByte) {
      const std::string byte = DescribeBytes(a.raw.substr(a.raw.size() - 1));
      return broken(Text("control byte " + byte + " inside a telegram",
                         "Steuerzeichen " + byte + " in einem Telegramm"));
    }
    a.text.push_back(static_cast<char>(*b));
    // Tested after the append, so a text of exactly the maximum passes and the next byte breaks
    // it. The rest of the telegram is then left unread in the channel.
    if (a.text.size() > frames::kMaxTelegramText) {
      const std::string max = std::to_string(frames::kMaxTelegramText);
      return broken(Text("telegram text longer than " + max + " characters",
                         "Telegrammtext länger als " + max + " Zeichen"));
    }
  }
  // Read outside the loop because an LRC can have any value, even that of ETX or another control
  // byte.
  std::optional<uint8_t> lrc = ch.Read(restMs);
  if (!lrc)
    return broken(Text("telegram without LRC: ", "Telegramm ohne LRC: ") + DescribeBytes(a.raw));
  a.raw.push_back(static_cast<char>(*lrc));
  a.kind = LineAnswer::Kind::Telegram;
  a.lrc = *lrc;
  // A wrong LRC still gives the kind Telegram; callers have to look at `lrcOk` before they use the
  // text.
  a.lrcOk = *lrc == frames::TelegramLrc(a.text);
  return a;
}

// ReadBlockAnswer with the wait counted from `start`.
BlockAnswer ReadBlockAnswerSince(Channel& ch, int firstMs, int restMs,
                                 SteadyClock::time_point start) {
  BlockAnswer a;
  std::optional<uint8_t> first = ch.Read(firstMs);
  a.wait = SteadyClock::now() - start;
  if (!first) return a;
  a.raw.push_back(static_cast<char>(*first));
  auto broken = [&a](const Text& why) {
    a.kind = BlockAnswer::Kind::Broken;
    a.error = why.en;
    a.errorDe = why.de;
    return a;
  };
  if (*first == EOT) {
    a.kind = BlockAnswer::Kind::Eot;
    return a;
  }
  using Verdict = frames::BlockFrame::Verdict;
  // Decodes all of `raw` again after each byte and stops at the first verdict other than
  // Unfinished, so no byte after the block is taken from the channel.
  for (;;) {
    a.frame = frames::DecodeBlock(a.raw);
    switch (a.frame.verdict) {
      case Verdict::Good:
      case Verdict::BadCheck:
        a.kind = BlockAnswer::Kind::Block;
        // A stray DLE outweighs a finished block: `broken` replaces the kind Block just set, while
        // `frame` keeps what was decoded.
        if (a.frame.strayDle) {
          return broken(
              Text("a single DLE inside a block: ", "ein einzelnes DLE in einem Block: ") +
              DescribeBytes(a.raw));
        }
        return a;
      case Verdict::NoCheckByte:
        return broken(Text("block without check byte", "Block ohne Prüfbyte"));
      case Verdict::TooLong:
        return broken(
            Text("block longer than " + std::to_string(frames::kMaxBlockStored) + " bytes",
                 "Block länger als " + std::to_string(frames::kMaxBlockStored) + " Bytes"));
      case Verdict::NotABlock:
        return broken(Text("expected DLE STX, got ", "erwartet DLE STX, gekommen: ") +
                      DescribeBytes(a.raw));
      case Verdict::Unfinished:
        break;
    }
    std::optional<uint8_t> b = ch.Read(restMs);
    if (!b) return broken(Text("block cut short: ", "Block abgebrochen: ") + DescribeBytes(a.raw));
    a.raw.push_back(static_cast<char>(*b));
  }
}

}  // namespace

LineAnswer ReadLineAnswer(Channel& ch, int firstMs, int restMs) {
  return ReadLineAnswerSince(ch, firstMs, restMs, SteadyClock::now());
}

BlockAnswer ReadBlockAnswer(Channel& ch, int firstMs, int restMs) {
  return ReadBlockAnswerSince(ch, firstMs, restMs, SteadyClock::now());
}

// Nothing is discarded before the write, so a byte still unread from an earlier exchange would be
// taken for this answer.
LineAnswer Ask(Channel& ch, std::string_view bytes, int ms) {
  const SteadyClock::time_point start = SteadyClock::now();
  ch.Write(bytes);
  return ReadLineAnswerSince(ch, ms, ms, start);
}

LineAnswer Poll(Channel& ch, int ms) {
  return Ask(ch, Bytes({ENQ}), ms);
}

LineAnswer FetchBooking(Channel& ch, int ms) {
  LineAnswer a = Ask(ch, frames::EncodeTelegram("K"), ms);
  // An empty queue's ACK, a NAK, silence, a broken answer or a wrong LRC goes back without an ACK
  // from the register; how to go on is up to the caller.
  if (a.kind != LineAnswer::Kind::Telegram || !a.lrcOk) return a;
  ch.Write(Bytes({ACK}));
  LineAnswer poll = Poll(ch, ms);
  if (poll.kind != LineAnswer::Kind::Ack) {
    a.kind = LineAnswer::Kind::Broken;
    a.error = "the poll after the booking's ACK was answered with " +
              (poll.raw.empty() ? std::string("nothing") : DescribeBytes(poll.raw));
  }
  return a;
}

std::string Sync(Channel& ch, bool blockProtocol, int ms, int retryMs) {
  const std::string probe = blockProtocol ? Bytes({EOT, '0', ENQ}) : Bytes({ENQ});
  const char answer = static_cast<char>(blockProtocol ? EOT : ACK);
  // The deadline is looked at only after a silent attempt, so at least one probe goes out and the
  // last wait may run past it. With `ms` 1000 and `retryMs` 300, silent attempts end at about 300,
  // 600, 900 and 1200 ms, and the fourth gives up.
  const uint64_t deadline = ch.NowMs() + static_cast<uint64_t>(ms);
  for (int attempt = 0;; ++attempt) {
    ch.Write(probe);
    std::optional<uint8_t> b = ch.Read(retryMs);
    if (b && static_cast<char>(*b) == answer) {
      // With a single probe sent, no earlier one can still be answered, so the wait for late
      // answers is skipped.
      if (attempt == 0) return "";
      std::string late;
      // Earlier probes may be answered late. Reading until the line is quiet for `retryMs` keeps
      // those bytes from being taken for the answer to the next command.
      while (std::optional<uint8_t> more = ch.Read(retryMs))
        late.push_back(static_cast<char>(*more));
      // Holds for no late bytes or only repeats of the right answer: after three probes, two more
      // ACKs are fine, but an ACK and a NAK are reported.
      if (late.find_first_not_of(answer) == std::string::npos) return "";
      return "sync: late answers " + DescribeBytes(late);
    }
    // Only silence leads to another probe; a wrong byte ends the sync at once.
    if (b)
      return "sync: " + DescribeBytes(probe) + " answered with " +
             DescribeBytes(std::string(1, static_cast<char>(*b)));
    if (ch.NowMs() >= deadline)
      return "sync: the simulator did not answer within " + std::to_string(ms) + " ms";
  }
}

std::string ExpectBytes(Channel& ch, std::string_view bytes, int ms) {
  std::string got;
  for (char want : bytes) {
    std::optional<uint8_t> b = ch.Read(ms);
    if (!b) return got.empty() ? "nothing" : DescribeBytes(got);
    got.push_back(static_cast<char>(*b));
    // Stops at the first wrong byte without waiting for the others: if DLE '0' is wanted and NAK
    // comes, only NAK is read and described.
    if (got.back() != want) return DescribeBytes(got);
  }
  return "";
}

std::string ReceiveExchange(Channel& ch, std::string_view request, int ms) {
  // Each step waits for its answer before the next write. On a wrong answer the function returns
  // at once and sends no closing EOT.
  ch.Write(Bytes({EOT, '1', ENQ}));
  if (std::string got = ExpectBytes(ch, Bytes({DLE, '0'}), ms); !got.empty())
    return "expected DLE '0', got " + got;
  ch.Write(frames::EncodeRequestBlock(request));
  if (std::string got = ExpectBytes(ch, Bytes({DLE, '1'}), ms); !got.empty())
    return "expected DLE '1', got " + got;
  ch.Write(Bytes({EOT}));
  return "";
}

BlockAnswer SendExchange(Channel& ch, int ms) {
  const SteadyClock::time_point start = SteadyClock::now();
  ch.Write(Bytes({EOT, '0', ENQ}));
  BlockAnswer a = ReadBlockAnswerSince(ch, ms, ms, start);
  // Only a complete block is acknowledged; EOT, silence and a broken block return here with
  // nothing more written.
  if (a.kind != BlockAnswer::Kind::Block) return a;
  ch.Write(Bytes({DLE, '0'}));
  if (std::string got = ExpectBytes(ch, Bytes({EOT}), ms); !got.empty()) {
    a.kind = BlockAnswer::Kind::Broken;
    a.error = "expected EOT after DLE '0', got " + got;
  }
  return a;
}

}  // namespace brixola::kasse

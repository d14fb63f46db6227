// Telegram sender of the line protocol: STX, text, ETX, LRC, with up to three attempts. The
// register's ACK or NAK is not read here: the host's message pump runs complete poll ticks
// while we wait, and the line receiver stores the answer in LastReply.
#include <string>

#include "lineproto/linelink.h"
#include "lineproto/lrc.h"
#include "seriallink/controlbytes.h"
#include "support/utils.h"

namespace brixola {

namespace {
constexpr int kAttempts = 3;
constexpr uint8_t kReplySlot = 1;  // timeout slot of the reply wait; nobody else uses it
// Sends waiting below a new one at which the new one is refused. A register that answers
// every reply with a new telegram would otherwise nest waits until the stack runs out.
constexpr int kMaxWaitingSends = 8;
}  // namespace

bool LineLink::SendTelegram(const std::string& text) {
  if (parts_.konfig.KassenTyp > 2) return false;  // no protocol: nothing sent, nothing logged

  // Own copy: the caller's text (a queued booking) may go away while we wait.
  const std::string telegram = text;

  if (sendDepth_ >= kMaxWaitingSends) {
    parts_.log.AddMessage("Meldung \"" + WireToUtf8(telegram) +
                          "\" nicht gesendet : zu viele verschachtelte Sendungen !");
    return false;
  }
  struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
  } guard(sendDepth_);

  std::string frame;
  frame.reserve(telegram.size() + 3);
  frame += static_cast<char>(STX);
  frame += telegram;
  frame += static_cast<char>(ETX);
  frame += static_cast<char>(TelegramLrc(telegram));  // all 8 bits

  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    // Each attempt starts afresh, so an answer seen during an earlier one does not count.
    LastReply = 0;
    parts_.port.SendRaw(frame);
    Timers.StartTimer(kReplySlot, parts_.konfig.Timeout2);
    uint8_t reply = 0;
    do {
      parts_.host.PumpMessages();  // nested poll ticks run here and may set LastReply
      reply = LastReply;
    } while (!Timers.TimerExpired(kReplySlot) && reply != ACK && reply != NAK);

    // An answer read in the pass in which the slot expired still counts.
    const std::string number = FormatNum(static_cast<uint32_t>(attempt), 0);
    if (reply == ACK) {
      parts_.link.InFrame = 0;
      AwaitLrc = 0;
      parts_.log.AddMessage("Meldung abgesetzt \"" + WireToUtf8(telegram) + "\"");
      return true;
    }
    if (reply == NAK) {
      AwaitLrc = 0;
      parts_.log.AddMessage("NAK erhalten, Sendeversuch" + number);
    } else {
      parts_.log.AddMessage("Timeout Antwort, Sendeversuch " + number);
    }
  }
  return false;
}

}  // namespace brixola

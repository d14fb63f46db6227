// Telegram sender of the line protocol: STX, text, ETX, LRC, with up to three attempts. The
// register's ACK or NAK is not read here: the host's message pump runs complete poll ticks
// while we wait, and the line receiver stores the answer in LastReply.
#include <string>

#include "lineproto/lrc.h"
#include "schankanlage.h"
#include "support/utils.h"

namespace brixola {

namespace {
constexpr int kAttempts = 3;
constexpr uint8_t kReplySlot = 1;  // timeout slot of the reply wait; nobody else uses it
// Sends waiting below a new one at which the new one is refused. A register that answers
// every reply with a new telegram would otherwise nest waits until the stack runs out.
constexpr int kMaxWaitingSends = 8;
}  // namespace

bool Schankanlage::SendTelegram(const std::string& text) {
  if (Konfig.KassenTyp > 2) return false;  // no protocol: nothing sent, nothing logged

  // Own copy: the caller's text (a queued booking) may go away while we wait.
  const std::string telegram = text;

  if (sendDepth_ >= kMaxWaitingSends) {
    AddMessage("Meldung \"" + WireToUtf8(telegram) +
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
    if (host_.StopRequested()) return false;  // the program ends: a queued booking stays queued
    // Each attempt starts afresh, so an answer seen during an earlier one does not count.
    LastReply = 0;
    SendRaw(frame);
    Timers.StartTimer(kReplySlot, Konfig.Timeout2);
    uint8_t reply = 0;
    do {
      host_.PumpMessages();  // nested poll ticks run here and may set LastReply
      reply = LastReply;
    } while (!Timers.TimerExpired(kReplySlot) && reply != ACK && reply != NAK &&
             !host_.StopRequested());

    // An answer read in the pass in which the slot expired still counts.
    const std::string number = FormatNum(static_cast<uint32_t>(attempt), 0);
    if (reply == ACK) {
      InFrame = 0;
      AwaitLrc = 0;
      AddMessage("Meldung abgesetzt \"" + WireToUtf8(telegram) + "\"");
      return true;
    }
    if (reply == NAK) {
      AwaitLrc = 0;
      AddMessage("NAK erhalten, Sendeversuch" + number);
    } else if (host_.StopRequested()) {
      return false;  // no answer yet, and none is waited for
    } else {
      AddMessage("Timeout Antwort, Sendeversuch " + number);
    }
  }
  return false;
}

}  // namespace brixola

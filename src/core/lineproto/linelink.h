// The line protocol of register types 0 and 1: the line receiver (one step per received
// byte), the telegram sender (STX text ETX LRC, up to three attempts, waiting through the
// host's message pump) and the job interpreter (one telegram with a good LRC). It answers on
// the wire through its PortWriter, acts on the send queue and the ledger, and reports each
// decision as an event with the frames it closed and sent (the log is written from those).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seriallink/linkparts.h"
#include "support/rtimer.h"

namespace brixola {

// The fields of a telegram as its job reads them, onto the event: `job` (its first
// character) and `waiter` (2-4) for every job; an order or cancellation ("/") adds `article`
// (5-9), `quantity` (11-15) and `posting` (a cancellation when position 10 holds "-"), a
// table job ("T") its `table` (5-9); `fields` the texts of positions 2-4, 5-9 and 10-15.
void ReadTelegramFields(Event& e, std::string_view text);

class LineLink {
 public:
  explicit LineLink(const LinkParts& parts);
  LineLink(const LineLink&) = delete;
  LineLink& operator=(const LineLink&) = delete;

  enum class StepResult { GoOn, EndLoop };
  // One received byte. EndLoop: the tick reads no more bytes in this run (register type 0
  // discarded the waiting input, or a waiting telegram got its answer).
  StepResult LineByte(uint8_t b, std::string& InvalidBytes);
  // Sends STX text ETX LRC up to three times; true when the register answered with ACK.
  // `stillWanted`, when given, is asked during the wait: once it says no (a nested data
  // request delivered the same booking), the send ends without a further attempt, false.
  // A reply telegram reports ReplySent and ReplyRepeated, a booking BookingSent and
  // BookingRepeated.
  enum class Role { Reply, Booking };
  bool SendTelegram(const std::string& text, const std::function<bool()>& stillWanted = {},
                    Role role = Role::Reply);
  // Carries out one telegram text that arrived with a good LRC.
  void ProcessJob(const std::string& telegram);
  // The receiver's start-up state: poll indicator at its start, no LRC awaited.
  void Reset();
  // The receiver's idle state, for a change of the register type: no telegram open, no LRC
  // awaited, no answer seen. The block protocol uses InFrame in a sense of its own, so a
  // receiver that took it over as it stood would read every poll as a byte of a telegram.
  void Idle();

 private:
  void StepPollIndicator();
  void Emit(Event e) { parts_.events.Emit(std::move(e)); }
  // Writes ACK or NAK as the answer to the register, reported as ReplySent (shaped by
  // `fault`, the nak fault, when given).
  void Reply(uint8_t b, std::optional<Fault> fault = std::nullopt);
  // The fault that takes the place of the answer to a telegram, if one applies (used up).
  std::optional<Fault> AnswerFault(bool lrcGood, const std::string& job);
  // The jobs.
  void OrderOrCancel(const std::string& text);
  void DataRequest();
  void TableJob(const std::string& text, bool keepTables);
  void WaiterCancel(const std::string& text);
  void UnknownJob(const std::string& text);

  LinkParts parts_;  // KassenTyp and Timeout2 from the settings; the host's clock and pump

  uint8_t AwaitLrc = 0;   // the next byte is the LRC
  uint8_t LastReply = 0;  // last ACK or NAK seen outside a telegram
  uint8_t PollIndex = 0;  // position of the poll indicator, 0..7
  TimeoutSlots Timers;    // slot 1: the telegram sender's reply timeout
  // The telegrams waiting for their answer, innermost last, each with the ACK or NAK read
  // while it was the innermost one (0 while none has come). An answer counts only for the
  // telegram it answers: one that a nested send consumed never ends an outer wait.
  struct Awaited {
    uint8_t reply = 0;  // ACK or NAK once read
    int attempt = 0;
    const std::string* text = nullptr;  // the telegram, owned by its SendTelegram
    bool left = false;                  // the frame has left (the delay fault may hold it back)
  };
  std::vector<Awaited> awaited_;
};

}  // namespace brixola

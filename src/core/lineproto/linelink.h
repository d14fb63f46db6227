// The line protocol of register types 0 and 1: the line receiver (one step per received
// byte), the telegram sender (STX text ETX LRC, up to three attempts, waiting through the
// host's message pump) and the job interpreter (one telegram with a good LRC). It answers on
// the wire through its PortWriter and reaches the log, the send queue and the ledger through
// their own functions.
#pragma once

#include <cstdint>
#include <string>

#include "host.h"
#include "ledger/belegung.h"
#include "log/messagelog.h"
#include "queue/sendqueue.h"
#include "seriallink/linkstate.h"
#include "seriallink/portwriter.h"
#include "settings/globdef.h"
#include "support/rtimer.h"

namespace brixola {

// What the line link needs from its owner: the parts it reports to and acts on.
struct LineLinkParts {
  const TKonfig& konfig;  // KassenTyp, Timeout2
  LinkState& link;
  PortWriter& port;
  Host& host;  // the clock and the message pump of the sender's wait
  MessageLog& log;
  SendQueue& queue;
  Belegung& belegung;
};

class LineLink {
 public:
  explicit LineLink(const LineLinkParts& parts);
  LineLink(const LineLink&) = delete;
  LineLink& operator=(const LineLink&) = delete;

  enum class StepResult { GoOn, EndLoop };
  // One received byte. EndLoop: the waiting input was discarded, the tick reads no more.
  StepResult LineByte(uint8_t b, std::string& invalidBytes);
  // Sends STX text ETX LRC up to three times; true when the register answered with ACK.
  bool SendTelegram(const std::string& text);
  // Carries out one telegram text that arrived with a good LRC.
  void ProcessJob(const std::string& telegram);
  // The receiver's start-up state: poll indicator at its start, no LRC awaited.
  void Reset();

 private:
  void StepPollIndicator();
  // The jobs.
  void OrderOrCancel(const std::string& text);
  void DataRequest();
  void TableJob(const std::string& text, bool keepTables);
  void WaiterCancel(const std::string& text);
  void UnknownJob(const std::string& text);

  const TKonfig& konfig_;
  LinkState& link_;
  PortWriter& port_;
  Host& host_;
  MessageLog& log_;
  SendQueue& queue_;
  Belegung& belegung_;

  uint8_t AwaitLrc = 0;   // the next byte is the LRC
  uint8_t LastReply = 0;  // last ACK or NAK seen outside a telegram
  uint8_t PollIndex = 0;  // position of the poll indicator, 0..7
  TimeoutSlots Timers;    // slot 1: the telegram sender's reply timeout
  int sendDepth_ = 0;     // nesting of SendTelegram waits
};

}  // namespace brixola

// The simulator's one core object: everything the main window holds at run time (settings,
// protocol state of both protocols, ledger, send queue, message log, poll indicator) and the
// handlers that act on it. Front ends own one, bind their widgets (or stdin/stdout) to it and
// forward their events. No Qt here; the outside world is reached through Port and Host only.
//
// The member functions are defined by subsystem: support and settings in their folders,
// the log and start-up in schankanlage.cpp, the ledger wrappers in ledger/, the poll tick and
// SendRaw in seriallink/, the line protocol in lineproto/, the block protocol in blockproto/.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "host.h"
#include "ledger/ledger.h"
#include "seriallink/port.h"
#include "settings/globdef.h"
#include "support/buffer1.h"
#include "support/rtimer.h"

namespace brixola {

// Control bytes on the wire.
inline constexpr uint8_t STX = 2, ETX = 3, EOT = 4, ENQ = 5, ACK = 6, DLE = 16, NAK = 21;

// The fields of the booking entry as numbers (a front end reads each field's text; what it
// does with a text that is no number is its own rule).
struct BookingEntry {
  int64_t service = 1;  // 1..99
  int64_t tisch = 0;    // 0..9999
  int64_t platz = 0;    // 0..9, used in table-and-seat mode
  int64_t plu = 1;      // 1..999999; above 99999 it cannot be written and is refused
  int64_t anzahl = 1;   // 1..99
};

// Link states of the block protocol; the values are the numbers stored in BlockState.
enum class BlockZustand : uint8_t {
  Idle = 0,
  WaitDirection = 1,
  WaitEnq = 2,
  WaitDle = 11,
  WaitStx = 12,
  InBlock = 13,
  WaitEot = 19,
  WaitAckDle = 22,
  WaitAckZero = 23,
};

// Which TxBlock positions the reply check byte covers.
enum class CheckWindow { Long /* 18..29 */, Short /* 17..21 */ };

class Schankanlage {
 public:
  Schankanlage(Port& port, Host& host);
  Schankanlage(const Schankanlage&) = delete;
  Schankanlage& operator=(const Schankanlage&) = delete;

  // ---- settings (only the settings dialog writes Konfig) -----------------------------------
  TKonfig Konfig{};  // all zero until LoadConfig fills it

  // ---- start-up ----------------------------------------------------------------------------
  // The core's steps of FormShow after the settings were loaded: clear BestellMengen; reset
  // PollIndex, InFrame, AwaitLrc and RxFrame.
  void FormShowReset();
  // The core's steps of OpenComPort once the port is open: discard waiting input, seat
  // controls by TischModus, BlockState idle, register-type label.
  void PortOpened();

  // ---- message log -------------------------------------------------------------------------
  static constexpr std::size_t kLogMaxLines = 51;
  // Appends "hh:nn:ss " + text; trims the oldest lines first so at most 51 remain.
  void AddMessage(std::string_view text);
  void ErrListDblClick();  // deletes every line
  const std::deque<std::string>& ErrList() const { return errList_; }

  // ---- booking entry and send queue --------------------------------------------------------
  enum class BookingResult { Queued, Notice, Refused };
  // Builds the 26-character booking line (or the notice "Kasse nicht implementiert !" for
  // register types 3 and up) and appends it to the send queue. Each value is clamped to its
  // field's range first; a PLU above 99999 is refused with a log line and nothing is queued.
  BookingResult SendBtnClick(const BookingEntry& entry);
  const std::deque<std::string>& SendeBuffer() const { return sendeBuffer_; }
  void ClearSendeBuffer();  // the settings were confirmed
  void RemoveFirstBooking();
  // Names the first line for as long as it stays first: the number of lines that ever left
  // the queue. Equal ids before and after a wait mean the same line is still first.
  uint64_t SendeBufferFrontId() const { return sendeBufferRemoved_; }

  // ---- ledger ------------------------------------------------------------------------------
  const Ledger& Belegung() const { return ledger_; }
  // Applies the mode, reports a table without entry in the log, rebuilds the open-tables list.
  void SetTable(int64_t table, uint8_t waiter, uint8_t mode);
  const std::vector<std::string>& OpenTables() const { return openTables_; }
  // "Tisch löschen" with the selected row of the open-tables list (-1: none selected).
  void Button1Click(int selectedRow);
  // "Alle Tische löschen".
  void Button2Click();
  // Quantity operations as the jobs use them: numbers without a cell are refused with a log
  // line; a sum above 255 saturates with a log line. TakeQuantity answers true when taken.
  void AddQuantity(int64_t waiter, int64_t article, int64_t quantity);
  bool TakeQuantity(int64_t waiter, int64_t article, int64_t quantity);
  void ClearWaiter(int64_t waiter);
  void ClearQuantities();

  // ---- serial link -------------------------------------------------------------------------
  // Discards waiting input and pending output, then writes the bytes in order.
  void SendRaw(std::string_view bytes);
  // The poll tick: BlockTimer countdown, at most 1000 bytes to the register type's per-byte
  // step, the invalid-byte report, the block protocol's timeout rule.
  void Timer1Timer();
  // The poll tick without the countdown: for bytes that arrive between two ticks, so that
  // BlockTimer keeps counting one per millisecond however often bytes come.
  void ReadArrivedBytes();
  // A block exchange counts down: a tick may still end it with no byte arriving.
  bool CountdownRunning() const { return BlockState != 0 && BlockTimer > 0; }
  static constexpr uint16_t kTickBudget = 1000;

  // ---- line protocol (register types 0 and 1) ----------------------------------------------
  enum class StepResult { GoOn, EndLoop };
  StepResult LineByte(uint8_t b, std::string& invalidBytes);
  void StepPollIndicator();
  // Sends STX text ETX LRC up to three times; true when the register answered with ACK.
  bool SendTelegram(const std::string& text);
  void ProcessJob(const std::string& text);

  // ---- block protocol (register type 2) ----------------------------------------------------
  void BlockByte(uint8_t b, std::string& invalidBytes);
  bool BuildBlock(uint8_t n);
  void SendBlock(uint16_t length, CheckWindow window);
  uint8_t RxOverflow = 0;  // the rest of a block refused for its length is being skipped

 private:
  // Steps of the block link (blockproto/blockbyte.cpp).
  void StartBlock();                 // DLE STX: RxCount := 1, state InBlock, reload
  void ReceiveBlockByte(uint8_t b);  // one byte between DLE STX and DLE ETX
  void RejectBlock();                // NAK, RxCount := 0, state WaitDle, reload
  void SkipOversizeByte(uint8_t b);  // one byte of the rest of a refused oversized block

 public:
  // ---- protocol state (shared by both protocols where the window design shares it) ---------
  uint8_t InFrame = 0;    // line: inside a telegram; block: direction 1 = simulator sends
  std::string RxFrame;    // line: telegram text so far; block: the last reply frame sent
  uint8_t AwaitLrc = 0;   // line: the next byte is the LRC
  uint8_t LastReply = 0;  // line: last ACK or NAK seen outside a telegram
  uint8_t PollIndex = 0;  // line: position of the poll indicator, 0..7
  char PollChar = '/';    // the poll indicator's character

  uint8_t BlockState = 0;  // a BlockZustand value
  int32_t BlockTimer = 0;  // poll ticks left in the current block state
  Buffer1<200> RxBlock;    // the last received block: data bytes, then the check byte
  uint8_t RxCount = 0;     // next write position in RxBlock
  uint8_t DlePending = 0;  // inside a block: the previous byte was a single DLE
  Buffer1<200> TxBlock;    // the reply being built and sent
  uint8_t TxSeq = 0;       // reply sequence number

  TimeoutSlots Timers;  // slot 1: the telegram sender's reply timeout

  Port& port() { return port_; }
  Host& host() { return host_; }

 private:
  Port& port_;
  Host& host_;
  Ledger ledger_;
  std::deque<std::string> errList_;
  std::deque<std::string> sendeBuffer_;
  uint64_t sendeBufferRemoved_ = 0;  // lines that ever left the queue
  std::vector<std::string> openTables_;
  int sendDepth_ = 0;  // nesting of SendTelegram waits
};

}  // namespace brixola

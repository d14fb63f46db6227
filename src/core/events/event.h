// What the links did, as typed values: every decision the line receiver, the telegram sender,
// the job interpreter, the block link and block builder, the port layer and the fault policy
// take is reported as one Event (a kind and its fields, stamped with the monotonic time). The
// log lines, the counters, the monitor's meanings and the status bar are all built on these
// events; a consumer that needs a fact reads a field, never a text.
//
// Each kind has a stable English key ("booking_repeated", "exchange_abandoned", ...): the
// trace writes it beside the German text, and tools match on it. Keys never change once
// given; new kinds get new keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "faults/faults.h"

namespace brixola {

enum class EventKind : uint8_t {
  // ---- line protocol (register types 0 and 1) ----------------------------------------------
  PollAnswered,         // the register's ENQ answered with ACK
  TelegramAccepted,     // a telegram with a good LRC: `job` (its first character), `text`;
                        // `waiter`, for "/" `article` and `quantity`, for "T" `table`
  TelegramRefused,      // `refusal`: wrong LRC (`expected`, `received`), overflow, empty
  ReplySent,            // an answer to the register: `answer` (ACK, NAK, EOT, DLE '0',
                        // DLE '1', a reply telegram or reply block); `text` of a telegram
  ReplyRepeated,        // a reply telegram sent again: `attempt` 2 or 3, `text`
  BookingSent,          // a queued booking, first attempt: `text` (the booking line)
  BookingRepeated,      // the same booking sent again: `attempt` 2 or 3, `text`
  AnswerReceived,       // the register's ACK or NAK (`answer`) outside a telegram; `text`
                        // the telegram it answered and `attempt`, empty when none waited
  AttemptTimedOut,      // the telegram sender waited in vain: `attempt`, `text`
  BookingDelivered,     // the register took the booking; it left the queue: `text`
  BookingGivenUp,       // the booking was not taken; it stays first in the queue: `text`
  SendRefused,          // a telegram not sent: too many sends waiting below it; `text`
  OrderBooked,          // an order booked (line "/": into BestellMengen; block job 4: a
                        // debit, booked in the log only): `waiter`, `article`, `quantity`;
                        // `text` the telegram
  OrderRefused,         // an order the ledger did not book, `refusal`: Numbers (waiter or
                        // article 0 as the register's layout stores them), OutOfRange (no
                        // cell for a number), Saturated (the sum went above 255: the cell
                        // holds 255, the rest is lost); answered ACK all the same
  CancellationTaken,    // a cancellation booked: `waiter`, `article`, `quantity`, `text`
  CancellationRefused,  // a cancellation refused: `refusal` Numbers (waiter or article 0,
                        // answered NAK), Ledger (more than ordered; answered quantity 0) or
                        // OutOfRange (no cell for a number; answered quantity 0); for job "Z"
                        // (`job`) OutOfRange: a waiter outside 1..255, nothing removed
  WaiterCancelled,      // job "Z": every order of `waiter` (124: of all waiters) removed
  TableOccupied,        // the open-tables register holds `table` for `waiter` now
  TableFreed,           // `table` was freed in the open-tables register
  TableRefused,         // a table job the register cannot carry out, `refusal`: Numbers (a
                        // waiter it cannot hold) or OutOfRange (a table outside 0..9999);
                        // `waiter` (0 for freeing), `table`
  JobNoted,             // a job that is only logged (register type 1: "C", "D", "H", "W",
                        // and "T", which leaves the open tables alone): `job`, fields, `text`
  JobUnknown,           // a telegram whose first character names no job: `text`
  // ---- block protocol (register type 2) ----------------------------------------------------
  ExchangeOpened,        // EOT, direction, ENQ answered: `direction`
  ExchangeCompleted,     // the exchange ended as it should: `direction`
  ExchangeAbandoned,     // its countdown ran out: `direction`, `state` (the BlockState number)
  ExchangeLeftOpen,      // the register opened its next exchange while the last one waited
                         // for its closing EOT: that EOT closed it, the direction byte
                         // (`direction`) was ignored
  RequestBlockReceived,  // `check` (good, bad, empty, too long), `job` (position 7), `bytes`
                         // the stored data
  ReplyBlockSent,        // a reply block, first time: `seq`, `job`, `bytes` the frame;
                         // `check` Bad when its check byte does not fit the bytes sent (the
                         // short window covers positions 20 and 21 a short reply leaves out)
  ReplyBlockRepeated,    // the same reply block after the register's NAK: `seq`, `job`
  // ---- both ----------------------------------------------------------------------------------
  InvalidBytes,   // bytes no frame took: `rx` the run of them since the last frame closed
                  // (before the frame that follows them, or at the end of the tick). At
                  // the end of a tick that had bytes fitting no rule, also the tick's report
                  // for the log: `inside` a telegram or not, `bytes` as reported, `count`
                  // all such bytes of the tick (0 and empty in a run reported mid-tick)
  FaultInjected,  // `fault`, `target` (what it hit), `text` the telegram if any
  // ---- the delay fault's hold-back -------------------------------------------------------
  DelayFull,        // `count` answers held back: further answers are dropped
  DelayDropped,     // the hold-back emptied; `count` answers were dropped while it was full
  DelayCleared,     // the delay was cleared: `count` held answers sent at once, `dropped`
                    // thrown away (answers to no request)
  RepeatWhileHeld,  // the register repeated telegram `text` whose answer is still held
                    // back: the same telegram, not carried out again
  HeldAnswerSent,   // an answer the delay fault held back left now: the event that decided it
                    // (`decided` its kind, its fields) with `tx` the frame as written
  // ---- port layer ----------------------------------------------------------------------------
  InputDiscarded,       // `count` waiting bytes thrown away
  PortOpened,           // `portState` Open, `text` the device and line settings
  PortClosed,           // `portState` Closed
  PortLost,             // `portState` Lost, `text` the device
  PortRetrying,         // `portState` Retrying: the next reopen attempt is due
  PortReopened,         // `portState` Open again, `text` the device and line settings
  RegisterTypeChanged,  // `fromType` -> `toType` (KassenTyp)
  PortConnected,        // a register connected to a listening network port: `text` the
                        // address and the peer
  FrameUnfinished,      // the register's frame begun has waited more than a second for its
                        // end: `rx` its bytes so far (the link still waits for the rest)
  // ---- the simulator's own holds -------------------------------------------------------------
  HoldStarted,  // the simulator stops answering on purpose (`hold`: the settings dialog is
                // open); the register's bytes wait at the port until the hold ends
  HoldEnded,    // the hold is over and the waiting bytes are read: `hold`, `count` the
                // milliseconds it lasted
};
inline constexpr std::size_t kEventKinds = static_cast<std::size_t>(EventKind::HoldEnded) + 1;

// The stable English key of a kind: "poll_answered", "booking_repeated", ...
std::string_view EventKey(EventKind kind);
// The kind of a key; nullopt for a key no kind has.
std::optional<EventKind> EventKindOfKey(std::string_view key);

// An answer on the wire (who sent it follows from the event's kind).
enum class Answer : uint8_t { None, Ack, Nak, Eot, DleZero, DleOne, Telegram, Block };

// Why a telegram, a cancellation or a block was refused.
// Numbers: waiter or article 0 (a table's waiter the register cannot hold); Ledger: more
// cancelled than ordered; OutOfRange: a number the ledger has no cell for; Saturated: an
// order's sum above 255.
enum class Refusal : uint8_t {
  None,
  BadLrc,
  Overflow,
  Empty,
  Numbers,
  Ledger,
  OutOfRange,
  Saturated
};

// What a line-protocol "/" telegram or a block posting (job 4) asks for.
enum class Posting : uint8_t {
  None,          // not a posting
  Order,         // "/" with "+" (anything but "-") at position 10; job 4 quantity 1..100
  Cancellation,  // "/" with "-" at position 10; job 4 quantity above 1000 (10000 - quantity)
  Ignored,       // job 4 quantity 0 or 101..1000: no effect, the quantity goes back as it came
};

// A frame on the wire as the link that took it saw it: its bytes exactly as they went (DLE
// doubling kept) and the times of its first and last byte (microseconds of the events'
// clock). The link that closes a frame of the register puts it on the event that closes it,
// as a protocol decoder carries its sample range on each annotation.
struct WireFrame {
  std::string bytes;
  uint64_t first = 0;
  uint64_t last = 0;
};

// The fields of a line telegram as the register wrote them, for texts that quote them:
// positions 2-4 (waiter), 5-9 (article or table) and 10-15 (sign and quantity), each cut
// short where the telegram ends.
struct TelegramFieldTexts {
  std::string waiter;
  std::string number;
  std::string signedQuantity;
};

// The verdict on a request block.
enum class BlockCheck : uint8_t { Good, Bad, Empty, TooLong };

// Which way a block exchange carries data: the register sends a request block (EOT '1' ENQ)
// or asks for the reply (EOT '0' ENQ).
enum class Direction : uint8_t { None, RegisterSends, RegisterAsks };

// What an injected fault hit.
enum class FaultTarget : uint8_t {
  Poll,             // an ENQ left unanswered (offline)
  Telegram,         // a received telegram answered with NAK or not at all
  SentTelegram,     // a telegram of ours sent with a wrong LRC
  RequestBlock,     // a request block answered with NAK
  ReceiveExchange,  // EOT '1' ENQ left unanswered
  SendExchange,     // EOT '0' ENQ left unanswered
  ReplyBlock,       // a reply block sent with a wrong check byte
  Answer,           // an answer held back (delay): `count` milliseconds
};

// Why the simulator held its answers back (HoldStarted, HoldEnded).
enum class Hold : uint8_t {
  None,
  SettingsDialog,  // the settings dialog is open: no poll tick reads the port
};

// The port's state.
enum class PortState : uint8_t { Closed, Open, Lost, Retrying };

// "closed", "open", "lost", "retrying".
std::string_view PortStateName(PortState state);

struct Event {
  EventKind kind = EventKind::PollAnswered;
  uint64_t t = 0;  // microseconds of the monotonic clock (steady_clock unless a test sets one)

  Answer answer = Answer::None;
  Refusal refusal = Refusal::None;
  BlockCheck check = BlockCheck::Good;
  Direction direction = Direction::None;
  FaultTarget target = FaultTarget::Poll;
  Fault fault = Fault::Nak;
  PortState portState = PortState::Closed;
  Hold hold = Hold::None;

  bool block = false;    // reported by the block link (register type 2), else the line link
  bool faulted = false;  // an injected fault took the place of the answer to this telegram; on
                         // an event with a frame of ours (`tx`): `fault` shaped that frame
  bool inside = false;   // InvalidBytes: the tick ended inside a telegram (line) or in a
                         // sending exchange (block), as the log's heading says
  uint8_t job = 0;       // the telegram's first character, or the block's job code
  uint8_t seq = 0;       // reply block sequence number (TxSeq)
  uint8_t state = 0;     // the BlockState number an exchange was abandoned in
  uint8_t expected = 0;  // the LRC computed (7 bits) or the check byte computed ...
  uint8_t received = 0;  // ... and the one received
  uint8_t fromType = 0, toType = 0;
  uint8_t tischModus = 0;  // a booking sent (line or reply block): the table mode it was
                           // written in (0: table only; else table and seat)
  int attempt = 0;         // 1..3 for the telegram sender's attempts
  int64_t waiter = 0;
  int64_t article = 0;  // article (line) or PLU (block)
  int64_t quantity = 0;
  int64_t table = 0;
  int64_t seat = 0;                 // a booking sent in table-and-seat mode: its seat
  uint8_t length = 0;               // a request or reply block: its length byte (position 2)
  Posting posting = Posting::None;  // an order or cancellation (line "/", block job 4)
  bool booking = false;  // a telegram or reply block that carries a booking line (its fields
                         // in `waiter`, `table`, `seat`, `article`, `quantity`)
  bool occupy = false;   // a table request block: occupy (else free)
  EventKind decided = EventKind::PollAnswered;  // HeldAnswerSent: the kind that decided it
  uint64_t count = 0;
  uint64_t dropped = 0;  // DelayCleared: held answers thrown away

  std::string text;           // a telegram text or booking line as on the wire, or a device
  std::string bytes;          // wire bytes: invalid bytes, a block's data
  TelegramFieldTexts fields;  // a telegram of the register: its fields as written
  WireFrame rx;               // the register's frame this event closes (see WireFrame)
  WireFrame tx;  // the simulator's frame this event puts on the wire now (written at `t`);
                 // empty while the delay fault holds it back (HeldAnswerSent follows)
};

// A small helper to build an event of one kind.
inline Event MakeEvent(EventKind kind) {
  Event e;
  e.kind = kind;
  return e;
}

}  // namespace brixola

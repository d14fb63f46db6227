// What the conformance run learns of the link: one small value per fact, taken from the links'
// typed events, the findings on the register's mistakes and the ledger, never from the bytes.
// The front end's bridge turns each event into an observation; unit tests write them by hand.
#pragma once

#include <cstdint>
#include <string>

#include "faults/faults.h"

namespace brixola::conformance {

enum class ObservationKind : uint8_t {
  PollAnswered,          // an ENQ of the register answered with ACK
  TelegramReceived,      // a telegram with a good LRC, before it is answered: job and fields
  TelegramRefused,       // a telegram refused (wrong LRC, overflow, empty)
  OrderBooked,           // an order booked into BestellMengen: waiter, article, quantity
  BookingSent,           // a booking of the send queue sent; `flag`: a repeat
  ReplySent,             // a reply telegram sent; `flag`: a repeat
  AnswerReceived,        // ACK (`flag` true) or NAK of the register to a telegram or reply block
  AttemptTimedOut,       // the telegram sender waited in vain
  BookingDelivered,      // the register took a booking; it left the send queue
  BookingGivenUp,        // a booking was not taken; it stays queued
  RequestBlockReceived,  // a request block; `flag`: its check byte is good; `job`: its job code
  ReplyBlockSent,        // a reply block sent; `flag`: a repeat
  ExchangeOpened,        // a block exchange opened; `flag`: the register sends (EOT '1' ENQ)
  ExchangeCompleted,     // a block exchange closed with EOT
  ExchangeAbandoned,     // a block exchange left unfinished until its countdown ran out
  FaultInjected,         // the fault policy injected `fault`
  Finding,               // a mistake of the register: `key` and its German `text`
};

// The job of a telegram or request block, as far as the run cares.
enum class Job : uint8_t { None, Order, Cancel, Fetch, Table, WaiterCancel, Posting, Short, Other };

struct Observation {
  ObservationKind kind = ObservationKind::PollAnswered;
  uint64_t ms = 0;  // the run's clock
  Job job = Job::None;
  int waiter = 0, article = 0, quantity = 0;
  bool flag = false;
  Fault fault = Fault::Nak;
  std::string key;   // Finding: the finding's stable key
  std::string wire;  // the telegram or booking line as the event carries it: compared whole
                     // to know a repeat or the run's own booking, never read for fields
  std::string text;  // German, what happened; shown as evidence
};

}  // namespace brixola::conformance

// What the protocol links may do to the port: write, and drop what is waiting. Reading is
// left to the poll tick, which hands each byte to the link of the register type.
//
// Every write of a link is an answer to the register. While the delay fault is armed, each
// answer is held back by its milliseconds and leaves from a later poll tick (ReleaseDue);
// answers written meanwhile queue behind it, so the order on the wire stays.
//
// A held answer never doubles a job: a link carries out a request (a telegram's text) inside
// an AnswerScope, so each answer it writes there knows the request it answers, and a repeat
// that arrives while the answer to the same request is still held is not carried out again
// (HoldsAnswerTo). When the delay ends, the answers to carried-out requests leave at once, in
// order (the register must learn that its order was booked, or it repeats it and the repeat is
// booked), and the rest is dropped: ACKs of polls, NAKs and other answers that carry nothing,
// which the register gave up on long ago and could take for the answer to its next telegram.
// At most kMaxHeld answers are held; a link asks HoldFull before it carries out a request.
//
// Each answer comes with the event that decided it: the writer emits that event with the
// frame as written (`tx`) when the answer leaves at once, or without it while the answer is
// held, and then HeldAnswerSent with the frame when it leaves. Waiting input it discards is
// reported as InputDiscarded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "events/eventbus.h"
#include "faults/faults.h"
#include "host.h"
#include "seriallink/port.h"

namespace brixola {

class PortWriter {
 public:
  PortWriter(Port& port, FaultPolicy& faults, Clock& clock, EventBus& events)
      : port_(port), faults_(faults), clock_(clock), events_(events) {}

  // Queues one byte; nothing waiting is dropped. `decided` is the event that decided it.
  void WriteByte(Event decided, uint8_t b) {
    const char c = static_cast<char>(b);
    Answer(&decided, std::string_view(&c, 1), false, false);
  }
  // Discards waiting input and pending output, then writes the bytes in order. `then`, when
  // given, is reported right after `decided` (the fault that shaped the frame).
  void SendRaw(Event decided, std::string_view bytes, std::optional<Event> then = {}) {
    Answer(&decided, bytes, true, true, std::move(then));
  }
  // The same without an event (the facade's own use).
  void SendRaw(std::string_view bytes) { Answer(nullptr, bytes, true, true); }
  // Discards pending output only, then writes the bytes in order: for a frame sent again
  // after the register's answer, whose bytes behind that answer are still to be read.
  void SendKeepingInput(Event decided, std::string_view bytes, std::optional<Event> then = {}) {
    Answer(&decided, bytes, false, true, std::move(then));
  }
  // Drops every received byte not yet read (InputDiscarded when there were any).
  void DiscardIn();

  // Writes the held answers whose time has come (the host's millisecond counter).
  void ReleaseDue();
  // True while answers are held back.
  bool Holding() const { return !held_.empty(); }
  std::size_t HeldCount() const { return held_.size(); }

  // The answers written while a scope lives answer `request` (scopes nest: a job's reply
  // telegram waits while nested ticks carry out other requests).
  class AnswerScope {
   public:
    AnswerScope(PortWriter& writer, std::string request)
        : writer_(writer), outer_(std::move(writer.request_)) {
      writer_.request_ = std::move(request);
    }
    ~AnswerScope() { writer_.request_ = std::move(outer_); }
    AnswerScope(const AnswerScope&) = delete;
    AnswerScope& operator=(const AnswerScope&) = delete;

   private:
    PortWriter& writer_;
    std::string outer_;
  };
  // True while an answer to `request` waits to leave: the register has not seen it, so the
  // same request again is its repeat.
  bool HoldsAnswerTo(std::string_view request) const;
  // True when the delay may hold no further answer: the request about to be carried out is
  // left unanswered instead (counted among the dropped answers).
  bool HoldFull();

  // The number of the last answer written or held; Left tells whether it has reached the
  // port (or was dropped), for a sender whose wait for the register starts then.
  uint64_t LastAnswer() const { return lastAnswer_; }
  bool Left(uint64_t answer) const { return held_.empty() || held_.front().number > answer; }

  // The delay fault was cleared: answers to requests leave now, in order; the rest is
  // dropped. Logged once with both counts when anything was held or dropped.
  void DelayCleared();

  // The most answers a delay holds: about what a 38,400-baud line carries in a second of
  // polls, and more than any register waits for.
  static constexpr std::size_t kMaxHeld = 1000;

 private:
  // Waiting input is dropped when the answer is decided (the link's state already follows
  // from that), pending output when the answer leaves.
  void Answer(Event* decided, std::string_view bytes, bool discardIn, bool discardOut,
              std::optional<Event> then = {});
  void Write(std::string_view bytes, bool discardOut);
  void Drop();
  void ReportDropped();

  struct Held {
    uint32_t dueMs;
    std::string bytes;
    bool discardOut;
    uint64_t number;
    std::string request;           // the request it answers; empty: an answer that carries nothing
    std::optional<Event> decided;  // the event that decided it
    bool delayed = false;          // held by the delay's own milliseconds (not only queued)
  };
  // Writes a held answer and reports it (HeldAnswerSent).
  void Release(Held& h);

  Port& port_;
  FaultPolicy& faults_;
  Clock& clock_;
  EventBus& events_;
  std::deque<Held> held_;
  std::string request_;  // the request being carried out; empty outside a scope
  uint64_t lastAnswer_ = 0;
  uint64_t dropped_ = 0;  // answers dropped since the hold was last empty and reported
  bool dropReported_ = false;
};

}  // namespace brixola

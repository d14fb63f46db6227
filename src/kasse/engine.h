// The register's side of the link: carries out the emulator's commands as exchanges with the
// simulator, reports every transmission as an Outcome (one line each, "-> " for what the
// register sends, "<- " for what it receives, "   " for a note), each written in English and
// German where it is made, and throws ProtocolError (in both languages) when an answer breaks
// the protocol.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "channel.h"
#include "command.h"
#include "exchange.h"
#include "misbehave.h"
#include "text.h"
#include "wire.h"

namespace brixola::kasse {

struct EngineOptions {
  uint8_t kassenTyp = 1;       // 0 and 1: line protocol; 2: block protocol
  int pollMs = 1000;           // line protocol: ENQ poll interval while idle; 0: no polling
  int answerTimeoutMs = 3000;  // longest wait for each answer of the simulator
  // Line protocol: pause after acknowledging a telegram before the register sends again. A
  // register answers at once; a pause leaves the simulator time to take the ACK inside the
  // wait of its telegram sender before the next telegram arrives.
  int gapMs = 0;
  // How often the register sends again what got NAK or no answer, as the protocol asks of a
  // register: a telegram (line), a request block or an exchange's opening (block); it also
  // refuses a telegram or reply block with a wrong check with NAK and reads it again, and
  // keeps polling when a poll gets no answer. 0: any such answer stops the run as an error.
  int repeats = 0;
  // misbehave late-stray: how long the register behaves, from the simulator's first answer.
  int strayAfterMs = 30000;
};

WireProtocol ProtocolFor(uint8_t kassenTyp);

// One line the engine reports: what the register sent, what it received, or a note on what it
// did; `line` with its lead ("-> ", "<- ", "   ") in both languages.
struct Outcome {
  enum class Kind { Sent, Received, Note };
  Kind kind = Kind::Note;
  Text line;
};

class Engine {
 public:
  using Report = std::function<void(const Outcome&)>;
  // Every outcome to `report`.
  Engine(Channel& channel, EngineOptions options, Report report);
  // Every outcome's English line to `out` (brixola-kasse).
  Engine(Channel& channel, EngineOptions options, std::ostream& out);

  // Carries out one command; false after `quit`. Throws ProtocolError.
  bool Execute(const Command& cmd);

  // Lets `ms` milliseconds pass as an idle register: polls when a poll is due (line protocol,
  // once the simulator has answered anything) and treats any byte it did not ask for as a
  // protocol error.
  void Idle(int ms) { Idle(ms, true); }

  int BookingsFetched() const { return bookingsTotal_; }

  // Arms a mistake for the next exchange it applies to (`misbehave KIND`, --misbehave); a
  // habit stays for the rest of the run.
  void Arm(Misbehave m);

 private:
  // ---- line protocol ----
  void SendTelegram(std::string_view text);
  // A telegram of the register and the simulator's answer; sent first with a wrong LRC and
  // then again right when bad-lrc is armed, after "???" when stray is armed.
  LineAnswer AskTelegram(std::string_view text);
  // The simulator's ACK was read: acknowledged all the same when ack-all is armed.
  void AfterAck();
  // The simulator's answer, printed; Silence, Ack, Nak or a telegram with a good LRC.
  LineAnswer ReadLineAnswer();
  // The same with a wait of its own for the first byte.
  LineAnswer ReadLineAnswerWithin(int waitMs);
  // Receives a telegram the simulator sent: NAK once when asked to (and reads it again), then ACK.
  std::string AcceptTelegram(const LineAnswer& first);
  void Poll();
  // Sends the telegram and reads the answer; with `mayRepeat`, sends it again after NAK or
  // silence up to opt_.repeats times, unless `noRepeatApplies` and misbehave no-repeat is
  // armed (the caller spends it).
  LineAnswer AskRepeating(std::string_view text, bool mayRepeat, bool noRepeatApplies);
  void LineFetch(const Command& cmd);
  void LineJob(const std::string& text, const char* what);

  // ---- block protocol ----
  // The receive exchange; false when the register left it on purpose (misbehave).
  bool ReceiveExchange(const std::string& request);
  // One send exchange; true when a reply came (and was acknowledged), false on EOT.
  bool SendExchange(uint8_t job, std::string& reply, int postingWaiter = -1);
  // A reply block or EOT (kind Eot); anything else is a protocol error.
  BlockAnswer ReadReplyBlock(const Text& expecting);
  // A block answer read: silence and a broken block are errors.
  BlockAnswer CheckedReplyBlock(BlockAnswer a, const Text& expecting);
  void BlockRequest(const std::string& request, uint8_t job, int postingWaiter = -1);
  void BlockFetch(const Command& cmd);

  // ---- common ----
  void Idle(int ms, bool mayPoll);
  void Sync(int ms);
  void Raw(const std::string& bytes);
  void Wait(int ms);
  void Send(std::string_view bytes, const Text& shown);
  void Send(std::string_view bytes, const std::string& wire) { Send(bytes, Text::Same(wire)); }
  uint8_t ReadByte(const Text& expecting);
  void Expect(std::string_view bytes, const Text& what);
  void Print(const Text& line);
  // A line that reads the same in both languages: wire bytes.
  void Print(const std::string& wire) { Print(Text::Same(wire)); }
  [[noreturn]] void Fail(const Text& why);
  // "<- (no answer within N ms): opened again" (block protocol).
  Text OpenedAgain() const;
  // "<- (no answer within N ms): given up (misbehave no-reopen)".
  Text GivenUp() const;
  // "   fetched N booking(s)", and the error when `fetch N` expected another count.
  void Fetched(const Command& cmd, int count);
  void Answered();
  // True, and the mistake spent, when `m` is armed.
  bool Take(Misbehave m);
  bool Armed(Misbehave m) const { return armed_ == m; }
  bool Has(Misbehave habit) const { return (habits_ & (1u << static_cast<unsigned>(habit))) != 0; }
  // misbehave offline-no-retry: sends nothing for 60 s, answering nothing.
  void GoOffline();
  // A number field of a telegram: `width` digits, or fewer with misbehave field-widths.
  std::string Field(int value, std::size_t width) const;
  // Prints and reads whatever the simulator sends until it has been quiet for `quietMs`.
  void SendStray();  // misbehave stray: "???", then a pause
  void Absorb(int quietMs);

  Channel& ch_;
  EngineOptions opt_;
  WireProtocol protocol_;
  Report report_;
  bool nakNext_ = false;
  bool answered_ = false;  // polling starts once the simulator has answered
  uint64_t nextPoll_ = 0;
  uint8_t txSeq_ = 0;  // the reply sequence number the simulator must send next
  ReplyMirror mirror_;
  int bookingsTotal_ = 0;
  std::optional<Misbehave> armed_;
  unsigned habits_ = 0;  // the habits armed, one bit per Misbehave
  // misbehave short-poll-wait: a poll went unanswered since the last answer, and an answer
  // byte that came late, kept for the next read.
  bool pollMissed_ = false;
  std::optional<uint8_t> lateAnswer_;
  bool askingOrder_ = false;               // an order waits for its answer
  bool ignoreNextLate_ = false;            // the order took a late answer: its own is ignored
  std::optional<uint64_t> firstAnswerMs_;  // when the simulator first answered
  // misbehave no-reopen: the last exchange was given up after its opening got no answer.
  bool gaveUp_ = false;
};

}  // namespace brixola::kasse

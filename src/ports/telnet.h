// The Telnet side of a serial device server (RFC 854) with the COM port option (RFC 2217):
// what the simulator needs to use the server's serial port as its own, and nothing more.
//
// - The session asks for binary transmission both ways and offers the COM port option
//   (option 44). Once the server agrees (DO COM-PORT-OPTION), the line settings go out as
//   SET-BAUDRATE, SET-DATASIZE, SET-PARITY, SET-STOPSIZE and SET-CONTROL (no flow control).
// - The server's answers to the settings are compared with what was asked; a differing value
//   and a refused option become reports.
// - Data bytes 0xFF (IAC) are doubled on the way out and undoubled on the way in; every other
//   Telnet command is taken out of the data. Options other than binary transmission, suppress
//   go-ahead and the COM port option are refused (WILL x -> DONT x, DO x -> WONT x).
// - Each side of each option keeps its state as RFC 1143 (the Q method) does: NO, YES,
//   WANTNO, WANTYES. A request is answered only when it changes the state, and a refused
//   option is refused once: the same request again (a server that sends IAC DO 1 in a loop)
//   changes nothing and gets no answer, so that the answers a server can draw stay bounded.
// - A server that sends more than kMaxNegotiations negotiation commands (or settings answers
//   that differ from what was asked) in one session floods it: Flooded() turns true, and from
//   then on nothing is answered. The caller ends the connection. A real server negotiates a
//   few options once.
// - A differing setting is reported once, not again while the server repeats it.
// - A subnegotiation longer than kMaxSubnegotiation bytes is skipped to its end, unread.
//
// No sockets and no clock: bytes in, bytes out, so that every case is testable on its own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brixola::net {

namespace telnet {
inline constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                         kSe = 240;
inline constexpr uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;
// COM port option commands (client to server; the server answers with the command + 100).
inline constexpr uint8_t kSetBaudrate = 1, kSetDatasize = 2, kSetParity = 3, kSetStopsize = 4,
                         kSetControl = 5;
inline constexpr uint8_t kServerOffset = 100;
}  // namespace telnet

// The line settings as the COM port option codes them.
struct ComLine {
  uint32_t baud = 9600;
  uint8_t dataSize = 8;  // 5 to 8
  uint8_t parity = 1;    // 1 none, 2 odd, 3 even
  uint8_t stopSize = 1;  // 1 one, 2 two
  bool operator==(const ComLine&) const = default;
};

// The codes of the parity and stop bits of the settings record (0 none, 1 odd, 2 even; 0 and
// 1 one stop bit, 2 two). Other values give none and one stop bit.
ComLine ComLineOf(uint32_t baud, int dataBits, int paritaet, int stoppBits);

class TelnetSession {
 public:
  static constexpr std::size_t kMaxSubnegotiation = 64;
  static constexpr int kMaxNegotiations = 200;

  // A setting the server did not take as asked, or the COM port option refused.
  struct Report {
    enum class Kind { OptionRefused, Baudrate, Datasize, Parity, Stopsize, Control };
    Kind kind;
    uint32_t asked = 0;
    uint32_t got = 0;
    bool operator==(const Report&) const = default;
  };

  // The bytes that open the session: WILL BINARY, DO BINARY, WILL COM-PORT-OPTION. `line` goes
  // out as soon as the server agrees to the option.
  std::string Start(const ComLine& line);

  // New line settings: the subnegotiations at once when the option is agreed, else they wait.
  std::string SetLine(const ComLine& line);

  // Received bytes: the data bytes are appended to `data`, the answers the session owes the
  // server are returned (to be sent before anything else).
  std::string Receive(std::string_view in, std::string& data);

  // Appends `bytes` to `out` with every 0xFF doubled.
  static void Escape(std::string_view bytes, std::string& out);

  // The reports since the last call.
  std::vector<Report> TakeReports();

  bool ComPortAgreed() const { return us_[telnet::kComPort] == Q::Yes; }
  // More negotiations than a real server sends (see above).
  bool Flooded() const { return negotiations_ > kMaxNegotiations; }

 private:
  enum class State { Data, Iac, Option, Sub, SubIac };
  // The state of one side of an option (RFC 1143). This side only ever asks to enable an
  // option, so the queue bit of the RFC is never needed.
  enum class Q : uint8_t { No, Yes, WantNo, WantYes };

  void Negotiate(uint8_t command, uint8_t option, std::string& answer);
  void SubnegotiationDone();
  std::string LineCommands() const;
  static bool Wanted(uint8_t option);

  ComLine line_{};
  State state_ = State::Data;
  uint8_t command_ = 0;  // WILL, WONT, DO or DONT while its option byte is awaited
  std::string sub_;      // the subnegotiation being read (option byte first)
  bool subTooLong_ = false;
  std::array<Q, 256> us_{};             // options this side has on (or asked for)
  std::array<Q, 256> him_{};            // options the server has on (or was asked for)
  std::array<bool, 256> refusedUs_{};   // WONT sent for the option
  std::array<bool, 256> refusedHim_{};  // DONT sent for the option
  int negotiations_ = 0;
  std::vector<Report> reports_;
  std::array<Report, 6> lastReported_{};  // by kind: the last differing value reported
};

}  // namespace brixola::net

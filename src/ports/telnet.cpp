// The Telnet session with the COM port option: negotiation, IAC doubling, the line settings.
#include "ports/telnet.h"

namespace brixola::net {

using namespace telnet;

ComLine ComLineOf(uint32_t baud, int dataBits, int paritaet, int stoppBits) {
  ComLine l;
  l.baud = baud;
  l.dataSize = static_cast<uint8_t>(dataBits);
  l.parity = paritaet == 1 ? 2 : paritaet == 2 ? 3 : 1;
  l.stopSize = stoppBits == 2 ? 2 : 1;
  return l;
}

void TelnetSession::Escape(std::string_view bytes, std::string& out) {
  for (char c : bytes) {
    out.push_back(c);
    if (static_cast<uint8_t>(c) == kIac) out.push_back(c);
  }
}

std::string TelnetSession::Start(const ComLine& line) {
  line_ = line;
  us_[kBinary] = him_[kBinary] = us_[kComPort] = Q::WantYes;
  return std::string{
      static_cast<char>(kIac), static_cast<char>(kWill), static_cast<char>(kBinary),
      static_cast<char>(kIac), static_cast<char>(kDo),   static_cast<char>(kBinary),
      static_cast<char>(kIac), static_cast<char>(kWill), static_cast<char>(kComPort)};
}

std::string TelnetSession::SetLine(const ComLine& line) {
  line_ = line;
  lastReported_ = {};  // new values asked: a difference is news again
  return us_[kComPort] == Q::Yes ? LineCommands() : std::string();
}

std::string TelnetSession::LineCommands() const {
  std::string out;
  auto sub = [&out](uint8_t command, std::string_view value) {
    out += {static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kComPort),
            static_cast<char>(command)};
    Escape(value, out);
    out += {static_cast<char>(kIac), static_cast<char>(kSe)};
  };
  const std::string baud{static_cast<char>(line_.baud >> 24), static_cast<char>(line_.baud >> 16),
                         static_cast<char>(line_.baud >> 8), static_cast<char>(line_.baud)};
  sub(kSetBaudrate, baud);
  sub(kSetDatasize, std::string(1, static_cast<char>(line_.dataSize)));
  sub(kSetParity, std::string(1, static_cast<char>(line_.parity)));
  sub(kSetStopsize, std::string(1, static_cast<char>(line_.stopSize)));
  sub(kSetControl, std::string(1, '\x01'));  // no flow control
  return out;
}

bool TelnetSession::Wanted(uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}

// One negotiation command of the server, as RFC 1143 answers it: only a change of state is
// answered, an agreement to this side's own request not at all, and a refusal once.
void TelnetSession::Negotiate(uint8_t command, uint8_t option, std::string& answer) {
  if (++negotiations_ > kMaxNegotiations) return;  // flooded: the connection ends
  auto send = [&answer, option](uint8_t c) {
    answer += {static_cast<char>(kIac), static_cast<char>(c), static_cast<char>(option)};
  };
  Q& him = him_[option];
  Q& us = us_[option];
  switch (command) {
    case kWill:  // the server offers to use the option
      if (him == Q::No) {
        if (Wanted(option) && option != kComPort) {
          him = Q::Yes;
          send(kDo);
        } else if (!refusedHim_[option]) {
          refusedHim_[option] = true;
          send(kDont);
        }
      } else if (him != Q::Yes) {
        him = Q::Yes;  // the answer to this side's DO (WANTNO cannot occur: never asked)
      }
      break;
    case kWont:
      if (him == Q::Yes) send(kDont);
      him = Q::No;
      break;
    case kDo:  // the server asks this side to use the option
      if (us == Q::No) {
        if (Wanted(option)) {
          us = Q::Yes;
          send(kWill);
          if (option == kComPort) answer += LineCommands();
        } else if (!refusedUs_[option]) {
          refusedUs_[option] = true;
          send(kWont);
        }
      } else if (us != Q::Yes) {
        us = Q::Yes;  // the answer to this side's WILL
        if (option == kComPort) answer += LineCommands();
      }
      break;
    case kDont:
      if (us == Q::Yes) send(kWont);
      if (option == kComPort && us != Q::No) reports_.push_back({Report::Kind::OptionRefused});
      us = Q::No;
      break;
    default:
      break;
  }
}

// The server's answer to a setting: the value it now uses.
void TelnetSession::SubnegotiationDone() {
  if (subTooLong_ || sub_.size() < 3 || static_cast<uint8_t>(sub_[0]) != kComPort) return;
  const auto command = static_cast<uint8_t>(sub_[1]);
  const auto byte = [this](std::size_t i) { return static_cast<uint8_t>(sub_[i]); };
  auto check = [this](Report::Kind kind, uint32_t asked, uint32_t got) {
    if (asked == got) return;
    const Report r{kind, asked, got};
    Report& last = lastReported_[static_cast<std::size_t>(kind)];
    if (last == r) return;  // the server repeats itself: told once
    last = r;
    // Each differing answer counts against the server like a negotiation: one that answers
    // with ever new values floods the session as surely as one that keeps negotiating.
    if (++negotiations_ > kMaxNegotiations) return;
    reports_.push_back(r);
  };
  switch (command) {
    case kServerOffset + kSetBaudrate:
      if (sub_.size() >= 6) {
        const uint32_t got = (uint32_t{byte(2)} << 24) | (uint32_t{byte(3)} << 16) |
                             (uint32_t{byte(4)} << 8) | byte(5);
        check(Report::Kind::Baudrate, line_.baud, got);
      }
      break;
    case kServerOffset + kSetDatasize:
      check(Report::Kind::Datasize, line_.dataSize, byte(2));
      break;
    case kServerOffset + kSetParity:
      check(Report::Kind::Parity, line_.parity, byte(2));
      break;
    case kServerOffset + kSetStopsize:
      check(Report::Kind::Stopsize, line_.stopSize, byte(2));
      break;
    case kServerOffset + kSetControl:
      check(Report::Kind::Control, 1, byte(2));
      break;
    default:
      break;  // modem and line state notifications, flow control suspends: not used
  }
}

std::string TelnetSession::Receive(std::string_view in, std::string& data) {
  std::string answer;
  for (char c : in) {
    const auto b = static_cast<uint8_t>(c);
    switch (state_) {
      case State::Data:
        if (b == kIac) {
          state_ = State::Iac;
        } else {
          data.push_back(c);
        }
        break;
      case State::Iac:
        if (b == kIac) {
          data.push_back(c);  // a doubled 0xFF is one data byte
          state_ = State::Data;
        } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
          command_ = b;
          state_ = State::Option;
        } else if (b == kSb) {
          sub_.clear();
          subTooLong_ = false;
          state_ = State::Sub;
        } else {
          state_ = State::Data;  // NOP, GA, BREAK and the like carry no data
        }
        break;
      case State::Option:
        Negotiate(command_, b, answer);
        state_ = State::Data;
        break;
      case State::Sub:
        if (b == kIac) {
          state_ = State::SubIac;
        } else if (sub_.size() < kMaxSubnegotiation) {
          sub_.push_back(c);
        } else {
          subTooLong_ = true;
        }
        break;
      case State::SubIac:
        if (b == kSe) {
          SubnegotiationDone();
          state_ = State::Data;
        } else {
          // IAC IAC is a 0xFF of the parameters; anything else is taken as the end.
          if (b == kIac && sub_.size() < kMaxSubnegotiation) {
            sub_.push_back(c);
          } else if (b == kIac) {
            subTooLong_ = true;
          }
          state_ = b == kIac ? State::Sub : State::Data;
        }
        break;
    }
  }
  return answer;
}

std::vector<TelnetSession::Report> TelnetSession::TakeReports() {
  std::vector<Report> r;
  r.swap(reports_);
  return r;
}

}  // namespace brixola::net

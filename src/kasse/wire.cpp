// The register's side of the wire formats.
#include "wire.h"

#include "support/utils.h"

namespace brixola::kasse {

namespace {

char C(uint8_t b) {
  return static_cast<char>(b);
}
uint8_t U(char c) {
  return static_cast<uint8_t>(c);
}

// Position `pos` (1-based) of a block's data; 0 beyond its end.
uint8_t At(std::string_view data, std::size_t pos) {
  return (pos >= 1 && pos <= data.size()) ? U(data[pos - 1]) : 0;
}

void Put(std::string& data, std::size_t pos, uint8_t value) {
  data[pos - 1] = C(value);
}

uint8_t Bcd(int value) {
  return ByteToBcd(static_cast<uint8_t>(value % 100));
}

const char* ControlName(uint8_t b) {
  switch (b) {
    case 0:
      return "NUL";
    case STX:
      return "STX";
    case ETX:
      return "ETX";
    case EOT:
      return "EOT";
    case ENQ:
      return "ENQ";
    case ACK:
      return "ACK";
    case DLE:
      return "DLE";
    case NAK:
      return "NAK";
    default:
      return nullptr;
  }
}

bool Printable(uint8_t b) {
  return b >= 0x20 && b <= 0x7E;
}

// A text for a quoted string: printable characters as they are, others as \xNN.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    uint8_t b = U(c);
    if (Printable(b) && c != '"' && c != '\\') {
      out.push_back(c);
    } else {
      out += "\\x" + Hex2(b);
    }
  }
  return out + "\"";
}

}  // namespace

std::string Hex2(uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[b >> 4], kDigits[b & 15]};
}

uint8_t LineLrc(std::string_view text) {
  uint8_t lrc = ETX;
  for (char c : text) lrc ^= U(c);
  return lrc;
}

std::string EncodeTelegram(std::string_view text) {
  std::string frame;
  frame.push_back(C(STX));
  frame.append(text);
  frame.push_back(C(ETX));
  frame.push_back(C(LineLrc(text)));
  return frame;
}

std::string DescribeBookingLine(std::string_view line) {
  if (line.size() != 26) return "text " + Quoted(line);
  auto f = [&](std::size_t from, std::size_t len) {
    return std::string(line.substr(from - 1, len));
  };
  return "service " + f(1, 3) + ", table " + f(4, 5) + ", PLU " + f(9, 5) + ", quantity " +
         f(14, 5) + " (" + std::string(line) + ")";
}

uint8_t BlockCheck(std::string_view data) {
  uint8_t check = 0;
  for (char c : data) check ^= U(c);
  return check;
}

std::string EncodeBlock(std::string_view data) {
  std::string frame{C(DLE), C(STX)};
  auto append = [&frame](uint8_t b) {
    if (b == DLE) frame.push_back(C(DLE));
    frame.push_back(C(b));
  };
  for (char c : data) append(U(c));
  append(BlockCheck(data));
  frame.push_back(C(DLE));
  frame.push_back(C(ETX));
  return frame;
}

std::string RequestBlock(uint8_t job) {
  std::string data(kRequestLength, '\0');
  Put(data, 7, job);
  Put(data, 8, kRequestTag);
  return data;
}

std::string FetchRequest() {
  return RequestBlock(2);
}
std::string ShortRequest() {
  return RequestBlock(3);
}

std::string PostingRequest(int waiter, int plu, int quantity) {
  std::string data = RequestBlock(4);
  Put(data, 14, Bcd(waiter));
  Put(data, 16, Bcd(quantity % 100));
  Put(data, 17, Bcd(quantity / 100 % 100));
  Put(data, 18, Bcd(plu % 100));
  Put(data, 19, Bcd(plu / 100 % 100));
  Put(data, 20, Bcd(plu / 10000 % 100));
  return data;
}

std::string TableRequest(int waiter, int table, bool occupy) {
  std::string data = RequestBlock(5);
  Put(data, 16, Bcd(waiter));
  Put(data, 17, Bcd(table % 100));
  Put(data, 18, Bcd(table / 100 % 100));
  Put(data, 20, occupy ? 1 : 0);
  return data;
}

BlockReader::Step BlockReader::Feed(uint8_t b) {
  raw_.push_back(C(b));
  auto broken = [this](std::string why) {
    error_ = std::move(why);
    return Step::Broken;
  };
  switch (state_) {
    case State::Start:
      if (b != DLE) return broken("expected DLE, got " + DescribeBytes(std::string(1, C(b))));
      state_ = State::Stx;
      return Step::More;
    case State::Stx:
      if (b != STX)
        return broken("expected STX after DLE, got " + DescribeBytes(std::string(1, C(b))));
      state_ = State::Data;
      return Step::More;
    case State::Data:
      if (b == DLE) {
        state_ = State::Dle;
        return Step::More;
      }
      break;
    case State::Dle:
      if (b == ETX) {
        if (stored_.empty()) return broken("block without check byte");
        return Step::Done;
      }
      if (b != DLE)
        return broken("DLE followed by " + DescribeBytes(std::string(1, C(b))) + " inside a block");
      state_ = State::Data;
      break;
  }
  if (stored_.size() >= kMaxStored) return broken("block longer than 200 bytes");
  stored_.push_back(C(b));
  return Step::More;
}

uint8_t ReplyMirror::ExpectedCheck(std::string_view data, uint8_t job) const {
  std::array<uint8_t, 200> tx = tx_;
  for (std::size_t i = 0; i < data.size() && i < tx.size(); ++i) tx[i] = U(data[i]);
  std::size_t from = job == 2 ? 18 : 17, to = job == 2 ? 29 : 21;
  uint8_t check = 0;
  for (std::size_t pos = from; pos <= to; ++pos) check ^= tx[pos - 1];
  return check;
}

void ReplyMirror::Take(std::string_view data) {
  for (std::size_t i = 0; i < data.size() && i < tx_.size(); ++i) tx_[i] = U(data[i]);
}

std::optional<std::string> CheckReplyLayout(std::string_view data, uint8_t job, uint8_t seq,
                                            int postingWaiter) {
  struct Layout {
    std::size_t length;
    uint8_t len, p3, p4, p6, p9, p18;
  };
  Layout l{};
  switch (job) {
    case 2:
      l = {28, 29, 0xF1, 0xF2, 0x30, 0x20, 10};
      break;
    case 3:
      l = {19, 19, 0xF2, 0xF1, 0x30, 0x10, 1};
      break;
    case 4:
      l = {20, 20, 0xF2, 0xF1, 0x30, 0x10, 2};
      break;
    case 5:
      l = {19, 20, 0xF2, 0xF1, 0x40, 0x10, 1};
      break;
    default:
      return "no reply expected for job " + std::to_string(job);
  }
  if (data.size() != l.length) {
    return "reply of " + std::to_string(data.size()) + " bytes, expected " +
           std::to_string(l.length) + " for job " + std::to_string(job);
  }
  std::array<std::pair<std::size_t, uint8_t>, 18> fixed{{{1, 0},
                                                         {2, l.len},
                                                         {3, l.p3},
                                                         {4, l.p4},
                                                         {5, 9},
                                                         {6, l.p6},
                                                         {7, job},
                                                         {8, kRequestTag},
                                                         {9, l.p9},
                                                         {10, 0},
                                                         {11, 0},
                                                         {12, seq},
                                                         {13, 0},
                                                         {14, 0},
                                                         {15, 0},
                                                         {16, 0},
                                                         {17, 0},
                                                         {18, l.p18}}};
  for (auto [pos, want] : fixed) {
    if (At(data, pos) != want) {
      return "reply position " + std::to_string(pos) + " is " + Hex2(At(data, pos)) +
             ", expected " + Hex2(want);
    }
  }
  uint8_t want19 = 0;
  bool check19 = true;
  switch (job) {
    case 3:
    case 5:
      want19 = 1;
      break;
    case 4:
      want19 = Bcd(postingWaiter);
      check19 = postingWaiter >= 0;
      break;
    default:
      check19 = false;
      break;
  }
  if (check19 && At(data, 19) != want19) {
    return "reply position 19 is " + Hex2(At(data, 19)) + ", expected " + Hex2(want19);
  }
  return std::nullopt;
}

BlockBooking DecodeBookingReply(std::string_view data) {
  auto d = [&](std::size_t pos) { return static_cast<int>(BcdToByte(At(data, pos))); };
  return {d(19) + 100 * d(20) + 10000 * d(21), d(22), d(24) + 100 * d(25),
          d(26) + 100 * d(27) + 10000 * d(28)};
}

std::string DescribeBytes(std::string_view bytes) {
  std::string out;
  auto token = [&out](const std::string& t) {
    if (!out.empty()) out.push_back(' ');
    out += t;
  };
  std::size_t i = 0;
  while (i < bytes.size()) {
    uint8_t b = U(bytes[i]);
    if (const char* name = ControlName(b)) {
      token(name);
      ++i;
    } else if (Printable(b)) {
      std::size_t j = i;
      while (j < bytes.size() && Printable(U(bytes[j]))) ++j;
      if (j - i == 1 && bytes[i] != '\'') {
        token(std::string("'") + bytes[i] + "'");
      } else {
        token(Quoted(bytes.substr(i, j - i)));
      }
      i = j;
    } else {
      token(Hex2(b));
      ++i;
    }
  }
  return out;
}

std::string DescribeTelegram(std::string_view text, uint8_t lrc) {
  bool ok = lrc == LineLrc(text);
  return "STX " + Quoted(text) + " ETX LRC " + Hex2(lrc) + (ok ? " ok" : " falsch");
}

std::string DescribeBlock(std::string_view data, uint8_t check) {
  std::string out = "DLE STX";
  for (char c : data) {
    out += ' ';
    out += Hex2(U(c));
  }
  out += " check ";
  out += Hex2(check);
  out += " DLE ETX";
  return out;
}

}  // namespace brixola::kasse

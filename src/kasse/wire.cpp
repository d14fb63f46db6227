// The register's side of the wire formats.
#include "wire.h"

#include <algorithm>
#include <array>

#include "frames/blockfields.h"
#include "frames/bookingfields.h"

namespace brixola::kasse {

namespace {

char ToChar(uint8_t b) {
  return static_cast<char>(b);
}
uint8_t ToByte(char c) {
  return static_cast<uint8_t>(c);
}

using frames::ByteAt;

void Put(std::string& data, std::size_t pos, uint8_t value) {
  data[pos - 1] = ToChar(value);
}

uint32_t Unsigned(int value) {
  return static_cast<uint32_t>(value < 0 ? 0 : value);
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
    uint8_t b = ToByte(c);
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

Text DescribeBookingLine(std::string_view line) {
  // The register does not know the table mode: characters 4 to 8 are shown as one field.
  if (!frames::ParseBookingLine(line, 0)) return Text("text ", "Text ") + Quoted(line);
  auto f = [line](frames::CharField field) { return std::string(frames::FieldText(line, field)); };
  const std::string service = f(frames::kLineService), table = f(frames::kLineTable);
  const std::string plu = f(frames::kLinePlu), quantity = f(frames::kLineQuantity);
  const std::string whole = " (" + std::string(line) + ")";
  return Text(
      "service " + service + ", table " + table + ", PLU " + plu + ", quantity " + quantity + whole,
      "Service " + service + ", Tisch " + table + ", PLU " + plu + ", Menge " + quantity + whole);
}

bool IsBookingLine(std::string_view text) {
  return frames::ParseBookingLine(text, 0).has_value();
}

std::string RequestBlock(uint8_t job) {
  std::string data(kRequestLength, '\0');
  Put(data, frames::kJobCodePos, job);
  Put(data, frames::kRequestTagPos, kRequestTag);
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
  frames::PutBcd(data, frames::kPostingWaiter, Unsigned(waiter));
  frames::PutBcd(data, frames::kPostingQuantity, Unsigned(quantity));
  frames::PutBcd(data, frames::kPostingPlu, Unsigned(plu));
  return data;
}

std::string TableRequest(int waiter, int table, bool occupy) {
  std::string data = RequestBlock(5);
  frames::PutBcd(data, frames::kTableWaiter, Unsigned(waiter));
  frames::PutBcd(data, frames::kTableNumber, Unsigned(table));
  Put(data, frames::kTableOccupyPos, occupy ? 1 : 0);
  return data;
}

BlockReader::Step BlockReader::Feed(uint8_t b) {
  raw_.push_back(ToChar(b));
  auto broken = [this](std::string why) {
    error_ = std::move(why);
    return Step::Broken;
  };
  using Verdict = frames::BlockFrame::Verdict;
  const frames::BlockFrame f = frames::DecodeBlock(raw_);
  switch (f.verdict) {
    case Verdict::NotABlock:
      return broken((raw_.size() == 1 ? "expected DLE, got " : "expected STX after DLE, got ") +
                    DescribeBytes(std::string(1, ToChar(b))));
    case Verdict::NoCheckByte:
      return broken("block without check byte");
    case Verdict::TooLong:
      return broken("block longer than 200 bytes");
    case Verdict::Good:
    case Verdict::BadCheck:
      stored_ = f.data + ToChar(f.gotCheck);
      break;
    case Verdict::Unfinished:
      stored_ = f.data;
      break;
  }
  if (f.strayDle) {
    return broken("DLE followed by " + DescribeBytes(std::string(1, ToChar(b))) +
                  " inside a block");
  }
  return f.verdict == Verdict::Unfinished ? Step::More : Step::Done;
}

uint8_t ReplyMirror::ExpectedCheck(std::string_view data, uint8_t job) const {
  std::string tx = tx_;
  tx.replace(0, std::min(data.size(), tx.size()), data.substr(0, tx.size()));
  return frames::WindowCheck(tx, job == 2 ? frames::kBookingReplyCheck : frames::kShortReplyCheck);
}

void ReplyMirror::Take(std::string_view data) {
  tx_.replace(0, std::min(data.size(), tx_.size()), data.substr(0, tx_.size()));
}

std::optional<Text> CheckReplyLayout(std::string_view data, uint8_t job, uint8_t seq,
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
      return Text("no reply expected for job ", "keine Antwort erwartet für Job ") +
             std::to_string(job);
  }
  if (data.size() != l.length) {
    const std::string size = std::to_string(data.size()), want = std::to_string(l.length);
    return Text("reply of " + size + " bytes, expected " + want + " for job ",
                "Antwort mit " + size + " Bytes, erwartet " + want + " für Job ") +
           std::to_string(job);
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
    if (ByteAt(data, pos) != want) {
      const std::string at = std::to_string(pos) + " is " + Hex2(ByteAt(data, pos));
      return Text("reply position " + at + ", expected ", "Antwortposition " + std::to_string(pos) +
                                                              " ist " + Hex2(ByteAt(data, pos)) +
                                                              ", erwartet ") +
             Hex2(want);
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
      want19 = frames::ToBcd(Unsigned(postingWaiter));
      check19 = postingWaiter >= 0;
      break;
    default:
      check19 = false;
      break;
  }
  if (check19 && ByteAt(data, 19) != want19) {
    return Text("reply position 19 is ", "Antwortposition 19 ist ") + Hex2(ByteAt(data, 19)) +
           Text(", expected ", ", erwartet ") + Hex2(want19);
  }
  return std::nullopt;
}

BlockBooking DecodeBookingReply(std::string_view data) {
  auto get = [data](frames::BcdField field) {
    return static_cast<int>(frames::GetBcd(data, field));
  };
  return {get(frames::kBookingTable), get(frames::kBookingWaiter), get(frames::kBookingQuantity),
          get(frames::kBookingPlu)};
}

std::string DescribeBytes(std::string_view bytes) {
  std::string out;
  auto token = [&out](const std::string& t) {
    if (!out.empty()) out.push_back(' ');
    out += t;
  };
  std::size_t i = 0;
  while (i < bytes.size()) {
    uint8_t b = ToByte(bytes[i]);
    if (const char* name = ControlName(b)) {
      token(name);
      ++i;
    } else if (Printable(b)) {
      std::size_t j = i;
      while (j < bytes.size() && Printable(ToByte(bytes[j]))) ++j;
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
  bool ok = lrc == frames::TelegramLrc(text);
  return "STX " + Quoted(text) + " ETX LRC " + Hex2(lrc) + (ok ? " ok" : " falsch");
}

Text DescribeBlock(std::string_view data, uint8_t check) {
  std::string out = "DLE STX";
  for (char c : data) {
    out += ' ';
    out += Hex2(ToByte(c));
  }
  const std::string end = " " + Hex2(check) + " DLE ETX";
  return Text(out + " check" + end, out + " Prüfbyte" + end);
}

}  // namespace brixola::kasse

// The register's side of the wire formats: line telegrams (STX text ETX LRC), request blocks
// (DLE STX, DLE-doubled data and check byte, DLE ETX), the simulator's reply blocks, and the
// readable rendering of wire bytes that the emulator prints for every exchange. The frames
// themselves are built and taken apart by the frame functions (frames/telegram.h,
// frames/block.h); this adds the register's requests and its view of the replies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frames/block.h"
#include "frames/controlbytes.h"
#include "frames/telegram.h"
#include "text.h"

namespace brixola::kasse {

using frames::ACK;
using frames::DLE;
using frames::ENQ;
using frames::EOT;
using frames::ETX;
using frames::NAK;
using frames::STX;

// ---- line protocol ---------------------------------------------------------------------------

// The LRC of a telegram text, all 8 bits.
inline uint8_t LineLrc(std::string_view text) {
  return frames::TelegramLrc(text);
}

// STX, the text unchanged, ETX, LRC.
using frames::EncodeTelegram;

// A booking line (26 characters at fixed positions, frames/bookingfields.h) in readable form;
// a text that is not a booking line is shown quoted.
Text DescribeBookingLine(std::string_view line);
// Whether a telegram text is a booking line.
bool IsBookingLine(std::string_view text);

// ---- block protocol --------------------------------------------------------------------------

// The check byte of a request block: XOR of all data bytes, starting from 0.
using frames::BlockCheck;

// A request block's frame: DLE STX, the data with every DLE doubled, the check byte (doubled
// if it is DLE), DLE ETX.
inline std::string EncodeBlock(std::string_view data) {
  return frames::EncodeRequestBlock(data);
}

// Length of the request blocks the emulator sends; position 7 holds the job code, position 8
// a fixed byte that every reply copies back.
inline constexpr std::size_t kRequestLength = 20;
inline constexpr uint8_t kRequestTag = 0x07;

// A request block with the job code at position 7, kRequestTag at position 8, the rest 0.
std::string RequestBlock(uint8_t job);
// Job 2: hand over the oldest queued booking.
std::string FetchRequest();
// Job 3: short request.
std::string ShortRequest();
// Job 4: posting. Waiter at 14 (BCD), quantity at 16..17 and PLU at 18..20 (BCD, low pair
// first). waiter 0..99, quantity 0..9999, plu 0..999999.
std::string PostingRequest(int waiter, int plu, int quantity);
// Job 5: table. Waiter at 16 (BCD), table at 17..18 (BCD, low pair first), 20: 1 occupies,
// 0 frees. waiter 0..99, table 0..9999.
std::string TableRequest(int waiter, int table, bool occupy);

// Reads a DLE-framed block from its first byte (DLE) on, one byte at a time, as
// frames::DecodeBlock takes it; a single DLE before a byte other than DLE or ETX breaks it.
class BlockReader {
 public:
  enum class Step { More, Done, Broken };
  Step Feed(uint8_t b);
  // The data bytes and the check byte, unstuffed (valid after Done).
  const std::string& Stored() const { return stored_; }
  // What went wrong (valid after Broken).
  const std::string& Error() const { return error_; }
  // Every byte fed, as received.
  const std::string& Raw() const { return raw_; }

  static constexpr std::size_t kMaxStored = frames::kMaxBlockStored;

 private:
  std::string stored_, raw_, error_;
};

// The simulator's reply blocks. The check byte covers fixed positions of the simulator's
// transmit buffer, positions beyond the reply included, which keep what earlier replies wrote
// there; the mirror keeps the same buffer from the replies seen so far (all zero at first, as
// in a simulator that has just started).
class ReplyMirror {
 public:
  // The check the simulator must have sent for a reply of `data` (positions 1..n): positions
  // 18..29 for the booking reply (job 2), 17..21 for every other reply.
  uint8_t ExpectedCheck(std::string_view data, uint8_t job) const;
  // Takes positions 1..n of a reply into the mirror.
  void Take(std::string_view data);

 private:
  std::string tx_ = std::string(200, '\0');
};

// Checks a reply's fixed layout for the job of its request; nullopt when it fits, otherwise
// what does not fit. `seq` is the reply sequence number expected at position 12.
std::optional<Text> CheckReplyLayout(std::string_view data, uint8_t job, uint8_t seq,
                                     int postingWaiter = -1);

// Decoded contents of a booking reply (positions 19..28).
struct BlockBooking {
  int table, waiter, quantity, plu;
};
BlockBooking DecodeBookingReply(std::string_view data);

// ---- rendering -------------------------------------------------------------------------------

// Wire bytes in readable form: control bytes by name, single printable characters as '0',
// printable runs as "text", any other byte as two hex digits; tokens separated by blanks.
std::string DescribeBytes(std::string_view bytes);

// A line telegram: STX "text" ETX LRC xx ok|falsch (the LRC compared on all 8 bits).
std::string DescribeTelegram(std::string_view text, uint8_t lrc);

// A block: DLE STX, the data in hex, check xx (German: Prüfbyte xx), DLE ETX.
Text DescribeBlock(std::string_view data, uint8_t check);

// Two upper-case hex digits.
std::string Hex2(uint8_t b);

}  // namespace brixola::kasse

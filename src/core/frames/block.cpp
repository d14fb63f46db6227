// The block frame of the block protocol.
#include "frames/block.h"

#include <algorithm>

namespace brixola::frames {

// EncodeRequestBlock appends this value and DecodeBlock computes it again over the unstuffed data,
// so doubled DLEs count once on both sides. Empty data gives 0.
uint8_t BlockCheck(std::string_view data) {
  uint8_t check = 0;
  for (char c : data) check ^= static_cast<uint8_t>(c);
  return check;
}

uint8_t WindowCheck(std::string_view buffer, CheckWindow window) {
  uint8_t check = 0;
  // Stopping at the buffer's end equals reading zeros there, since XOR with 0 changes nothing:
  // window 17..21 on a 19-byte buffer takes positions 17 to 19. `window.first` must be at least 1,
  // because position 1 is index 0.
  for (std::size_t pos = window.first; pos <= window.last && pos <= buffer.size(); ++pos)
    check ^= static_cast<uint8_t>(buffer[pos - 1]);
  return check;
}

std::string EncodeBlock(std::string_view data, uint8_t check) {
  std::string frame{static_cast<char>(DLE), static_cast<char>(STX)};
  // Worst case: every data byte doubled, plus DLE STX, a doubled check and DLE ETX.
  frame.reserve(data.size() * 2 + 6);
  auto append = [&frame](uint8_t b) {
    if (b == DLE) frame.push_back(static_cast<char>(DLE));  // a DLE in the data is doubled
    frame.push_back(static_cast<char>(b));
  };
  for (char c : data) append(static_cast<uint8_t>(c));
  // The check goes through the same doubling as the data. A single DLE here would pair with the
  // closing DLE, and the reader would store the ETX instead of ending.
  append(check);
  frame.push_back(static_cast<char>(DLE));
  frame.push_back(static_cast<char>(ETX));
  return frame;
}

std::string EncodeReplyBlock(std::string_view buffer, std::size_t length, CheckWindow window) {
  return EncodeBlock(buffer.substr(0, std::min(length, buffer.size())),
                     WindowCheck(buffer, window));
}

BlockFrame DecodeBlock(std::string_view bytes) {
  BlockFrame f;
  // A lone DLE passes this test and comes out as Unfinished with length 1, because its STX may
  // still follow.
  if (bytes.empty() || static_cast<uint8_t>(bytes[0]) != DLE ||
      (bytes.size() >= 2 && static_cast<uint8_t>(bytes[1]) != STX)) {
    f.verdict = BlockFrame::Verdict::NotABlock;
    f.length = std::min<std::size_t>(bytes.size(), 1);
    return f;
  }
  std::string stored;
  bool dlePending = false;
  std::size_t i = 2;
  while (i < bytes.size()) {
    const auto b = static_cast<uint8_t>(bytes[i++]);
    // Only an unpaired DLE makes ETX the end: in DLE DLE ETX the pair has already cleared
    // `dlePending`, so the ETX is stored as data.
    if (dlePending && b == ETX) {
      f.length = i;
      if (stored.empty()) {
        f.verdict = BlockFrame::Verdict::NoCheckByte;
        return f;
      }
      // Which byte is the check is known only now, so it was stored along with the data and has to
      // come off before the XOR is computed.
      f.gotCheck = static_cast<uint8_t>(stored.back());
      stored.pop_back();
      f.expectedCheck = BlockCheck(stored);
      f.data = std::move(stored);
      f.verdict =
          f.gotCheck == f.expectedCheck ? BlockFrame::Verdict::Good : BlockFrame::Verdict::BadCheck;
      return f;
    }
    if (!dlePending && b == DLE) {
      dlePending = true;
      continue;
    }
    if (dlePending && b != DLE) f.strayDle = true;
    dlePending = false;
    // Reached by the 201st byte to store, which is counted in `length` but not kept. A block of
    // exactly 200 can still end, as its DLE ETX never gets here.
    if (stored.size() >= kMaxBlockStored) {
      f.verdict = BlockFrame::Verdict::TooLong;
      f.length = i;
      f.data = std::move(stored);
      return f;
    }
    stored.push_back(static_cast<char>(b));
  }
  f.verdict = BlockFrame::Verdict::Unfinished;
  f.length = bytes.size();
  f.data = std::move(stored);
  return f;
}

}  // namespace brixola::frames

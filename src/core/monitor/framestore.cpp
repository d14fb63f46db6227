#include "monitor/framestore.h"

namespace brixola::monitor {

FrameStore::FrameStore(std::size_t capacity, std::size_t maxBytes)
    : capacity_(capacity < 2 ? 2 : capacity), maxBytes_(maxBytes) {}

void FrameStore::PushRow(uint64_t seq, bool poll) {
  rows_.push_back(Row{seq, 1, 0, poll});
}

void FrameStore::Append(const Frame& frame) {
  const uint64_t seq = EndSeq();
  frames_.push_back(frame);
  bytes_ += Cost(frame);

  Row* last = rows_.empty() ? nullptr : &rows_.back();
  if (last != nullptr && last->poll && last->frames % 2 == 1) {
    if (IsPollAck(frame)) {  // the ENQ waiting at the end of the run is answered
      ++last->frames;
      ++last->polls;
      return;
    }
    // That ENQ was not answered with ACK: it leaves the run as a row of its own.
    --last->frames;
    if (last->frames == 0) rows_.pop_back();
    PushRow(seq - 1, false);
    last = &rows_.back();
  }
  if (IsPollEnq(frame)) {
    if (last != nullptr && last->poll && last->polls > 0)
      ++last->frames;  // one more poll of the run, waiting for its ACK
    else
      PushRow(seq, true);
  } else {
    PushRow(seq, false);
  }
  while (frames_.size() > capacity_ || (bytes_ > maxBytes_ && frames_.size() > 2)) DropFront();
}

void FrameStore::DropFront() {
  Row& row = rows_.front();
  // A poll row loses a whole poll, so that it still starts with an ENQ.
  const uint32_t n = row.poll && row.frames >= 2 ? 2 : 1;
  for (uint32_t i = 0; i < n; ++i) {
    bytes_ -= Cost(frames_.front());
    frames_.pop_front();
  }
  firstSeq_ += n;
  row.firstSeq += n;
  row.frames -= n;
  if (row.poll && n == 2) --row.polls;
  if (row.frames == 0) {
    rows_.pop_front();
    ++firstRowId_;
  }
}

void FrameStore::Clear() {
  firstSeq_ = EndSeq();
  frames_.clear();
  bytes_ = 0;
  firstRowId_ = EndRowId();
  rows_.clear();
}

}  // namespace brixola::monitor

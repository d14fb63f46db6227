// The monitor's memory: the last frames in a bounded ring, and rows for display in which
// repeated unchanged polls (the register's ENQ answered with ACK) fold into one row with a
// count. The frames themselves stay unfolded, so a save holds every one of them. The ring is
// bounded by frames and by bytes, whichever is reached first: long telegrams of a flood
// cannot take more memory than short polls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "monitor/frame.h"

namespace brixola::monitor {

class FrameStore {
 public:
  static constexpr std::size_t kDefaultCapacity = 100'000;
  // What the frames and rows held may take, counted as their sizes plus their texts and bytes.
  static constexpr std::size_t kDefaultMaxBytes = 20'000'000;

  // One display row: a single frame, or a run of polls (ENQ, ACK, ENQ, ACK, ...). A poll
  // row whose last ENQ is still unanswered holds an odd number of frames.
  struct Row {
    uint64_t firstSeq = 0;  // sequence number of its first frame
    uint32_t frames = 0;
    uint32_t polls = 0;  // answered polls in a poll row; 0 in any other row
    bool poll = false;
  };

  explicit FrameStore(std::size_t capacity = kDefaultCapacity,
                      std::size_t maxBytes = kDefaultMaxBytes);

  void Append(const Frame& frame);
  void Clear();

  // Frames by sequence number, FirstSeq() <= seq < EndSeq(); numbers never repeat.
  std::size_t Capacity() const { return capacity_; }
  std::size_t FrameCount() const { return frames_.size(); }
  // The memory the frames held take, as counted against the byte bound.
  std::size_t Bytes() const { return bytes_; }
  uint64_t FirstSeq() const { return firstSeq_; }
  uint64_t EndSeq() const { return firstSeq_ + frames_.size(); }
  const Frame& FrameAt(uint64_t seq) const { return frames_[seq - firstSeq_]; }

  // Rows by id, FirstRowId() <= id < EndRowId(); ids never repeat. Only the last row
  // changes after it was appended (a poll run grows).
  uint64_t FirstRowId() const { return firstRowId_; }
  uint64_t EndRowId() const { return firstRowId_ + rows_.size(); }
  const Row& RowAt(uint64_t id) const { return rows_[id - firstRowId_]; }
  const Frame& RowFrame(const Row& row) const { return FrameAt(row.firstSeq); }
  const Frame& RowLastFrame(const Row& row) const { return FrameAt(row.firstSeq + row.frames - 1); }

 private:
  static bool IsPollEnq(const Frame& f) { return f.dir == Dir::Rx && f.kind == FrameKind::Enq; }
  static bool IsPollAck(const Frame& f) { return f.dir == Dir::Tx && f.kind == FrameKind::Ack; }
  void PushRow(uint64_t seq, bool poll);
  void DropFront();
  static std::size_t Cost(const Frame& f) {
    return sizeof(Frame) + sizeof(Row) + f.bytes.size() + f.text.size() + f.fault.size();
  }

  std::size_t capacity_;
  std::size_t maxBytes_;
  std::size_t bytes_ = 0;
  std::deque<Frame> frames_;
  uint64_t firstSeq_ = 0;
  std::deque<Row> rows_;
  uint64_t firstRowId_ = 0;
};

}  // namespace brixola::monitor

// The frame begun and the unframed bytes of the register's side.
#include "seriallink/framerecorder.h"

#include <utility>

namespace brixola {

void FrameRecorder::Begin(uint8_t b) {
  // The old bytes must move to the unframed run before the assignment below overwrites them.
  if (begun_) GiveUp();
  frame_.bytes.assign(1, static_cast<char>(b));
  frame_.first = frame_.last = Now();
  begun_ = true;
  staleReported_ = false;
}

void FrameRecorder::Add(uint8_t b) {
  if (!begun_) {
    Begin(b);
    return;
  }
  frame_.bytes.push_back(static_cast<char>(b));
}

WireFrame FrameRecorder::Close(uint8_t b) {
  const uint64_t now = Now();
  // With no frame begun, `first` and `last` both become this byte's time.
  if (!begun_) {
    frame_.bytes.clear();
    frame_.first = now;
  }
  frame_.bytes.push_back(static_cast<char>(b));
  frame_.last = now;
  begun_ = false;
  ReportUnframed();
  return std::exchange(frame_, {});
}

WireFrame FrameRecorder::CloseHere() {
  frame_.last = Now();
  begun_ = false;
  ReportUnframed();
  return std::exchange(frame_, {});
}

void FrameRecorder::GiveUp() {
  if (!begun_) return;
  begun_ = false;
  // A run already open keeps its older start time; an empty one takes the frame's, not the time of
  // giving up.
  if (unframed_.bytes.empty()) unframed_.first = frame_.first;
  unframed_.bytes += frame_.bytes;
  unframed_.last = Now();
  frame_ = {};
}

void FrameRecorder::Unframed(uint8_t b) {
  const uint64_t now = Now();
  if (unframed_.bytes.empty()) unframed_.first = now;
  unframed_.bytes.push_back(static_cast<char>(b));
  unframed_.last = now;
}

WireFrame FrameRecorder::TakeUnframed() {
  return std::exchange(unframed_, {});
}

void FrameRecorder::ReportUnframed() {
  if (unframed_.bytes.empty()) return;
  Event e = MakeEvent(EventKind::InvalidBytes);
  // The exchange empties the run, so the next call returns early and no byte is reported twice.
  e.rx = std::exchange(unframed_, {});
  events_.Emit(std::move(e));
}

bool FrameRecorder::Stale(uint64_t now, uint64_t staleUs) {
  // Counted from the first byte, so later bytes don't extend the wait: begun at 1000 with
  // `staleUs` 500, 1499 is false and 1500 true. `now` must not precede `first`, or the unsigned
  // difference wraps to a huge value.
  if (!begun_ || staleReported_ || now - frame_.first < staleUs) return false;
  staleReported_ = true;
  return true;
}

void FrameRecorder::Reset() {
  frame_ = {};
  unframed_ = {};
  begun_ = false;
  staleReported_ = false;
}

}  // namespace brixola

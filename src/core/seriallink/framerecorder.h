// The register's bytes as the link of the register type takes them: the frame begun (its
// bytes and the time of its first byte) and the bytes no frame takes. The link that closes a
// frame puts it on the event that closes it; the bytes no frame took before it are reported
// just before that event (InvalidBytes with only `rx`), the rest at the end of the tick. So
// every byte read is in exactly one frame or one run of unframed bytes, in the order read.
#pragma once

#include <cstdint>
#include <string>

#include "events/eventbus.h"

namespace brixola {

class FrameRecorder {
 public:
  explicit FrameRecorder(EventBus& events) : events_(events) {}
  FrameRecorder(const FrameRecorder&) = delete;
  FrameRecorder& operator=(const FrameRecorder&) = delete;

  // A frame starts with `b`; a frame begun before and never closed joins the unframed bytes.
  void Begin(uint8_t b);
  // The next byte of the frame begun (a byte with none begun starts one).
  void Add(uint8_t b);
  bool Begun() const { return begun_; }
  // `b` closes the frame begun, or is a frame of one byte when none is begun: the frame for
  // the event that closes it. Unframed bytes read before are reported first.
  WireFrame Close(uint8_t b);
  // Closes the frame begun as it stands, without a further byte (a text that overflowed).
  WireFrame CloseHere();
  // The link gave up the frame begun (a time-out, another register type): its bytes are
  // unframed.
  void GiveUp();
  // A byte no frame takes.
  void Unframed(uint8_t b);
  // The unframed bytes not yet reported, taken (for the tick's report).
  WireFrame TakeUnframed();
  // Reports the unframed bytes read so far now (before the waiting input is thrown away).
  void ReportUnframed();
  // The frame begun, once it has waited `staleUs` since its first byte; each frame once.
  bool Stale(uint64_t now, uint64_t staleUs);
  const WireFrame& Pending() const { return frame_; }
  // The port was opened: nothing begun, nothing unframed.
  void Reset();

 private:
  uint64_t Now() const { return events_.Now(); }

  EventBus& events_;
  WireFrame frame_;
  bool begun_ = false;
  bool staleReported_ = false;
  WireFrame unframed_;
};

}  // namespace brixola

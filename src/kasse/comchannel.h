// The emulator's channel on a Windows COM port: opened raw with the line parameters and no
// flow control; a read waits the given milliseconds for its first byte, a write until its
// bytes are handed to the driver (3 s at most).
#pragma once

#include <memory>
#include <string>

#include "channel.h"
#include "fdchannel.h"  // LineParams, OpenError

namespace brixola::kasse {

class ComChannel : public Channel {
 public:
  // Opens `name` ("COM5", "\\.\COM12" or another Win32 device name) with `params`. Throws
  // OpenError with an English reason.
  static std::unique_ptr<ComChannel> Open(const std::string& name, const LineParams& params);
  // The name CreateFile takes: COMn gets the device prefix \\.\ (needed from COM10 on).
  static std::string DeviceName(const std::string& name);

  ~ComChannel() override;
  ComChannel(const ComChannel&) = delete;
  ComChannel& operator=(const ComChannel&) = delete;

  void Write(std::string_view bytes) override;
  std::optional<uint8_t> Read(int timeoutMs) override;
  uint64_t NowMs() override;

 private:
  struct Device;
  explicit ComChannel(std::unique_ptr<Device> device);
  bool Fill(int timeoutMs);  // true when bytes were added to buf_

  std::unique_ptr<Device> d_;
  std::string buf_;
  std::size_t pos_ = 0;
};

}  // namespace brixola::kasse

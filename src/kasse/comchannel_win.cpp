// The emulator's channel on a Windows COM port through the Win32 API. One read is kept
// outstanding: a read that did not complete within its wait stays posted, so that no byte is
// lost between two reads, and the next Read waits on the same request.
#include "comchannel.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace brixola::kasse {

namespace {

constexpr DWORD kReadChunk = 512;
constexpr DWORD kWriteWaitMs = 3000;

// The system's text for a Win32 error in English where the system has it, with its number.
std::string SystemText(DWORD code) {
  char* text = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = FormatMessageA(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           reinterpret_cast<char*>(&text), 0, nullptr);
  if (n == 0) {
    n = FormatMessageA(flags, nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  }
  std::string result = n > 0 ? std::string(text, n) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!result.empty() && (std::isspace(static_cast<unsigned char>(result.back())) != 0 ||
                             result.back() == '.')) {
    result.pop_back();
  }
  if (result.empty()) return "Windows error " + std::to_string(code);
  return result + " (Windows error " + std::to_string(code) + ")";
}

std::string LastError(const std::string& what) {
  return what + ": " + SystemText(GetLastError());
}

bool StandardBaud(int baud) {
  switch (baud) {
    case 1200:
    case 2400:
    case 4800:
    case 9600:
    case 19200:
    case 38400:
    case 57600:
    case 115200:
      return true;
    default:
      return false;
  }
}

}  // namespace

struct ComChannel::Device {
  HANDLE handle = INVALID_HANDLE_VALUE;
  OVERLAPPED readOv{};
  OVERLAPPED writeOv{};
  char readBuf[kReadChunk]{};
  bool reading = false;  // a read is posted and not yet collected

  Device() {
    readOv.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    writeOv.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~Device() {
    if (handle != INVALID_HANDLE_VALUE) {
      // What is outstanding is cancelled and waited for: no buffer is written after it goes.
      CancelIo(handle);
      DWORD n = 0;
      if (reading) GetOverlappedResult(handle, &readOv, &n, TRUE);
      CloseHandle(handle);
    }
    if (readOv.hEvent != nullptr) CloseHandle(readOv.hEvent);
    if (writeOv.hEvent != nullptr) CloseHandle(writeOv.hEvent);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
};

std::string ComChannel::DeviceName(const std::string& name) {
  const bool com = name.size() > 3 && (name[0] == 'C' || name[0] == 'c') &&
                   (name[1] == 'O' || name[1] == 'o') && (name[2] == 'M' || name[2] == 'm') &&
                   std::all_of(name.begin() + 3, name.end(),
                               [](char c) { return c >= '0' && c <= '9'; });
  return com ? "\\\\.\\" + name : name;
}

ComChannel::ComChannel(std::unique_ptr<Device> device) : d_(std::move(device)) {}

ComChannel::~ComChannel() = default;

std::unique_ptr<ComChannel> ComChannel::Open(const std::string& name, const LineParams& params) {
  if (!StandardBaud(params.baud)) {
    throw OpenError("unsupported baud rate " + std::to_string(params.baud));
  }
  auto d = std::make_unique<Device>();
  if (d->readOv.hEvent == nullptr || d->writeOv.hEvent == nullptr) {
    throw OpenError(LastError("cannot open " + name));
  }
  const std::string device = DeviceName(name);
  d->handle = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr);
  if (d->handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      throw OpenError("cannot open " + name + ": there is no such port");
    }
    // Windows lets one program at a time have a COM port.
    if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) {
      throw OpenError("cannot open " + name + ": the port is in use by another program");
    }
    throw OpenError("cannot open " + name + ": " + SystemText(code));
  }
  if (GetFileType(d->handle) != FILE_TYPE_CHAR) {
    throw OpenError(name + ": not a serial port");
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(d->handle, &dcb)) throw OpenError(LastError(name + ": not a serial port"));
  dcb.BaudRate = static_cast<DWORD>(params.baud);
  dcb.ByteSize = static_cast<BYTE>(params.bits);
  dcb.Parity = params.parity == Parity::Odd    ? ODDPARITY
               : params.parity == Parity::Even ? EVENPARITY
                                               : NOPARITY;
  dcb.fParity = params.parity != Parity::None;
  dcb.StopBits = params.stop == 2 ? TWOSTOPBITS : ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;  // a NUL byte is data
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(d->handle, &dcb)) throw OpenError(LastError(name + ": cannot set line parameters"));
  // A read completes as soon as one byte is there, with what is there; the wait for it is
  // the channel's own (WaitForSingleObject). Writes have no time limit of the driver's.
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = MAXDWORD;
  t.ReadTotalTimeoutMultiplier = MAXDWORD;
  t.ReadTotalTimeoutConstant = MAXDWORD - 1;
  if (!SetCommTimeouts(d->handle, &t)) throw OpenError(LastError(name + ": cannot set timeouts"));
  return std::unique_ptr<ComChannel>(new ComChannel(std::move(d)));
}

uint64_t ComChannel::NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void ComChannel::Write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto take = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 16));
    ResetEvent(d_->writeOv.hEvent);
    DWORD n = 0;
    if (!WriteFile(d_->handle, bytes.data() + done, take, nullptr, &d_->writeOv)) {
      if (GetLastError() != ERROR_IO_PENDING) {
        throw ProtocolError(LastError("write to the device failed"));
      }
      if (WaitForSingleObject(d_->writeOv.hEvent, kWriteWaitMs) != WAIT_OBJECT_0) {
        CancelIoEx(d_->handle, &d_->writeOv);
        GetOverlappedResult(d_->handle, &d_->writeOv, &n, TRUE);
        throw ProtocolError(
            Text("the device takes no more bytes", "das Gerät nimmt keine Bytes mehr an"));
      }
    }
    if (!GetOverlappedResult(d_->handle, &d_->writeOv, &n, TRUE)) {
      throw ProtocolError(LastError("write to the device failed"));
    }
    if (n == 0) {
      throw ProtocolError(
          Text("the device takes no more bytes", "das Gerät nimmt keine Bytes mehr an"));
    }
    done += n;
  }
}

bool ComChannel::Fill(int timeoutMs) {
  const uint64_t deadline = NowMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
  for (;;) {
    if (!d_->reading) {
      ResetEvent(d_->readOv.hEvent);
      if (!ReadFile(d_->handle, d_->readBuf, kReadChunk, nullptr, &d_->readOv) &&
          GetLastError() != ERROR_IO_PENDING) {
        throw ProtocolError(LastError("read from the device failed"));
      }
      d_->reading = true;
    }
    const uint64_t now = NowMs();
    const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    const DWORD w = WaitForSingleObject(d_->readOv.hEvent, left);
    if (w == WAIT_TIMEOUT) return false;
    if (w != WAIT_OBJECT_0) throw ProtocolError(LastError("waiting for the device failed"));
    d_->reading = false;
    DWORD n = 0;
    if (!GetOverlappedResult(d_->handle, &d_->readOv, &n, FALSE)) {
      throw ProtocolError(LastError("read from the device failed"));
    }
    if (n > 0) {
      buf_.assign(d_->readBuf, n);
      pos_ = 0;
      return true;
    }
    // A read that ends empty (the driver's time limit) is posted again while time is left.
    if (left == 0) return false;
  }
}

std::optional<uint8_t> ComChannel::Read(int timeoutMs) {
  if (pos_ >= buf_.size() && !Fill(timeoutMs)) return std::nullopt;
  return static_cast<uint8_t>(buf_[pos_++]);
}

}  // namespace brixola::kasse

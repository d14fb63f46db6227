// The emulator's channel on a Windows COM port through the Win32 API: plain blocking reads
// and writes, their waits bounded by the port's time limits (COMMTIMEOUTS), set again when a
// read's wait differs from the last one.
#include "comchannel.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace brixola::kasse {

namespace {

constexpr DWORD kReadChunk = 512;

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
  while (!result.empty() &&
         (std::isspace(static_cast<unsigned char>(result.back())) != 0 || result.back() == '.')) {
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
  char readBuf[kReadChunk]{};
  int readWaitMs = -1;  // the read time limit set last

  Device() = default;
  ~Device() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // A read waits at most `ms` for the bytes it asks for (0: takes what is there). A write has
  // no time limit: it returns when the driver has taken its bytes.
  bool SetReadWait(int ms) {
    if (ms == readWaitMs) return true;
    COMMTIMEOUTS t{};
    if (ms > 0) {
      t.ReadTotalTimeoutConstant = static_cast<DWORD>(ms);
    } else {
      t.ReadIntervalTimeout = MAXDWORD;
    }
    if (!SetCommTimeouts(handle, &t)) return false;
    readWaitMs = ms;
    return true;
  }
};

std::string ComChannel::DeviceName(const std::string& name) {
  const bool com =
      name.size() > 3 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
      (name[2] == 'M' || name[2] == 'm') &&
      std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
  return com ? "\\\\.\\" + name : name;
}

ComChannel::ComChannel(std::unique_ptr<Device> device) : d_(std::move(device)) {}

ComChannel::~ComChannel() = default;

std::unique_ptr<ComChannel> ComChannel::Open(const std::string& name, const LineParams& params) {
  if (!StandardBaud(params.baud)) {
    throw OpenError("unsupported baud rate " + std::to_string(params.baud));
  }
  auto d = std::make_unique<Device>();
  const std::string device = DeviceName(name);
  d->handle = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          0, nullptr);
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
  if (!SetCommState(d->handle, &dcb))
    throw OpenError(LastError(name + ": cannot set line parameters"));
  if (!d->SetReadWait(0)) throw OpenError(LastError(name + ": cannot set timeouts"));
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
    DWORD n = 0;
    if (!WriteFile(d_->handle, bytes.data() + done, take, &n, nullptr)) {
      throw ProtocolError(LastError("write to the device failed"));
    }
    if (n == 0) {
      throw ProtocolError(
          Text("the device takes no more bytes", "das Gerät nimmt keine Bytes mehr an"));
    }
    done += n;
  }
}

// What is waiting is read whole (the driver's queue says how much); else one byte is awaited
// within the time left. Asking for no more than is there or for one byte keeps a read from
// waiting for more than has come, whatever the driver makes of the time limits.
bool ComChannel::Fill(int timeoutMs) {
  const uint64_t deadline = NowMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
  for (;;) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(d_->handle, &errors, &status)) {
      throw ProtocolError(LastError("read from the device failed"));
    }
    const uint64_t now = NowMs();
    const int left = now >= deadline ? 0 : static_cast<int>(deadline - now);
    const DWORD want = status.cbInQue > 0 ? std::min<DWORD>(status.cbInQue, kReadChunk) : 1;
    if (!d_->SetReadWait(status.cbInQue > 0 ? 0 : left)) {
      throw ProtocolError(LastError("setting the read time failed"));
    }
    DWORD n = 0;
    if (!ReadFile(d_->handle, d_->readBuf, want, &n, nullptr)) {
      throw ProtocolError(LastError("read from the device failed"));
    }
    if (n > 0) {
      buf_.assign(d_->readBuf, n);
      pos_ = 0;
      return true;
    }
    if (left == 0 || NowMs() >= deadline) return false;
  }
}

std::optional<uint8_t> ComChannel::Read(int timeoutMs) {
  if (pos_ >= buf_.size() && !Fill(timeoutMs)) return std::nullopt;
  return static_cast<uint8_t>(buf_[pos_++]);
}

}  // namespace brixola::kasse

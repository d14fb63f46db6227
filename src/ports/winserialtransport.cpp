// A serial device on Windows through the Win32 API.
#include "ports/winserialtransport.h"

#include <windows.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <QWinEventNotifier>
#include <algorithm>

#include "ports/devicestate.h"

namespace brixola {

namespace {

constexpr DWORD kReadChunk = 4096;
constexpr int kReadPollMs = 1;  // how often the driver is asked for received bytes

// The system's own text for a Win32 error, without its line break.
QString SystemText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  QString result = n > 0 ? QString::fromWCharArray(text, static_cast<qsizetype>(n)).trimmed()
                         : QStringLiteral("Fehler %1").arg(code);
  if (text != nullptr) LocalFree(text);
  return result;
}

}  // namespace

struct WinSerialTransport::Device {
  HANDLE handle = INVALID_HANDLE_VALUE;
  OVERLAPPED readOv{};
  OVERLAPPED writeOv{};
  char readBuf[kReadChunk]{};
  QByteArray writeBuf;
  bool writing = false;

  Device() {
    readOv.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    writeOv.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~Device() {
    Close();
    CloseHandle(readOv.hEvent);
    CloseHandle(writeOv.hEvent);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Cancels what is outstanding and waits for it, so that no buffer is written after it goes.
  void Close() {
    if (handle == INVALID_HANDLE_VALUE) return;
    CancelIo(handle);
    DWORD n = 0;
    if (writing) GetOverlappedResult(handle, &writeOv, &n, TRUE);
    writing = false;
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
};

WinSerialTransport::WinSerialTransport(const QString& device, QObject* parent)
    : Transport(parent), device_(device), d_(std::make_unique<Device>()) {}

WinSerialTransport::~WinSerialTransport() {
  Close();
}

QString WinSerialTransport::Win32DeviceName(const QString& device) {
  static const QRegularExpression comName(QStringLiteral("^COM[0-9]+$"),
                                          QRegularExpression::CaseInsensitiveOption);
  return comName.match(device).hasMatch() ? QStringLiteral("\\\\.\\") + device : device;
}

bool WinSerialTransport::IsOpen() const {
  return d_->handle != INVALID_HANDLE_VALUE;
}

bool WinSerialTransport::Open(const LineSettings& line) {
  errorText_.clear();
  if (!IsOpen()) {
    const std::wstring name = Win32DeviceName(device_).toStdWString();
    d_->handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
    if (d_->handle == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      // Windows opens a COM port for one program at a time: a refused open of a port that
      // exists means another program holds it.
      errorText_ = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION
                       ? InUseReason(device_)
                       : SystemText(code);
      return false;
    }
    lostReported_ = false;
    in_.clear();
    inPos_ = 0;
  }
  if (!ApplySettings(line)) {
    errorText_ = SystemText(GetLastError());
    Close();
    return false;
  }
  if (!writeNotifier_) {
    writeNotifier_ = std::make_unique<QWinEventNotifier>(d_->writeOv.hEvent);
    connect(writeNotifier_.get(), &QWinEventNotifier::activated, this,
            &WinSerialTransport::FinishWrite);
    readPoll_.setInterval(kReadPollMs);
    readPoll_.setTimerType(Qt::PreciseTimer);
    connect(&readPoll_, &QTimer::timeout, this, [this] {
      if (Pull()) emit inputArrived();
    });
  }
  writeNotifier_->setEnabled(true);
  readPoll_.start();
  return true;
}

bool WinSerialTransport::ApplySettings(const LineSettings& line) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(d_->handle, &dcb)) return false;
  dcb.BaudRate = static_cast<DWORD>(line.baud);
  dcb.ByteSize = static_cast<BYTE>(line.dataBits);
  switch (line.parity) {
    case LineSettings::Parity::None:
      dcb.Parity = NOPARITY;
      break;
    case LineSettings::Parity::Odd:
      dcb.Parity = ODDPARITY;
      break;
    case LineSettings::Parity::Even:
      dcb.Parity = EVENPARITY;
      break;
  }
  dcb.fParity = line.parity != LineSettings::Parity::None;
  dcb.StopBits = line.stopBits == LineSettings::StopBits::Two ? TWOSTOPBITS : ONESTOPBIT;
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
  if (!SetCommState(d_->handle, &dcb)) return false;
  // A read returns at once with what has been received. Reads ask only for the bytes the
  // driver says it holds: a read that waits for bytes to come is not kept by every driver
  // alike (Wine's never completes with the "first byte" timeouts, or waits out the total).
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = MAXDWORD;
  t.ReadTotalTimeoutMultiplier = 0;
  t.ReadTotalTimeoutConstant = 0;
  t.WriteTotalTimeoutMultiplier = 0;
  t.WriteTotalTimeoutConstant = 0;
  return SetCommTimeouts(d_->handle, &t) != 0;
}

void WinSerialTransport::Close() {
  readPoll_.stop();
  if (writeNotifier_) writeNotifier_->setEnabled(false);
  d_->Close();
  ResetEvent(d_->readOv.hEvent);
  ResetEvent(d_->writeOv.hEvent);
}

QString WinSerialTransport::Describe(const QString& lineSettings) const {
  return device_ + QLatin1Char(' ') + lineSettings;
}

void WinSerialTransport::Fail() {
  if (lostReported_) return;
  lostReported_ = true;
  emit lost();
}

// Takes what the driver holds, as far as the buffer has room; true when bytes came. A port
// whose driver no longer answers (an adapter pulled) is lost.
bool WinSerialTransport::Pull() {
  if (!IsOpen()) return false;
  DWORD errors = 0;
  COMSTAT stat{};
  if (!ClearCommError(d_->handle, &errors, &stat)) {
    Fail();
    return false;
  }
  const qint64 room = kReadBufferCap - (in_.size() - inPos_);
  const DWORD want = std::min<DWORD>({stat.cbInQue, kReadChunk, static_cast<DWORD>(room)});
  if (want == 0) return false;
  ResetEvent(d_->readOv.hEvent);
  DWORD n = 0;
  if (!ReadFile(d_->handle, d_->readBuf, want, nullptr, &d_->readOv) &&
      GetLastError() != ERROR_IO_PENDING) {
    Fail();
    return false;
  }
  const BOOL done = GetOverlappedResult(d_->handle, &d_->readOv, &n, TRUE);
  if (!done) {
    Fail();
    return false;
  }
  if (n == 0) return false;
  if (inPos_ > 0 && inPos_ == in_.size()) {
    in_.clear();
    inPos_ = 0;
  }
  in_.append(d_->readBuf, static_cast<qsizetype>(n));
  return true;
}

void WinSerialTransport::FinishWrite() {
  if (!IsOpen() || !d_->writing) return;
  DWORD n = 0;
  if (!GetOverlappedResult(d_->handle, &d_->writeOv, &n, FALSE)) {
    if (GetLastError() == ERROR_IO_INCOMPLETE) return;
    d_->writing = false;
    ResetEvent(d_->writeOv.hEvent);
    Fail();
    return;
  }
  d_->writing = false;
  ResetEvent(d_->writeOv.hEvent);
  emit writable();
}

qint64 WinSerialTransport::Available() {
  if (!IsOpen()) return 0;
  Pull();
  return in_.size() - inPos_;
}

qint64 WinSerialTransport::Read(char* data, qint64 max) {
  const qint64 n = std::min<qint64>(max, Available());
  if (n <= 0) return 0;
  std::copy_n(in_.constData() + inPos_, n, data);
  inPos_ += n;
  if (inPos_ == in_.size()) {
    in_.clear();
    inPos_ = 0;
  }
  return n;
}

qint64 WinSerialTransport::Write(const char* data, qint64 n) {
  if (!IsOpen()) return -1;
  if (d_->writing) {
    FinishWrite();  // completed without the loop having noticed yet
    if (d_->writing) return 0;
  }
  const qint64 take = std::min<qint64>(n, kWriteQueueCap);
  d_->writeBuf = QByteArray(data, static_cast<qsizetype>(take));
  ResetEvent(d_->writeOv.hEvent);
  if (WriteFile(d_->handle, d_->writeBuf.constData(), static_cast<DWORD>(take), nullptr,
                &d_->writeOv) ||
      GetLastError() == ERROR_IO_PENDING) {
    d_->writing = true;
    return take;
  }
  Fail();
  return -1;
}

void WinSerialTransport::DiscardIn() {
  if (!IsOpen()) return;
  PurgeComm(d_->handle, PURGE_RXCLEAR);
  in_.clear();
  inPos_ = 0;
}

void WinSerialTransport::WaitForInput(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (IsOpen() && Available() == 0 && clock.elapsed() < ms) QThread::msleep(1);
  if (!IsOpen() && clock.elapsed() < ms) {
    QThread::msleep(static_cast<unsigned long>(ms - clock.elapsed()));
  }
}

std::unique_ptr<Transport> MakeSerialTransport(const QString& device) {
  return std::make_unique<WinSerialTransport>(device);
}

}  // namespace brixola

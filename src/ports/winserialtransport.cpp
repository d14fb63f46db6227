// A serial device on Windows through the Win32 API.
#include "ports/winserialtransport.h"

#include <windows.h>

#include <QRegularExpression>
#include <QThread>
#include <QWinEventNotifier>
#include <algorithm>

#include "ports/devicestate.h"

namespace brixola {

namespace {

constexpr DWORD kReadChunk = 4096;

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
  bool reading = false;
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
    if (reading) GetOverlappedResult(handle, &readOv, &n, TRUE);
    if (writing) GetOverlappedResult(handle, &writeOv, &n, TRUE);
    reading = writing = false;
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
  if (!readNotifier_) {
    readNotifier_ = std::make_unique<QWinEventNotifier>(d_->readOv.hEvent);
    connect(readNotifier_.get(), &QWinEventNotifier::activated, this,
            &WinSerialTransport::FinishRead);
    writeNotifier_ = std::make_unique<QWinEventNotifier>(d_->writeOv.hEvent);
    connect(writeNotifier_.get(), &QWinEventNotifier::activated, this,
            &WinSerialTransport::FinishWrite);
  }
  readNotifier_->setEnabled(true);
  writeNotifier_->setEnabled(true);
  StartRead();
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
  // A read returns as soon as at least one byte is there, and waits for the first one.
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = MAXDWORD;
  t.ReadTotalTimeoutMultiplier = MAXDWORD;
  t.ReadTotalTimeoutConstant = MAXDWORD - 1;
  t.WriteTotalTimeoutMultiplier = 0;
  t.WriteTotalTimeoutConstant = 0;
  return SetCommTimeouts(d_->handle, &t) != 0;
}

void WinSerialTransport::Close() {
  if (readNotifier_) readNotifier_->setEnabled(false);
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

void WinSerialTransport::StartRead() {
  if (!IsOpen() || d_->reading || in_.size() - inPos_ >= kReadBufferCap) return;
  ResetEvent(d_->readOv.hEvent);
  DWORD room = kReadChunk;
  room = std::min<DWORD>(room, static_cast<DWORD>(kReadBufferCap - (in_.size() - inPos_)));
  if (ReadFile(d_->handle, d_->readBuf, room, nullptr, &d_->readOv) ||
      GetLastError() == ERROR_IO_PENDING) {
    d_->reading = true;  // the event reports the completion, finished at once or later
    return;
  }
  Fail();
}

void WinSerialTransport::FinishRead() {
  if (!IsOpen() || !d_->reading) return;
  DWORD n = 0;
  if (!GetOverlappedResult(d_->handle, &d_->readOv, &n, FALSE)) {
    if (GetLastError() == ERROR_IO_INCOMPLETE) return;
    d_->reading = false;
    ResetEvent(d_->readOv.hEvent);
    Fail();
    return;
  }
  d_->reading = false;
  ResetEvent(d_->readOv.hEvent);  // no read outstanding until StartRead finds room
  if (n > 0) {
    if (inPos_ > 0 && inPos_ == in_.size()) {
      in_.clear();
      inPos_ = 0;
    }
    in_.append(d_->readBuf, static_cast<qsizetype>(n));
  }
  StartRead();
  if (n > 0) emit inputArrived();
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
  // A completed read whose event the loop has not delivered yet counts already.
  if (d_->reading && WaitForSingleObject(d_->readOv.hEvent, 0) == WAIT_OBJECT_0) FinishRead();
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
  StartRead();  // room again after a full buffer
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
  Available();  // a read that completed before the purge is received too, and goes
  in_.clear();
  inPos_ = 0;
  StartRead();
}

void WinSerialTransport::WaitForInput(int ms) {
  if (!IsOpen() || !d_->reading) {
    QThread::msleep(static_cast<unsigned long>(std::max(ms, 0)));
    return;
  }
  if (Available() > 0) return;
  if (WaitForSingleObject(d_->readOv.hEvent, static_cast<DWORD>(std::max(ms, 0))) ==
      WAIT_OBJECT_0) {
    FinishRead();
  }
}

std::unique_ptr<Transport> MakeSerialTransport(const QString& device) {
  return std::make_unique<WinSerialTransport>(device);
}

}  // namespace brixola

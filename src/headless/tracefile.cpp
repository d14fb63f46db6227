// The trace file: non-blocking writes of whole lines, lost lines counted, rotation.
#include "tracefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "monitor/jsonlines.h"

namespace brixola {

namespace {

std::size_t CountLines(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += c == '\n' ? 1 : 0;
  return n;
}

}  // namespace

TraceFile::~TraceFile() {
  Flush();
  Close();
}

bool TraceFile::Open(const std::string& path, std::string& why) {
  path_ = path;
  if (path == "-") {
    toStdout_ = true;
    return true;
  }
  if (!OpenFile(why)) {
    path_.clear();
    return false;
  }
  return true;
}

bool TraceFile::OpenFile(std::string& why) {
  // Non-blocking: a FIFO without a reader fails at once (ENXIO) instead of waiting for one.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
               0644);
  if (fd_ < 0) {
    why = errno == ENXIO ? "ein FIFO, aus dem niemand liest" : std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    why = std::strerror(EISDIR);
    Close();
    return false;
  }
  regular_ = S_ISREG(st.st_mode);
  size_ = regular_ ? static_cast<uint64_t>(st.st_size) : 0;
  return true;
}

void TraceFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TraceFile::Trouble(const std::string& what) {
  if (troubled_) return;
  troubled_ = true;
  if (reporter_) reporter_("Trace " + path_ + ": " + what);
}

void TraceFile::Write(const brixola::monitor::Frame& frame) {
  if (!on_ || !IsOpen()) return;
  lastT_ = frame.t;
  buffer_ += brixola::monitor::JsonLine(frame);
  buffer_ += '\n';
  if (buffer_.size() >= kFlushAt) Flush();
}

bool TraceFile::WriteChunk(const std::string& chunk) {
  // A regular file is cut back to its length before the write if the write fails part way,
  // so that no line is left unfinished.
  const off_t before = regular_ ? ::lseek(fd_, 0, SEEK_END) : 0;
  std::size_t done = 0;
  taken_ = 0;
  while (done < chunk.size()) {
    const ssize_t n = ::write(fd_, chunk.data() + done, chunk.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int error = n < 0 ? errno : ENOSPC;
    if (regular_) {
      if (done > 0 && ::ftruncate(fd_, before) != 0) {
        // The cut line cannot be taken back: end it, so the next line starts on its own.
        [[maybe_unused]] ssize_t nl = ::write(fd_, "\n", 1);
      }
      Trouble(std::string("Zeilen nicht geschrieben: ") + std::strerror(error));
      return false;
    }
    if (error == EAGAIN || error == EWOULDBLOCK) {
      // The reader is slow: the rest of a line begun goes first next time.
      taken_ = CountLines(std::string_view(chunk).substr(0, done));
      if (done > 0 && chunk[done - 1] != '\n') {
        const std::size_t end = chunk.find('\n', done);
        partial_ =
            chunk.substr(done, end == std::string::npos ? std::string::npos : end + 1 - done);
        ++taken_;
      }
      Trouble("der Leser nimmt nicht schnell genug ab - Zeilen werden verworfen");
      return false;
    }
    if (error == EPIPE) {
      Trouble("der Leser ist fort - Zeilen werden verworfen");
    } else {
      Trouble(std::string("Zeilen nicht geschrieben: ") + std::strerror(error));
    }
    Close();  // opened again at the next flush (a FIFO once it has a reader again)
    return false;
  }
  if (regular_) size_ = static_cast<uint64_t>(before) + done;
  taken_ = CountLines(chunk);
  return true;
}

void TraceFile::Rotate() {
  Close();
  if (files_ <= 1) {
    ::truncate(path_.c_str(), 0);
  } else {
    for (int i = files_ - 1; i >= 1; --i) {
      const std::string from = i == 1 ? path_ : path_ + "." + std::to_string(i - 1);
      ::rename(from.c_str(), (path_ + "." + std::to_string(i)).c_str());
    }
  }
  std::string why;
  if (!OpenFile(why)) Trouble("nach dem Wechsel nicht zu öffnen: " + why);
}

void TraceFile::CheckDeleted() {
  struct stat st {};
  if (fd_ < 0 || !regular_ || ::fstat(fd_, &st) != 0 || st.st_nlink > 0) return;
  if (reporter_) reporter_("Trace " + path_ + ": Datei gelöscht - neu angelegt");
  Close();
}

void TraceFile::Flush() {
  if (toStdout_) {
    // Line by line through the front end's stdout, which never blocks and never mixes lines.
    std::string_view rest(buffer_);
    for (std::size_t nl; (nl = rest.find('\n')) != std::string_view::npos;) {
      PrintOut(rest.substr(0, nl));
      rest.remove_prefix(nl + 1);
    }
    buffer_.clear();
    return;
  }
  if (buffer_.empty() && partial_.empty()) return;
  CheckDeleted();
  if (fd_ < 0) {
    std::string why;
    if (!OpenFile(why)) {
      Trouble("nicht zu öffnen: " + why + " - Zeilen werden verworfen");
      lost_ += CountLines(buffer_);
      buffer_.clear();
      return;
    }
  }
  if (!partial_.empty()) {
    std::string rest;
    rest.swap(partial_);
    if (!WriteChunk(rest)) {
      if (partial_.empty() && fd_ >= 0 && !regular_) partial_ = rest;  // nothing of it went
      lost_ += CountLines(buffer_);
      buffer_.clear();
      return;
    }
  }
  std::string chunk;
  if (lost_ > 0) {
    brixola::monitor::Frame row;
    row.t = lastT_;
    row.dir = brixola::monitor::Dir::Event;
    row.kind = brixola::monitor::FrameKind::Control;
    row.error = true;
    row.text = std::to_string(lost_) + (lost_ == 1 ? " Zeile" : " Zeilen") + " nicht geschrieben";
    chunk = brixola::monitor::JsonLine(row) + '\n';
  }
  if (regular_ && maxBytes_ > 0 && size_ > 0 && size_ + chunk.size() + buffer_.size() > maxBytes_) {
    Rotate();
    if (fd_ < 0) {
      lost_ += CountLines(buffer_);
      buffer_.clear();
      return;
    }
  }
  const bool withRow = !chunk.empty();
  chunk += buffer_;
  const std::size_t lines = CountLines(buffer_);
  buffer_.clear();
  if (WriteChunk(chunk)) {
    lost_ = 0;
    troubled_ = false;
    return;
  }
  // The row of earlier losses may have gone out before the trouble: then only what followed
  // it is lost now.
  const bool rowTaken = withRow && taken_ > 0;
  const std::size_t linesTaken = taken_ - (rowTaken ? 1 : 0);
  lost_ = (rowTaken ? 0 : lost_) + (lines - linesTaken);
}

}  // namespace brixola

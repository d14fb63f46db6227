// The trace file's writes on POSIX systems: opened without waiting (a FIFO without a reader
// fails at once), non-blocking writes, a regular file cut back after a failed write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tracefile.h"

namespace brixola {

bool TraceFile::OpenFile(std::string& why) {
  // Non-blocking: a FIFO without a reader fails at once (ENXIO) instead of waiting for one.
  fd_ = ::open(target_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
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
    ::truncate(target_.c_str(), 0);
  } else {
    for (int i = files_ - 1; i >= 1; --i) {
      const std::string from = i == 1 ? target_ : target_ + "." + std::to_string(i - 1);
      ::rename(from.c_str(), (target_ + "." + std::to_string(i)).c_str());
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

}  // namespace brixola

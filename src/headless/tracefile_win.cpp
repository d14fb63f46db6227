// The trace file's writes on Windows: a file opened for appending in binary (lines end in LF as
// on Linux), cut back to its length after a failed write. Windows has no FIFOs in the file
// system and deletes no file that is open, so neither needs watching.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tracefile.h"

namespace brixola {

namespace {

std::wstring Wide(const std::string& utf8) {
  return std::filesystem::u8path(utf8).wstring();
}

}  // namespace

bool TraceFile::OpenFile(std::string& why) {
  fd_ = ::_wopen(Wide(target_).c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY,
                 _S_IREAD | _S_IWRITE);
  if (fd_ < 0) {
    why = std::strerror(errno);
    return false;
  }
  struct _stat64 st {};
  if (::_fstat64(fd_, &st) != 0 || (st.st_mode & _S_IFDIR) != 0) {
    why = std::strerror(EISDIR);
    Close();
    return false;
  }
  regular_ = (st.st_mode & _S_IFREG) != 0;
  size_ = regular_ ? static_cast<uint64_t>(st.st_size) : 0;
  return true;
}

void TraceFile::Close() {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = -1;
}

bool TraceFile::WriteChunk(const std::string& chunk) {
  const long long before = regular_ ? ::_lseeki64(fd_, 0, SEEK_END) : 0;
  std::size_t done = 0;
  taken_ = 0;
  while (done < chunk.size()) {
    const unsigned part =
        static_cast<unsigned>(std::min<std::size_t>(chunk.size() - done, 1 << 20));
    const int n = ::_write(fd_, chunk.data() + done, part);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    const int error = n < 0 ? errno : ENOSPC;
    if (regular_ && done > 0 && ::_chsize_s(fd_, before) != 0) {
      [[maybe_unused]] int nl = ::_write(fd_, "\n", 1);  // the cut line cannot be taken back
    }
    Trouble(std::string("Zeilen nicht geschrieben: ") + std::strerror(error));
    if (!regular_) Close();  // a device: opened again at the next flush
    return false;
  }
  if (regular_) size_ = static_cast<uint64_t>(before) + done;
  taken_ = CountLines(chunk);
  return true;
}

void TraceFile::Rotate() {
  Close();
  std::error_code ec;
  if (files_ <= 1) {
    std::filesystem::resize_file(std::filesystem::u8path(target_), 0, ec);
  } else {
    for (int i = files_ - 1; i >= 1; --i) {
      const std::string from = i == 1 ? target_ : target_ + "." + std::to_string(i - 1);
      // The oldest goes, each moves up one; the target is removed first, since a rename onto an
      // existing file fails on some Windows file systems.
      const auto to = std::filesystem::u8path(target_ + "." + std::to_string(i));
      std::filesystem::remove(to, ec);
      std::filesystem::rename(std::filesystem::u8path(from), to, ec);
    }
  }
  std::string why;
  if (!OpenFile(why)) Trouble("nach dem Wechsel nicht zu öffnen: " + why);
}

void TraceFile::CheckDeleted() {}

}  // namespace brixola

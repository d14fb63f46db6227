// Saving a file the way editors do: checked target, temporary file beside it, sync, rename.
#include "app/savefile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#ifdef _WIN32
#include <filesystem>
#include <fstream>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace brixola {

namespace {

// Three cases: "/tmp/a.xml" gives "/tmp", "a.xml" gives ".", and "/a.xml" gives "/", where cutting
// at the slash would leave an empty name.
std::string Folder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name for the temporary file beside `target` that no other file has.
std::string TempName(const std::string& target) {
  // The name is only random. The POSIX opens add O_EXCL, so a name already taken makes them fail
  // instead of overwriting that file.
  static std::mt19937 random{std::random_device{}()};
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
  std::string folder = Folder(target);
  // For a target in the root the folder already ends in a slash.
  if (folder.back() != '/') folder += '/';
  return folder + "." + FileName(target) + "." + suffix + ".tmp";
}

}  // namespace

std::string FollowLinks(const std::string& path) {
#ifdef _WIN32
  return path;
#else
  std::string p = path;
  // The limit ends a cycle such as a -> b -> a.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    // A name that does not exist ends the walk too, so a dangling link leads to the file that is
    // to be created.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    // Links under /proc can report size 0, hence the 4096. readlink adds no terminating zero; its
    // count sets the length below.
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
    if (n <= 0) return p;
    target.resize(static_cast<std::size_t>(n));
    std::string next = target;
    // A relative link counts from the link's own folder, not the working directory: /a/b/link ->
    // ../c becomes /a/b/../c.
    if (target.front() != '/') {
      next = Folder(p);
      next += '/';
      next += target;
    }
    // A link the kernel resolves although its text names no file (/proc/self/fd/1 ->
    // "pipe:[…]") is used as it stands.
    struct stat there {};
    if (::lstat(next.c_str(), &there) != 0 && ::stat(p.c_str(), &there) == 0) return p;
    p = next;
  }
  return p;
#endif
}

std::string NonRegularKind(const std::string& path) {
  struct stat st {};
  // stat follows links. Any failure, not just a missing file, gives the empty answer.
  if (::stat(path.c_str(), &st) != 0) return {};
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return "ein Ordner";
#ifndef _WIN32
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "eine Gerätedatei";
  if (S_ISFIFO(st.st_mode)) return "ein FIFO";
  if (S_ISSOCK(st.st_mode)) return "ein Socket";
#endif
  return "keine gewöhnliche Datei";
}

bool CheckSaveTarget(const std::string& path, std::string& why) {
  const std::string target = FollowLinks(path);
  const std::string kind = NonRegularKind(target);
  if (!kind.empty()) {
    why = "ist " + kind + ", keine gewöhnliche Datei - wird nicht ersetzt";
    return false;
  }
#ifndef _WIN32
  struct stat st {};
  // Renaming needs write permission on the folder only, so without this test a write-protected
  // file would be replaced.
  if (::stat(target.c_str(), &st) == 0 && ::access(target.c_str(), W_OK) != 0) {
    why = std::strerror(errno);
    return false;
  }
  // The folder must take the temporary file the report is written to.
  const std::string probe = TempName(target);
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = "im Ordner " + Folder(target) + " kann keine Datei angelegt werden (" +
          std::strerror(errno) + ")";
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
#endif
  return true;
}

bool SaveFile(const std::string& path, std::string_view content, std::string& why) {
  // Checked again here, as the target may have changed since an earlier check.
  if (!CheckSaveTarget(path, why)) return false;
  const std::string target = FollowLinks(path);
  // In the target's own folder, because a rename cannot cross file systems.
  const std::string temp = TempName(target);
#ifdef _WIN32
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    // Tested after the flush, so that errors of buffered data show. The block then closes the
    // stream before the rename.
    if (!out) {
      why = "nicht vollständig geschrieben";
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    why = ec.message();
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
#else
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    why = "im Ordner " + Folder(target) + " kann keine Datei angelegt werden (" +
          std::strerror(errno) + ")";
    return false;
  }
  // Takes the error as a value, since close and unlink may change errno. For use only while fd is
  // open.
  auto fail = [&](int error) {
    why = std::strerror(error);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  };
  std::size_t done = 0;
  // write may take fewer bytes than offered: of 10000 with 4096 taken, the next call offers 5904
  // from offset 4096.
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A return of 0 sets no errno, so ENOSPC is reported.
      return fail(n < 0 ? errno : ENOSPC);
    }
  }
  // The mask drops the file type: 0100640 becomes 0640. Unlike the mode given to open, fchmod is
  // not cut by the umask.
  if (existed && ::fchmod(fd, old.st_mode & 07777) != 0) {
    // The new file keeps the default permissions; it is still the complete report.
  }
  // Before the rename, or a power loss could leave the new name on disk without its data.
  if (::fsync(fd) != 0) return fail(errno);
  // Not through fail, which would close fd a second time.
  if (::close(fd) != 0) {
    why = std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    why = std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const int dir = ::open(Folder(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new file is already in place, so a failure here does not change the result.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
#endif
}

}  // namespace brixola

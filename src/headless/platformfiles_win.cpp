// The console front end's files on Windows, where paths are UTF-16 and a named pipe is no file
// of the file system.
#include <windows.h>

#include <cstring>
#include <filesystem>

#include "platformfiles.h"

namespace brixola {

// Windows' C rename refuses an existing target: MoveFileEx replaces it.
bool ReplaceFile(const std::string& from, const std::string& to, std::string& why) {
  const std::wstring wideFrom = std::filesystem::u8path(from).wstring();
  const std::wstring wideTo = std::filesystem::u8path(to).wstring();
  if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  why = "Fehler " + std::to_string(GetLastError());
  return false;
}

std::FILE* OpenRegularFile(const std::string& path, std::string& why) {
  const std::filesystem::path p = std::filesystem::u8path(path);
  std::error_code ec;
  const auto status = std::filesystem::status(p, ec);
  if (ec) {
    why = ec.message();
    return nullptr;
  }
  if (!std::filesystem::is_regular_file(status)) {
    why = "keine reguläre Datei";
    return nullptr;
  }
  std::FILE* file = ::_wfopen(p.wstring().c_str(), L"rb");
  if (file == nullptr) why = std::strerror(errno);
  return file;
}

}  // namespace brixola

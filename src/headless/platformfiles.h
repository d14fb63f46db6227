// The console front end's files, where the platforms differ: putting a completely written file
// in the place of another, and opening a command file. One implementation per platform:
// platformfiles_posix.cpp, platformfiles_win.cpp.
#pragma once

#include <cstdio>
#include <string>

namespace brixola {

// Renames `from` over `to` (which may exist); false with the reason in `why`.
// In one step, so that a reader sees the old file or the new one, never half of one.
bool ReplaceFile(const std::string& from, const std::string& to, std::string& why);

// Opens `path` for reading in binary when it is a regular file, without waiting for a FIFO's
// writer; nullptr with the reason in `why` (German for "keine reguläre Datei", else the
// system's text).
std::FILE* OpenRegularFile(const std::string& path, std::string& why);

}  // namespace brixola

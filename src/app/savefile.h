// Files written on request (a conformance report, the trace, saved monitor rows, the
// Kassenprüfung's report) are written the way editors save:
// - a target that exists and is not a regular file (a device, a FIFO, a folder, a socket) is
//   refused with the reason; it is never replaced by a regular file;
// - a symbolic link is followed to its target, which is written; the link stays;
// - at start, the folder is probed (a file can be made there) and the target only checked,
//   never emptied or touched;
// - an old file is replaced only by a complete new one: the new content goes to a temporary
//   file in the target's folder, is synced to the disk, and renamed over the target, so that
//   a run killed at any moment leaves either the old file or the new one, never a part.
// Reasons are German texts for the operator, naming the path the user gave.
#pragma once

#include <string>
#include <string_view>

namespace brixola {

// `path` with symbolic links of its last component followed to the file they name (which may
// not exist yet). The path itself when it is no link, or the chain is too long.
std::string FollowLinks(const std::string& path);

// What an existing target is when it is no regular file ("ein Gerät", "ein FIFO", "ein
// Ordner", "ein Socket"); empty for a regular file or nothing there.
std::string NonRegularKind(const std::string& path);

// The check at start: true when `path` may be written by SaveFile later. False with `why`
// when the target exists and is not a regular file, cannot be written, or its folder takes no
// new file. Leaves the target as it is.
bool CheckSaveTarget(const std::string& path, std::string& why);

// Writes `content` to `path` as described above (the old file's permissions kept). False with
// `why` when it cannot; then the old file, if any, is untouched.
bool SaveFile(const std::string& path, std::string_view content, std::string& why);

}  // namespace brixola

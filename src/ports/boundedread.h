// Reading a small file that the operator may have replaced by anything: only a regular file is
// read, never waited for (a FIFO), and never more than a bound. One implementation per
// platform: boundedread_posix.cpp, boundedread_win.cpp.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace brixola {

// The file's bytes, at most `max`; an empty array when there is no such file. nullopt with
// "<path> nicht gelesen: <reason>" in `problem` (when given) when it exists but is not read:
// not a regular file, larger than `max`, a read error.
std::optional<QByteArray> ReadRegularFile(const QString& path, qint64 max, QString* problem);

}  // namespace brixola

// The port map: which device a port number COMn opens on this machine, kept beside the
// settings file in a small text file of its own ("Brixola.ports", one line "COM1=/dev/ttyUSB0"
// per mapped port), so that the 55-byte settings file stays as it is. The environment variable
// BRIXOLA_COM<n> wins over the map.
#pragma once

#include <QString>
#include <map>

namespace brixola {

inline constexpr char kPortMapFile[] = "Brixola.ports";

using PortMap = std::map<int, QString>;

// The largest map that is read: a few hundred ports' lines fit many times over.
inline constexpr qint64 kMaxPortMapBytes = 64 * 1024;

// Reads the map; a missing or unreadable file is an empty map. Lines that are not
// "COM<n>=<device>" with n from 1 to 255 and a device that is not blank are skipped. A file
// that exists but is not read (not a regular file, larger than kMaxPortMapBytes, a read
// error) sets `problem` to the German reason, when given; it is never waited for (a FIFO).
PortMap LoadPortMap(const QString& path = QString::fromLatin1(kPortMapFile),
                    QString* problem = nullptr);

// Writes the map, one line per port in the order of the numbers; true when written.
bool SavePortMap(const PortMap& map, const QString& path = QString::fromLatin1(kPortMapFile));

// Maps COMn to `device` (an empty device removes the mapping) and saves the map.
bool SetPortMapping(int n, const QString& device,
                    const QString& path = QString::fromLatin1(kPortMapFile));

// The device the map names for COMn; empty when it names none.
QString MappedDevice(int n, const QString& path = QString::fromLatin1(kPortMapFile),
                     QString* problem = nullptr);

}  // namespace brixola

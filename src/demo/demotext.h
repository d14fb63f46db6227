// The demo register's lines in German. The register emulator's engine describes its traffic
// and its errors in English (the output of `brixola-kasse`, which scripts and tests read);
// inside the simulator the same lines join the German log, so each is rendered in German.
#pragma once

#include <string>

namespace brixola {

// The German form of one line of the engine ("   fetched 2 booking(s)" gives
// "   2 Buchung(en) abgeholt"); the names of the control bytes, the quoted wire texts and the
// hex values stay as they are.
std::string GermanDemoLine(const std::string& line);

}  // namespace brixola

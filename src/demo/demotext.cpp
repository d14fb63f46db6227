/*
 * Turns an English line of the register engine into German by running it through an ordered list
 * of regular expression replacements. Each rule works on the result of the one before it, so a
 * long phrase can be translated in part and finished by later rules, and the position of a rule in
 * the list matters as much as its pattern. The list is compiled on first use and then shared,
 * read-only, by later calls. Text that no rule matches passes through unchanged, so a phrase
 * without a rule stays in English.
 */
#include "demo/demotext.h"

#include <regex>
#include <utility>
#include <vector>

namespace brixola {

namespace {

// Whole phrases first, then the words they are built of. Each rule replaces every match; the
// quoted wire texts contain none of these phrases' English words in this order.
const std::vector<std::pair<std::regex, std::string>>& Rules() {
  // Compiling this many expressions is costly, so it happens once, on the first call; threads
  // arriving together wait for that one initialisation. A malformed pattern is not noticed at
  // build time: std::regex throws std::regex_error here when the first line is translated.
  static const std::vector<std::pair<std::regex, std::string>> rules = [] {
    // A phrase must stand before any shorter rule that matches inside it. ", got a telegram"
    // precedes ", got ", which would otherwise leave ", gekommen: a telegram"; likewise
    // "unexpected answer" precedes "expected ", which would turn it into "unerwartet answer". In a
    // pattern, literal parentheses need a backslash, and the sequence )" would end the raw string.
    // In the German text, $1 and $2 insert the captured groups, so a dollar sign is not plain text
    // there.
    const std::vector<std::pair<const char*, const char*>> table = {
        {R"(fetched (\d+) booking\(s\))", "$1 Buchung(en) abgeholt"},
        {R"(expected (\d+) booking\(s\), got (\d+))", "erwartet $1 Buchung(en), gekommen $2"},
        {R"(no answer within (\d+) ms \(waiting for ([^)]*)\))",
         "keine Antwort in $1 ms (erwartet: $2)"},
        {R"(\(no answer within (\d+) ms, as expected\))", "(keine Antwort in $1 ms, wie erwartet)"},
        {R"(\(no answer within (\d+) ms\))", "(keine Antwort in $1 ms)"},
        {R"(no ACK to ENQ within (\d+) ms)", "kein ACK auf ENQ in $1 ms"},
        {R"(no answer to the data request within (\d+) ms)",
         "keine Antwort auf die Datenanforderung in $1 ms"},
        {R"(the simulator did not answer within (\d+) ms)",
         "die Schankanlage antwortete nicht in $1 ms"},
        {R"(no simulator opened the device within (\d+) ms)",
         "keine Schankanlage öffnete das Gerät in $1 ms"},
        {R"(more than 100000 bookings: the simulator's queue never ends)",
         "mehr als 100000 Buchungen: der Sendebuffer der Schankanlage endet nie"},
        {R"(unexpected bytes from the simulator while the register was idle)",
         "unerwartete Bytes der Schankanlage, während die Kasse ruhte"},
        {R"(data request answered with NAK)", "Datenanforderung mit NAK beantwortet"},
        {R"(poll: expected ACK to ENQ)", "Abfrage: ACK auf ENQ erwartet"},
        {R"(after NAK the simulator did not send the telegram (".*") again)",
         "nach NAK sandte die Schankanlage das Telegramm $1 nicht noch einmal"},
        {R"(after NAK the simulator sent EOT instead of the reply block)",
         "nach NAK sandte die Schankanlage EOT statt des Antwortblocks"},
        {R"(after NAK the simulator sent a different frame)",
         "nach NAK sandte die Schankanlage einen anderen Block"},
        {R"(the simulator answered EOT instead of a reply)",
         "die Schankanlage antwortete mit EOT statt einer Antwort"},
        {R"(the simulator closed the device)", "die Schankanlage hat das Gerät geschlossen"},
        {R"(the device hung up)", "das Gerät hat aufgelegt"},
        {R"(the device takes no more bytes)", "das Gerät nimmt keine Bytes mehr an"},
        {R"(telegram (".*") came with LRC)", "Telegramm $1 kam mit LRC"},
        {R"(reply check byte)", "Prüfbyte der Antwort"},
        {R"( \(over the positions the simulator's reply check covers.*\))", ""},
        {R"(does not fit the request)", "passt nicht zur Anfrage"},
        {R"(no reply expected for job)", "keine Antwort erwartet für Job"},
        {R"(reply of (\d+) bytes)", "Antwort mit $1 Bytes"},
        {R"(reply position)", "Antwortposition"},
        {R"(broken reply block)", "fehlerhafter Antwortblock"},
        {R"(unexpected answer)", "unerwartete Antwort"},
        {R"(telegram cut short)", "Telegramm abgebrochen"},
        {R"(telegram without LRC)", "Telegramm ohne LRC"},
        {R"(telegram text longer than (\d+) characters)", "Telegrammtext länger als $1 Zeichen"},
        {R"(control byte (.*) inside a telegram)", "Steuerzeichen $1 in einem Telegramm"},
        {R"(block without check byte)", "Block ohne Prüfbyte"},
        {R"(block longer than 200 bytes)", "Block länger als 200 Bytes"},
        {R"(inside a block)", "in einem Block"},
        {R"(DLE followed by)", "DLE gefolgt von"},
        {R"(the poll after the booking's ACK was answered with)",
         "die Abfrage nach dem ACK der Buchung wurde beantwortet mit"},
        {R"(a reply block or EOT)", "ein Antwortblock oder EOT"},
        {R"(the reply block again)", "der Antwortblock noch einmal"},
        {R"(NAK or the cancellation reply)", "NAK oder die Stornoantwort"},
        {R"(the waiter cancellation reply)", "die Kellnerstorno-Antwort"},
        {R"(no answer for waiter 000)", "keine Antwort für Kellner 000"},
        {R"(cancellation refused)", "Storno abgelehnt"},
        {R"(cancellation reply:)", "Stornoantwort:"},
        {R"(posting reply:)", "Buchungsantwort:"},
        {R"(table reply)", "Tischantwort"},
        {R"(short reply)", "Kurzantwort"},
        {R"(quantity byte)", "Mengenbyte"},
        {R"(\(refused\))", "(abgelehnt)"},
        {R"(\(nothing\))", "(nichts)"},
        {R"(booking:)", "Buchung:"},
        {R"(^Fehler: waiter-cancel:)", "Fehler: Kellnerstorno:"},
        {R"(^Fehler: order:)", "Fehler: Bestellung:"},
        {R"(^Fehler: cancel:)", "Fehler: Storno:"},
        {R"(^Fehler: table:)", "Fehler: Tisch:"},
        {R"(^Fehler: fetch:)", "Fehler: Abholen:"},
        {R"(^Fehler: sync:)", "Fehler: Verbindungsaufbau:"},
        {R"(^Fehler: job (\d+):)", "Fehler: Job $1:"},
        {R"(^Fehler: job:)", "Fehler: Job:"},
        {R"(, got a telegram)", ", gekommen: ein Telegramm"},
        {R"(, got nothing)", ", gekommen: nichts"},
        {R"(, got )", ", gekommen: "},
        {R"(expected STX after DLE)", "erwartet STX nach DLE"},
        {R"(expected )", "erwartet "},
        {R"(\bservice )", "Service "},
        {R"(\bwaiter )", "Kellner "},
        {R"(, table )", ", Tisch "},
        {R"(, article )", ", Artikel "},
        {R"(, quantity )", ", Menge "},
        {R"(^text ")", "Text \""},
        {R"( check ([0-9A-F]{2}) DLE ETX)", " Prüfbyte $1 DLE ETX"},
    };
    std::vector<std::pair<std::regex, std::string>> compiled;
    compiled.reserve(table.size());
    // Appending in table order preserves the precedence of the rules. The German text is copied
    // into a std::string, so nothing refers to the local table once it is gone.
    for (const auto& [pattern, german] : table) compiled.emplace_back(std::regex(pattern), german);
    return compiled;
  }();
  // The reference stays valid after the return because the vector is static.
  return rules;
}

}  // namespace

// Takes one line at a time: rules that begin with ^ are meant for its start, so "Fehler: order:"
// is translated there but not after leading blanks. The caller's string is not modified.
std::string GermanDemoLine(const std::string& line) {
  // The wire texts ("-> STX "/00700042+00003" ETX LRC 4B ok") are left alone apart from the
  // block's check byte.
  std::string out = line;
  // For example, "no answer within 500 ms (waiting for NAK or the cancellation reply)" first
  // becomes "keine Antwort in 500 ms (erwartet: NAK or the cancellation reply)", with the captured
  // part still English. A later rule then turns that part into "NAK oder die Stornoantwort".
  // Stopping at the first match would therefore leave mixed lines. Since German output is also
  // seen by the rules that follow, a new pattern must not match text an earlier rule produces.
  for (const auto& [pattern, german] : Rules()) out = std::regex_replace(out, pattern, german);
  return out;
}

}  // namespace brixola

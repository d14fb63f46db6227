// The conformance plan as data.
#include "conformance/plan.h"

#include <array>

namespace brixola::conformance {

namespace {

constexpr std::array kLinePlan = {
    StepSpec{StepId::PollsAnswered, "polls_answered", "Die Kasse fragt mit ENQ an und erhält ACK",
             Stimulus::None, "keine: die Anlage beantwortet die Abfragen der Kasse",
             "bestanden mit der ersten beantworteten Abfrage"},
    StepSpec{StepId::LineBookingFetched, "booking_fetched_once",
             "Eine Buchung der Anlage wird abgeholt und einmal quittiert", Stimulus::QueueBooking,
             "stellt eine eigene Buchung in den Sendebuffer",
             "bestanden, wenn die Kasse die Buchung mit ACK abnimmt; fehlgeschlagen bei NAK, "
             "ausbleibender Antwort oder einem Befund"},
    StepSpec{StepId::BadLrcBookingRefused, "bad_lrc_booking_refused",
             "Eine Buchung mit falschem LRC wird mit NAK abgewiesen, die gute Kopie quittiert",
             Stimulus::ArmBadLrc, "Störung falscher LRC 1 Mal und eine eigene Buchung",
             "bestanden, wenn die verfälschte Buchung NAK erhält und die Wiederholung ACK; "
             "fehlgeschlagen, wenn die Kasse die verfälschte Buchung quittiert oder schweigt"},
    StepSpec{StepId::NakOrderRepeated, "nak_order_repeated",
             "Eine mit NAK beantwortete Bestellung wird wiederholt und einmal gebucht",
             Stimulus::ArmNak, "Störung NAK 1 Mal, bis eine Bestellung der Kasse sie erhält",
             "bestanden, wenn dieselbe Bestellung innerhalb von 5 s wiederholt und genau einmal "
             "gebucht wird (Bestellmengen)"},
    StepSpec{StepId::SilentOrderRepeated, "silent_order_repeated",
             "Eine unbeantwortete Bestellung wird wiederholt und einmal gebucht",
             Stimulus::ArmSilent, "Störung Stille 1 Mal, bis eine Bestellung der Kasse sie erhält",
             "bestanden, wenn dieselbe Bestellung innerhalb von 5 s wiederholt und genau einmal "
             "gebucht wird (Bestellmengen)"},
    StepSpec{StepId::LateAnswersAwaited, "late_answers_awaited",
             "Späte Antworten werden abgewartet, ohne doppelt zu buchen", Stimulus::ArmDelay,
             "Störung Verzögerung D ms (Voreinstellung 500 ms) für die Dauer des Schritts",
             "bestanden, wenn eine Bestellung trotz der späten Antwort genau einmal gebucht "
             "wird; fehlgeschlagen bei einer Wiederholung vor der Antwort"},
    StepSpec{StepId::OfflineRecovered, "offline_recovered",
             "Nach einigen Sekunden ohne Anlage fragt die Kasse wieder an und bestellt weiter",
             Stimulus::ArmOffline, "Störung Ausfall 3 s",
             "bestanden, wenn nach der Auszeit eine Abfrage beantwortet und eine Bestellung "
             "gebucht wird"},
    StepSpec{StepId::NoLineFindings, "no_line_findings",
             "Während des ganzen Laufs kein falscher LRC, keine fremden Bytes, keine Antwort "
             "auf nichts",
             Stimulus::None, "keine: beobachtet den ganzen Lauf",
             "bestanden, wenn kein solcher Kassenfehler festgestellt wurde", true},
};

constexpr std::array kBlockPlan = {
    StepSpec{StepId::RequestBlockClosed, "request_block_closed",
             "Ein Anfrageblock wird gesendet und sein Austausch mit EOT abgeschlossen",
             Stimulus::None, "keine: die Anlage nimmt die Anfrageblöcke der Kasse an",
             "bestanden, wenn ein Anfrageblock mit guter Prüfsumme eingeht und der Austausch "
             "mit EOT endet"},
    StepSpec{StepId::NakBlockResent, "nak_block_resent",
             "Ein mit NAK beantworteter Anfrageblock wird erneut gesendet", Stimulus::ArmNak,
             "Störung NAK 1 Mal", "bestanden, wenn derselbe Auftrag erneut als Block eingeht"},
    StepSpec{StepId::BadCheckReplyRefused, "bad_check_reply_refused",
             "Ein Antwortblock mit falscher Prüfsumme wird mit NAK abgewiesen, die gute Kopie "
             "mit DLE '0' quittiert",
             Stimulus::ArmBadCheck, "Störung falsche Prüfsumme 1 Mal und eine eigene Buchung",
             "bestanden, wenn die Anlage den Block nach NAK wiederholt und der Austausch danach "
             "abgeschlossen wird; fehlgeschlagen bei DLE '0' für den verfälschten Block"},
    StepSpec{StepId::SilentExchangeReopened, "silent_exchange_reopened",
             "Ein unbeantworteter Austausch wird erneut eröffnet", Stimulus::ArmSilent,
             "Störung Stille 1 Mal",
             "bestanden, wenn die Kasse innerhalb von 5 s einen neuen Austausch eröffnet und "
             "abschließt"},
    StepSpec{StepId::BlockBookingFetched, "booking_fetched_once",
             "Eine Buchung der Anlage wird mit einer Buchungsanfrage einmal abgeholt",
             Stimulus::QueueBooking, "stellt eine eigene Buchung in den Sendebuffer",
             "bestanden, wenn die Kasse den Buchungsblock mit DLE '0' abnimmt"},
    StepSpec{StepId::NoBlockFindings, "no_block_findings",
             "Während des ganzen Laufs kein unvollendeter Austausch und keine falsche "
             "Prüfsumme",
             Stimulus::None, "keine: beobachtet den ganzen Lauf",
             "bestanden, wenn kein solcher Kassenfehler festgestellt wurde", true},
};

}  // namespace

std::string_view ProtocolName(Protocol p) {
  return p == Protocol::Line ? "line_protocol" : "block_protocol";
}

std::string_view ProtocolTitle(Protocol p) {
  return p == Protocol::Line ? "Zeilenprotokoll (STX/ETX/LRC)" : "Blockprotokoll (DLE)";
}

Protocol ProtocolOf(uint8_t kassenTyp) {
  return kassenTyp == 2 ? Protocol::Block : Protocol::Line;
}

std::span<const StepSpec> PlanFor(Protocol p) {
  if (p == Protocol::Line) return kLinePlan;
  return kBlockPlan;
}

}  // namespace brixola::conformance

// The conformance plan as data.
#include "conformance/plan.h"

#include <array>

namespace brixola::conformance {

namespace {

// The findings each step is failed by.
constexpr std::array kLineOwn = {FindingKind::LineBadLrc, FindingKind::LineStray,
                                 FindingKind::LineUnexpectedAnswer, FindingKind::LineBadLayout};
// These fail no_block_findings at any time of the run. BlockLeftOpen, BlockNoRepeat and
// BlockAckedBadCheck stay out because request_block_closed and two occasion steps own them; adding
// one here would let a single mistake fail two steps.
constexpr std::array kBlockOwn = {FindingKind::BlockBadCheck, FindingKind::BlockUnfinished,
                                  FindingKind::BlockStray};
// A duty step owns this finding, so it counts from the start of the run to its end. Run::Fail
// replaces a Passed verdict, so request_block_closed can still turn to failed after its first good
// exchange.
constexpr std::array kLeftOpen = {FindingKind::BlockLeftOpen};
// Counts only while the round of bad_lrc_booking_refused is running and its corrupted copy is
// already out. Run::JudgeCopy judges the same mistake from the answer event, and whichever comes
// first ends the round.
constexpr std::array kAckBadLrc = {FindingKind::LineAckedBadLrc};
constexpr std::array kAckBadCheck = {FindingKind::BlockAckedBadCheck};
// Shared by the NAK and the silence step of the line plan. That is unambiguous, because
// Run::OnFinding tests an occasion step's list only for the step whose round is running.
constexpr std::array kNoRepeat = {FindingKind::LineNoRepeat};
constexpr std::array kNoBlockRepeat = {FindingKind::BlockNoRepeat};
constexpr std::array kNoAnswer = {FindingKind::LineNoAnswer};

// Run uses the position in this array as the step's index in its results and queues the occasion
// steps in this order, so moving an entry changes both the report and the course of the run. Of
// the 8 steps, 6 are occasions. The late_answers_awaited and offline_recovered steps leave kind
// and failsOn at their defaults: they are occasions that no finding fails. The limits in the
// German texts are fixed words, while the run judges by its RunOptions, so a changed limit has to
// be changed here by hand.
constexpr std::array kLinePlan = {
    PlannedStep{StepId::PollsAnswered, "polls_answered",
                "Die Kasse fragt von sich aus mit ENQ an und erhält ACK", Stimulus::None,
                "keine: die Anlage beantwortet die Abfragen der Kasse",
                "bestanden mit der ersten beantworteten Abfrage; fehlgeschlagen, wenn die Kasse "
                "während des ganzen Laufs kein ENQ sendet",
                StepKind::Duty},
    PlannedStep{StepId::LineBookingFetched, "booking_fetched_once",
                "Eine Buchung der Anlage wird abgeholt und einmal quittiert",
                Stimulus::QueueBooking, "stellt eine eigene Buchung in den Sendebuffer",
                "bestanden, wenn die Kasse die Buchung mit ACK abnimmt; fehlgeschlagen bei NAK, "
                "ausbleibender Antwort oder einem Befund",
                StepKind::Occasion, kNoAnswer},
    PlannedStep{StepId::BadLrcBookingRefused, "bad_lrc_booking_refused",
                "Eine Buchung mit falschem LRC wird mit NAK abgewiesen, die gute Kopie quittiert",
                Stimulus::ArmBadLrc, "Störung falscher LRC 1 Mal und eine eigene Buchung",
                "bestanden, wenn die verfälschte Buchung NAK erhält und ihre Wiederholung ACK; "
                "fehlgeschlagen, wenn die Kasse die verfälschte Buchung quittiert oder schweigt",
                StepKind::Occasion, kAckBadLrc},
    PlannedStep{StepId::NakOrderRepeated, "nak_order_repeated",
                "Eine mit NAK beantwortete Bestellung wird wiederholt und einmal gebucht",
                Stimulus::ArmNak, "Störung NAK 1 Mal für die nächste Bestellung der Kasse",
                "bestanden, wenn dieselbe Bestellung innerhalb von 5 s wiederholt und genau "
                "einmal gebucht wird (Bestellmengen)",
                StepKind::Occasion, kNoRepeat},
    PlannedStep{StepId::SilentOrderRepeated, "silent_order_repeated",
                "Eine unbeantwortete Bestellung wird wiederholt und einmal gebucht",
                Stimulus::ArmSilent, "Störung Stille 1 Mal für die nächste Bestellung der Kasse",
                "bestanden, wenn dieselbe Bestellung innerhalb von 5 s wiederholt und genau "
                "einmal gebucht wird (Bestellmengen)",
                StepKind::Occasion, kNoRepeat},
    PlannedStep{StepId::LateAnswersAwaited, "late_answers_awaited",
                "Späte Antworten werden abgewartet, ohne doppelt zu buchen", Stimulus::ArmDelay,
                "Störung Verzögerung D ms (Voreinstellung 500 ms) für die Dauer des Schritts",
                "bestanden, wenn eine Bestellung trotz der späten Antwort genau einmal gebucht "
                "wird; fehlgeschlagen bei einer Wiederholung vor der Antwort"},
    PlannedStep{StepId::OfflineRecovered, "offline_recovered",
                "Nach einigen Sekunden ohne Anlage fragt die Kasse wieder an und bestellt weiter",
                Stimulus::ArmOffline,
                "Störung Ausfall 3 s ab der nächsten Abfrage oder Bestellung der Kasse",
                "bestanden, wenn die Kasse innerhalb von 5 s nach der Auszeit wieder anfragt und "
                "jede Bestellung, die die Auszeit verschluckt hat, genau einmal gebucht wird"},
    PlannedStep{StepId::NoLineFindings, "no_line_findings",
                "Während des ganzen Laufs kein falscher LRC, keine fremden Bytes, keine Antwort "
                "auf nichts, kein Telegramm außerhalb seines Aufbaus",
                Stimulus::None, "keine: beobachtet den ganzen Lauf",
                "bestanden, wenn kein solcher Kassenfehler festgestellt wurde", StepKind::WholeRun,
                kLineOwn},
};

// Same layout as the line plan, with 6 steps of which 4 are occasions. The key
// booking_fetched_once also stands in the line plan under another StepId: keys are unique within
// one plan, and the suite name tells the two apart in the report. Code that must tell the steps
// apart has to compare the StepId.
constexpr std::array kBlockPlan = {
    PlannedStep{StepId::RequestBlockClosed, "request_block_closed",
                "Die Kasse sendet von sich aus einen Anfrageblock und schließt den Austausch mit "
                "EOT ab",
                Stimulus::None, "keine: die Anlage nimmt die Anfrageblöcke der Kasse an",
                "bestanden, wenn ein Anfrageblock mit guter Prüfsumme eingeht und der Austausch "
                "mit EOT endet; fehlgeschlagen, wenn die Kasse nie einen Austausch eröffnet oder "
                "den nächsten eröffnet, ohne den letzten mit EOT abzuschließen",
                StepKind::Duty, kLeftOpen},
    PlannedStep{StepId::NakBlockResent, "nak_block_resent",
                "Ein mit NAK beantworteter Anfrageblock wird erneut gesendet", Stimulus::ArmNak,
                "Störung NAK 1 Mal",
                "bestanden, wenn derselbe Auftrag innerhalb von 5 s erneut als Block eingeht",
                StepKind::Occasion, kNoBlockRepeat},
    PlannedStep{StepId::BadCheckReplyRefused, "bad_check_reply_refused",
                "Ein Antwortblock mit falscher Prüfsumme wird mit NAK abgewiesen, die gute Kopie "
                "mit DLE '0' quittiert",
                Stimulus::ArmBadCheck, "Störung falsche Prüfsumme 1 Mal und eine eigene Buchung",
                "bestanden, wenn die Kasse den verfälschten Block mit NAK abweist und die "
                "Wiederholung mit DLE '0' abnimmt; fehlgeschlagen bei DLE '0' für den "
                "verfälschten Block oder Schweigen",
                StepKind::Occasion, kAckBadCheck},
    PlannedStep{StepId::SilentExchangeReopened, "silent_exchange_reopened",
                "Eine unbeantwortete Antwortabfrage wird erneut eröffnet", Stimulus::ArmSilent,
                "Störung Stille 1 Mal für die nächste Antwortabfrage (EOT '0' ENQ)",
                "bestanden, wenn die Kasse innerhalb von 5 s dieselbe Richtung (EOT '0' ENQ) "
                "erneut eröffnet und den Austausch abschließt"},
    PlannedStep{StepId::BlockBookingFetched, "booking_fetched_once",
                "Eine Buchung der Anlage wird mit einer Buchungsanfrage einmal abgeholt",
                Stimulus::QueueBooking, "stellt eine eigene Buchung in den Sendebuffer",
                "bestanden, wenn die Kasse den Buchungsblock mit DLE '0' abnimmt"},
    PlannedStep{StepId::NoBlockFindings, "no_block_findings",
                "Während des ganzen Laufs kein unvollendeter Austausch und keine falsche "
                "Prüfsumme",
                Stimulus::None, "keine: beobachtet den ganzen Lauf",
                "bestanden, wenn kein solcher Kassenfehler festgestellt wurde", StepKind::WholeRun,
                kBlockOwn},
};

}  // namespace

// The name also ends up in each test case's classname, for example
// brixola.conformance.block_protocol, so changing it renames the tests for whoever reads the
// report.
std::string_view ProtocolName(Protocol p) {
  return p == Protocol::Line ? "line_protocol" : "block_protocol";
}

std::string_view ProtocolTitle(Protocol p) {
  return p == Protocol::Line ? "Zeilenprotokoll (STX/ETX/LRC)" : "Blockprotokoll (DLE)";
}

// Only 2 selects the block protocol. Any other value, such as 3 or 255, falls to the line protocol
// without an error, so a caller that wants to reject unknown types must do so before.
Protocol ProtocolOf(uint8_t kassenTyp) {
  return kassenTyp == 2 ? Protocol::Block : Protocol::Line;
}

// The span points into arrays that live as long as the program. Run depends on that: it keeps the
// span and stores a pointer to each step in its results.
std::span<const PlannedStep> PlanFor(Protocol p) {
  // The two plans are arrays of different lengths and so of different types. One conditional
  // expression could not hold both; two returns let each convert to the span by itself.
  if (p == Protocol::Line) return kLinePlan;
  return kBlockPlan;
}

}  // namespace brixola::conformance

// The menu "Störungen".
#include "faultmenu.h"

#include <QInputDialog>
#include <QStringList>

#include "simulator.h"

namespace brixola {

namespace {

struct Item {
  Fault fault;
  const char* text;   // the menu item
  const char* label;  // the dialog's question
  int value;          // the dialog's first value
  int max;
};

const Item kItems[] = {
    {Fault::Nak, "&NAK statt Antwort ...", "NAK für die nächsten N Meldungen:", 1,
     static_cast<int>(kMaxFaultCount)},
    {Fault::Silent, "&Keine Antwort ...", "Keine Antwort auf die nächsten N Meldungen:", 1,
     static_cast<int>(kMaxFaultCount)},
    {Fault::Offline, "&Ausgeschaltet ...", "Polls ignorieren für S Sekunden:", 30,
     static_cast<int>(kMaxOfflineSeconds)},
    {Fault::Delay, "Antworten &verzögern ...", "Jede Antwort verzögern um D ms:", 500,
     static_cast<int>(kMaxDelayMs)},
    {Fault::BadLrc, "Falscher &LRC ...", "Falscher LRC in den nächsten N Telegrammen:", 1,
     static_cast<int>(kMaxFaultCount)},
    {Fault::BadCheck, "Falsche &Prüfsumme ...",
     "Falsche Prüfsumme in den nächsten N Antwortblöcken:", 1, static_cast<int>(kMaxFaultCount)},
};

}  // namespace

FaultMenu::FaultMenu(Simulator& sim, QWidget* parent, AskNumber ask)
    : QMenu(QStringLiteral("S&törungen"), parent), sim_(sim), ask_(std::move(ask)) {
  setObjectName(QStringLiteral("MStoer"));
  if (!ask_) {
    ask_ = [parent](const QString& label, int value, int min, int max) -> std::optional<int> {
      bool ok = false;
      const int n =
          QInputDialog::getInt(parent, QStringLiteral("Störungen"), label, value, min, max, 1, &ok);
      if (!ok) return std::nullopt;
      return n;
    };
  }
  for (const Item& item : kItems) {
    QAction* action = addAction(QString::fromUtf8(item.text));
    action->setCheckable(true);  // checked while the fault is armed
    action->setData(QString::fromLatin1(FaultName(item.fault).data(),
                                        static_cast<qsizetype>(FaultName(item.fault).size())));
    connect(action, &QAction::triggered, this, [this, item] {
      std::optional<int> n = ask_(QString::fromUtf8(item.label), item.value, 0, item.max);
      if (!n) return;
      FaultCommand cmd;
      cmd.kind = FaultCommand::Kind::Arm;
      cmd.fault = item.fault;
      cmd.value = static_cast<uint32_t>(*n);
      sim_.ApplyFault(cmd);
      ShowArmed();
    });
    // A triggered item toggles its check mark; the armed state decides it (after the
    // question, also when it was cancelled).
    connect(action, &QAction::triggered, this, &FaultMenu::ShowArmed);
  }
  connect(this, &QMenu::aboutToShow, this, &FaultMenu::ShowArmed);
  addSeparator();
  QAction* off = addAction(QStringLiteral("Alle Störungen a&us"));
  connect(off, &QAction::triggered, this, [this] {
    FaultCommand cmd;
    cmd.kind = FaultCommand::Kind::Off;
    sim_.ApplyFault(cmd);
    ShowArmed();
  });
}

void FaultMenu::ShowArmed() {
  QStringList armed;
  for (const std::string& line : sim_.FaultListing()) {
    armed << QString::fromStdString(line.substr(0, line.find(' ')));
  }
  for (QAction* action : actions()) {
    if (action->isCheckable()) action->setChecked(armed.contains(action->data().toString()));
  }
}

QString FaultMenu::ArmedText(const std::vector<std::string>& listing) {
  struct Title {
    const char* name;
    const char* german;
    const char* unit;
  };
  static constexpr Title kTitles[] = {
      {"nak", "NAK", ""},
      {"silent", "keine Antwort", ""},
      {"offline", "ausgeschaltet", " s"},
      {"delay", "verzögert", " ms"},
      {"bad-lrc", "falscher LRC", ""},
      {"bad-check", "falsche Prüfsumme", ""},
  };
  QStringList parts;
  for (const std::string& line : listing) {
    const std::size_t blank = line.find(' ');
    const std::string name = line.substr(0, blank);
    QString part = QString::fromStdString(name);
    QString unit;
    for (const Title& t : kTitles) {
      if (name == t.name) {
        part = QString::fromUtf8(t.german);
        unit = QString::fromUtf8(t.unit);
      }
    }
    // A counted fault shows what is left (occurrences, seconds, milliseconds); without a
    // number it holds until cleared.
    if (blank != std::string::npos) part += QString::fromStdString(line.substr(blank)) + unit;
    parts << part;
  }
  return parts.join(QStringLiteral(", "));
}

}  // namespace brixola

// The menu "Störungen".
#include "faultmenu.h"

#include <QInputDialog>
#include <QStringList>

#include "app/simulator.h"

namespace brixola {

namespace {

struct Item {
  Fault fault;
  std::size_t accel;  // the accelerator's position in the fault's title
  const char* label;  // the dialog's question
  int value;          // the dialog's first value
  int max;
};

const Item kItems[] = {
    {Fault::Nak, 0, "NAK statt Antwort für die nächsten N Meldungen:", 1,
     static_cast<int>(kMaxFaultCount)},
    {Fault::Silent, 0, "Keine Antwort auf die nächsten N Meldungen:", 1,
     static_cast<int>(kMaxFaultCount)},
    {Fault::Offline, 0, "Abfragen ignorieren für S Sekunden:", 30,
     static_cast<int>(kMaxOfflineSeconds)},
    {Fault::Delay, 0, "Jede Antwort verzögern um D ms:", 500, static_cast<int>(kMaxDelayMs)},
    {Fault::BadLrc, 9, "Falscher LRC in den nächsten N Telegrammen:", 1,
     static_cast<int>(kMaxFaultCount)},
    {Fault::BadCheck, 8, "Falsche Prüfsumme in den nächsten N Antwortblöcken:", 1,
     static_cast<int>(kMaxFaultCount)},
};

// The item's text: the fault's German title, capitalised, with its accelerator ("Falscher
// &LRC ...").
QString ItemText(const Item& item) {
  const std::string_view title = FaultTitle(item.fault);
  QString text = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
  text[0] = text[0].toUpper();
  text.insert(static_cast<qsizetype>(item.accel), QLatin1Char('&'));
  return text + QStringLiteral(" ...");
}

}  // namespace

FaultMenu::FaultMenu(Simulator& sim, QWidget* parent, AskNumber ask)
    : QMenu(QStringLiteral("S&törungen"), parent), sim_(sim), ask_(std::move(ask)) {
  setObjectName(QStringLiteral("MStoer"));
  setToolTipsVisible(true);  // each item's tooltip says what it does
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
    QAction* action = addAction(ItemText(item));
    action->setToolTip(QString::fromUtf8(item.label).chopped(1));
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
  // A counted fault shows what is left (occurrences, seconds, milliseconds); without a number
  // it holds until cleared.
  QStringList parts;
  for (const std::string& line : listing) parts << QString::fromStdString(ListingLineText(line));
  return parts.join(QStringLiteral(", "));
}

}  // namespace brixola

// The menu "Störungen".
#include "faultmenu.h"

#include <QInputDialog>

#include "schankanlage.h"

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

FaultMenu::FaultMenu(Schankanlage& core, QWidget* parent, AskNumber ask)
    : QMenu(QStringLiteral("S&törungen"), parent), core_(core), ask_(std::move(ask)) {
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
    connect(action, &QAction::triggered, this, [this, item] {
      std::optional<int> n = ask_(QString::fromUtf8(item.label), item.value, 0, item.max);
      if (!n) return;
      FaultCommand cmd;
      cmd.kind = FaultCommand::Kind::Arm;
      cmd.fault = item.fault;
      cmd.value = static_cast<uint32_t>(*n);
      core_.ApplyFault(cmd);
    });
  }
  addSeparator();
  QAction* off = addAction(QStringLiteral("Alle Störungen a&us"));
  connect(off, &QAction::triggered, this, [this] {
    FaultCommand cmd;
    cmd.kind = FaultCommand::Kind::Off;
    core_.ApplyFault(cmd);
  });
}

}  // namespace brixola

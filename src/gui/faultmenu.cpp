// The menu "Störungen".
#include "faultmenu.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QVBoxLayout>

#include "app/simulator.h"

namespace brixola {

namespace {

// Which register types a fault applies to.
enum class Applies { Always, LineProtocol, BlockProtocol };

struct Item {
  Fault fault;
  std::size_t accel;  // the accelerator's position in the fault's title
  const char* label;  // the dialog's question
  int value;          // the dialog's first value
  int max;
  bool untilCleared;  // whether it may be armed until cleared (a delay holds until then anyway)
  Applies applies;
};

const Item kItems[] = {
    {Fault::Nak, 0, "NAK statt Antwort für die nächsten N Meldungen:", 1,
     static_cast<int>(kMaxFaultCount), true, Applies::Always},
    {Fault::Silent, 0, "Keine Antwort auf die nächsten N Meldungen:", 1,
     static_cast<int>(kMaxFaultCount), true, Applies::Always},
    {Fault::Offline, 0, "Abfragen ignorieren für S Sekunden:", 30,
     static_cast<int>(kMaxOfflineSeconds), true, Applies::Always},
    {Fault::Delay, 0, "Jede Antwort verzögern um D ms:", 500, static_cast<int>(kMaxDelayMs), false,
     Applies::Always},
    {Fault::BadLrc, 9, "Falscher LRC in den nächsten N Telegrammen:", 1,
     static_cast<int>(kMaxFaultCount), true, Applies::LineProtocol},
    {Fault::BadCheck, 8, "Falsche Prüfsumme in den nächsten N Antwortblöcken:", 1,
     static_cast<int>(kMaxFaultCount), true, Applies::BlockProtocol},
};

// The fault's dialog: the question with a number, and "bis auf Widerruf" where the fault may
// hold until cleared (the number is then not used and is disabled).
std::optional<FaultMenu::Answer> FaultDialog(QWidget* parent, const QString& label, int value,
                                             int min, int max, bool untilCleared) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("FaultDialog"));
  dialog.setWindowTitle(QStringLiteral("Störungen"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* question = new QLabel(label, &dialog);
  auto* number = new QSpinBox(&dialog);
  number->setObjectName(QStringLiteral("Number"));
  number->setRange(min, max);
  number->setValue(value);
  question->setBuddy(number);
  layout->addWidget(question);
  layout->addWidget(number);
  QCheckBox* untilClearedBox = nullptr;
  if (untilCleared) {
    untilClearedBox = new QCheckBox(QStringLiteral("&bis auf Widerruf"), &dialog);
    untilClearedBox->setObjectName(QStringLiteral("UntilCleared"));
    untilClearedBox->setToolTip(QStringLiteral("Die Störung bleibt, bis sie ausgeschaltet wird"));
    QObject::connect(untilClearedBox, &QCheckBox::toggled, number, &QWidget::setDisabled);
    layout->addWidget(untilClearedBox);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  number->setFocus();
  number->selectAll();
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  FaultMenu::Answer answer;
  if (untilClearedBox == nullptr || !untilClearedBox->isChecked()) answer.number = number->value();
  return answer;
}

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
    ask_ = [parent](const QString& label, int value, int min, int max, bool untilCleared) {
      return FaultDialog(parent, label, value, min, max, untilCleared);
    };
  }
  for (const Item& item : kItems) {
    QAction* action = addAction(ItemText(item));
    action->setToolTip(QString::fromUtf8(item.label).chopped(1));
    action->setCheckable(true);  // checked while the fault is armed
    action->setData(QString::fromLatin1(FaultName(item.fault).data(),
                                        static_cast<qsizetype>(FaultName(item.fault).size())));
    action->setProperty("applies", static_cast<int>(item.applies));
    connect(action, &QAction::triggered, this, [this, item] {
      std::optional<Answer> answer =
          ask_(QString::fromUtf8(item.label), item.value, 0, item.max, item.untilCleared);
      if (!answer) return;
      FaultCommand cmd;
      cmd.kind = FaultCommand::Kind::Arm;
      cmd.fault = item.fault;
      if (answer->number) cmd.value = static_cast<uint32_t>(*answer->number);
      sim_.ApplyFault(cmd);
      ShowArmed();
    });
    // A triggered item toggles its check mark; the armed state decides it (after the
    // question, also when it was cancelled).
    connect(action, &QAction::triggered, this, &FaultMenu::ShowArmed);
  }
  connect(this, &QMenu::aboutToShow, this, &FaultMenu::ShowArmed);
  connect(this, &QMenu::aboutToShow, this, &FaultMenu::ShowApplicable);
  connect(&sim_, &Simulator::konfigChanged, this, &FaultMenu::ShowApplicable);
  ShowApplicable();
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

void FaultMenu::ShowApplicable() {
  const bool block = sim_.Konfig().KassenTyp == 2;  // TARVENIK speaks the block protocol
  for (QAction* action : actions()) {
    const QVariant applies = action->property("applies");
    if (!applies.isValid()) continue;
    switch (static_cast<Applies>(applies.toInt())) {
      case Applies::Always:
        action->setEnabled(true);
        break;
      case Applies::LineProtocol:
        action->setEnabled(!block);
        break;
      case Applies::BlockProtocol:
        action->setEnabled(block);
        break;
    }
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

#include "messagebox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QSpacerItem>
#include <QTranslator>

namespace brixola {

QTranslator* InstallGermanTranslations(QCoreApplication& app) {
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_de"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  return translator;
}

std::unique_ptr<QMessageBox> MakeMessageBox(QMessageBox::Icon icon, const QString& title,
                                            const QString& text, const QString& details,
                                            QMessageBox::StandardButtons buttons, QWidget* parent) {
  // A blank title: with an empty one the platform shows the program's name instead.
  const QString shownTitle = title.isEmpty() ? QStringLiteral(" ") : title;
  auto box = std::make_unique<QMessageBox>(icon, shownTitle, text, buttons, parent);
  if (!details.isEmpty()) box->setInformativeText(details);

  // The window manager cuts a title wider than the box. The title bar's font is not known
  // here: the bold window font with a margin, and room for the title bar's own buttons.
  if (!title.isEmpty()) {
    QFont bold = box->font();
    bold.setBold(true);
    constexpr int kTitleBarButtons = 120;
    const int wanted = QFontMetrics(bold).horizontalAdvance(title) * 5 / 4 + kTitleBarButtons;
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
      grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                    grid->rowCount(), 0, 1, grid->columnCount());
    }
  }
  return box;
}

}  // namespace brixola

// brixola-bench-window: the window program with bookings already in its send queue, for the
// link benchmark's data requests (the window has no way to queue bookings but its form). It
// starts like brixola, queues `--book N` bookings through the core's booking entry (table
// 1..9999, PLU 1..N, quantity 1) and prints "READY" once they are queued.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mainscreen.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Brixola"));
  int count = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--book") == 0) count = std::atoi(argv[i + 1]);
  }
  brixola::TMainScreen mainScreen;
  mainScreen.show();  // FormShow: settings file, port, info texts
  for (int i = 0; i < count; ++i) {
    brixola::BookingEntry entry;
    entry.service = 1;
    entry.table = i % 9999 + 1;
    entry.plu = i % 99999 + 1;
    entry.quantity = 1;
    mainScreen.Sim().SendBtnClick(entry);
  }
  std::printf("READY\n");
  std::fflush(stdout);
  return QApplication::exec();
}

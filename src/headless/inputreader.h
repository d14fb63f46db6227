// The console front end's standard input, read without blocking the event loop: what comes in
// is handed over as it arrives, and its end once. One implementation per platform:
// inputreader_posix.cpp (a notifier on the descriptor), inputreader_win.cpp (a thread that
// reads the input handle, since Windows cannot watch a console or pipe from the event loop).
#pragma once

#include <QByteArray>
#include <QObject>
#include <memory>

namespace brixola {

class InputReader : public QObject {
  Q_OBJECT

 public:
  explicit InputReader(int fd, QObject* parent = nullptr);
  ~InputReader() override;

  // Off: nothing more is read until it is on again (the reader's own flow control, for a
  // console that holds many lines waiting).
  void SetEnabled(bool on);

 signals:
  void received(const QByteArray& bytes);
  void ended();  // the input is closed (or failed); nothing is read after it

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace brixola

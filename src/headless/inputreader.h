// The console front end's standard input, read without blocking the event loop: what comes in
// is handed over as it arrives, and its end once. A thread reads (inputreader.cpp); the read
// itself is the platform's (inputreader_posix.cpp, inputreader_win.cpp).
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

// Reads what the descriptor has, blocking until there is something: the count, 0 at its end,
// negative on an error.
long ReadInput(int fd, char* into, unsigned long max);

}  // namespace brixola

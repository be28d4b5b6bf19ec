#pragma once
// Answers a real modal window (a QDialog's exec, a QFileDialog, a form shown
// modally) the way a person does, without racing it:
//
//   ztest::ModalAnswer answer = ztest::ModalAnswer::For<TFormOptions>("the options dialog",
//       [](TFormOptions* d) { d->ButtonOK->click(); });
//   form->ActionOptions->trigger();   // returns when the dialog is closed
//
// From the event loop (also the dialog's own) it looks for the modal window
// until it shows, runs `act` on it once, and keeps looking until it is gone.
// A window that does not show, or stays open after `act`, fails the test
// with a message naming it (class, object name, title) once the deadline
// passes, and is then closed, so the test goes on instead of hanging (a
// matching window that comes up after that is closed at once). The
// destructor fails the same way when the window never showed or is still
// open. Message boxes and file dialogs of the dialog service are answered by
// TestEnv's responder instead; this is for windows a test drives itself.
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>

#include "TestEnv.h"

namespace ztest {

// "QFileDialog \"name\" 'Öffnen'": the window's class, object name and title.
QString DescribeWindow(const QWidget* w);

// The last resort of every test program (installed by the test main): a
// modal window that stays up for kModalLimitMs with no answer of this kind
// at work on it fails the running test naming it and is closed, so no test
// hangs on a window nobody answers.
constexpr int kModalLimitMs = 2 * kWaitMs;
void WatchModalWindows();

class [[nodiscard]] ModalAnswer {
 public:
  using Matcher = std::function<bool(QWidget*)>;
  using Action = std::function<void(QWidget*)>;

  // `what` names the awaited window in failures ("the options dialog").
  ModalAnswer(QString what, Matcher matches, Action act, int timeoutMs = kWaitMs);
  ~ModalAnswer();
  ModalAnswer(const ModalAnswer&) = delete;
  ModalAnswer& operator=(const ModalAnswer&) = delete;

  // The next modal window of type W (any modal window for QWidget).
  template <typename W>
  static ModalAnswer For(QString what, std::function<void(W*)> act, int timeoutMs = kWaitMs) {
    return ModalAnswer(
        std::move(what), [](QWidget* w) { return qobject_cast<W*>(w) != nullptr; },
        [act = std::move(act)](QWidget* w) { act(qobject_cast<W*>(w)); }, timeoutMs);
  }
  // The next modal window of type W with that object name.
  template <typename W>
  static ModalAnswer Named(const QString& objectName, std::function<void(W*)> act, int timeoutMs = kWaitMs) {
    return ModalAnswer(
        objectName, [objectName](QWidget* w) { return qobject_cast<W*>(w) && w->objectName() == objectName; },
        [act = std::move(act)](QWidget* w) { act(qobject_cast<W*>(w)); }, timeoutMs);
  }

  bool Shown() const { return state_ != State::Waiting; }
  // Whether this answer works on w (acts on it or waits for it to close).
  bool Handles(const QWidget* w) const {
    return w && window_.data() == w && (state_ == State::Acting || state_ == State::Watching);
  }
  // Acted on and gone.
  bool Done() const { return state_ == State::Done; }
  // Gave up, with the failure told (the window closed).
  bool Failed() const { return state_ == State::Failed; }
  // Runs the event loop until Done (for a window opened from an event
  // rather than by a call that blocks); false when it gave up.
  bool Wait();

 private:
  enum class State { Waiting, Acting, Watching, Done, Failed };
  void Look();
  void Fail(const QString& why, QWidget* close);

  QString what_;
  Matcher matches_;
  Action act_;
  int timeoutMs_;
  State state_ = State::Waiting;
  QPointer<QWidget> window_;
  QElapsedTimer clock_;
  QTimer timer_;
};

// Modal windows that come one after another (the notices a long operation
// shows on its way), each answered by the next queued answer as a
// ModalAnswer does: armed once its window is up, it acts once and keeps
// looking until the window is gone. A watched window that comes while the
// next answer is for another, or with none queued, fails the test naming
// it and is closed; so do answers still queued when this goes.
class [[nodiscard]] ModalAnswers {
 public:
  // `watched`: the windows this stands for (nullptr: only those queued).
  explicit ModalAnswers(ModalAnswer::Matcher watched = nullptr);
  ~ModalAnswers();
  ModalAnswers(const ModalAnswers&) = delete;
  ModalAnswers& operator=(const ModalAnswers&) = delete;

  void Queue(QString what, ModalAnswer::Matcher matches, ModalAnswer::Action act);
  // The next window of type W with that object name.
  template <typename W>
  void QueueNamed(const QString& objectName, std::function<void(W*)> act) {
    Queue(
        objectName, [objectName](QWidget* w) { return qobject_cast<W*>(w) && w->objectName() == objectName; },
        [act = std::move(act)](QWidget* w) { act(qobject_cast<W*>(w)); });
  }
  // Answers not yet used (the one at work included until its window is gone).
  int Pending() const {
    return static_cast<int>(queue_.size()) + (current_ && !current_->Done() && !current_->Failed() ? 1 : 0);
  }

 private:
  struct Entry {
    QString what;
    ModalAnswer::Matcher matches;
    ModalAnswer::Action act;
  };
  void Look();

  ModalAnswer::Matcher watched_;
  std::deque<Entry> queue_;
  std::unique_ptr<ModalAnswer> current_;
  QTimer timer_;
};

}  // namespace ztest

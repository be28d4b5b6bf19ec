#include "ModalAnswer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QMetaObject>
#include <cstdio>
#include <vector>

namespace ztest {
namespace {

// The window in front first, then any other modal window that is up.
QWidget* FindModal(const ModalAnswer::Matcher& matches) {
  QWidget* front = QApplication::activeModalWidget();
  if (front && front->isVisible() && matches(front)) return front;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != front && w->isVisible() && w->isModal() && matches(w)) return w;
  return nullptr;
}

// The answerers alive, so one that gave up leaves a window to another
// that is waiting for it.
std::vector<const ModalAnswer*>& Live() {
  static std::vector<const ModalAnswer*> live;
  return live;
}

void CloseWindow(QWidget* w) {
  if (!w) return;
  if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
  if (w->isVisible()) w->close();
  if (w->isVisible()) w->hide();  // ends an exec even when the window refuses to close
}

}  // namespace

void WatchModalWindows() {
  static QTimer* watch = nullptr;
  if (watch || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  watch = new QTimer(QCoreApplication::instance());
  watch->setInterval(1000);
  static QPointer<QWidget> up;
  static QElapsedTimer since;
  QObject::connect(watch, &QTimer::timeout, [] {
    QWidget* w = QApplication::activeModalWidget();
    bool handled = false;
    for (const ModalAnswer* a : Live()) handled = handled || a->Handles(w);
    if (w != up.data() || handled) {
      up = w;
      since.start();
      return;
    }
    if (!w || since.elapsed() < kModalLimitMs) return;
    const std::string what = DescribeWindow(w).toStdString();
    if (::testing::UnitTest::GetInstance()->current_test_info())
      ADD_FAILURE() << "the modal window " << what << " stayed up for " << kModalLimitMs / 1000
                    << " s with nobody to answer it";
    else
      std::fprintf(stderr, "the modal window %s stayed up with nobody to answer it\n", what.c_str());
    CloseWindow(w);
    since.start();
  });
  watch->start();
}

QString DescribeWindow(const QWidget* w) {
  if (!w) return QStringLiteral("(none)");
  return QStringLiteral("%1 \"%2\" '%3'")
      .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), w->windowTitle());
}

ModalAnswer::ModalAnswer(QString what, Matcher matches, Action act, int timeoutMs)
    : what_(std::move(what)), matches_(std::move(matches)), act_(std::move(act)), timeoutMs_(timeoutMs) {
  Live().push_back(this);
  clock_.start();
  timer_.setInterval(5);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
  timer_.start();
}

ModalAnswer::~ModalAnswer() {
  timer_.stop();
  std::erase(Live(), this);
  if (state_ == State::Waiting)
    ADD_FAILURE() << what_.toStdString() << " never showed";
  else if (state_ == State::Watching && window_ && window_->isVisible())
    Fail(QStringLiteral("is still open when the test goes on"), window_);
}

bool ModalAnswer::Wait() {
  // Look() gives up at its own deadline.
  WaitFor([this] { return state_ == State::Done || state_ == State::Failed; }, 2 * timeoutMs_ + 1000);
  return state_ == State::Done;
}

void ModalAnswer::Fail(const QString& why, QWidget* close) {
  state_ = State::Failed;
  ADD_FAILURE() << what_.toStdString() << " " << why.toStdString() << " (" << DescribeWindow(close).toStdString()
                << ")";
  CloseWindow(close);
}

void ModalAnswer::Look() {
  switch (state_) {
    case State::Waiting: {
      if (QWidget* w = FindModal(matches_)) {
        window_ = w;
        state_ = State::Acting;
        clock_.restart();
        // Acts from an event of its own, so the looks go on while the
        // answer runs (a box it opens in turn, a long operation it starts).
        QMetaObject::invokeMethod(
            &timer_,
            [this] {
              if (state_ != State::Acting) return;
              if (window_) act_(window_);
              if (state_ != State::Acting) return;
              state_ = State::Watching;
              clock_.restart();  // the window now has the full deadline to close
              Look();
            },
            Qt::QueuedConnection);
        return;
      }
      if (clock_.elapsed() < timeoutMs_) return;
      // Whatever modal window is up instead keeps the test from going on.
      QWidget* other = QApplication::activeModalWidget();
      Fail(QStringLiteral("did not show within %1 s; up instead").arg(timeoutMs_ / 1000), other);
      return;
    }
    case State::Acting: {
      // The answer itself is stuck, mostly in a window it opened that
      // nobody answers: that one is named and closed.
      if (clock_.elapsed() < timeoutMs_) return;
      QWidget* front = QApplication::activeModalWidget();
      if (front && front != window_) {
        ADD_FAILURE() << "while " << what_.toStdString() << " was answered, " << DescribeWindow(front).toStdString()
                      << " stayed open for " << timeoutMs_ / 1000 << " s";
        CloseWindow(front);
        clock_.restart();
      }
      return;
    }
    case State::Watching:
      if (!window_ || !window_->isVisible()) {
        state_ = State::Done;
        timer_.stop();
        return;
      }
      if (clock_.elapsed() >= timeoutMs_)
        Fail(QStringLiteral("stayed open for %1 s after it was answered").arg(timeoutMs_ / 1000), window_);
      return;
    case State::Failed:
      // Keeps looking: nothing it gave up on may block the test later.
      if (window_) {
        if (window_->isVisible()) CloseWindow(window_);
      } else if (QWidget* w = FindModal(matches_)) {
        for (const ModalAnswer* a : Live())
          if (a != this && a->state_ == State::Waiting && a->matches_(w)) return;
        CloseWindow(w);
      }
      return;
    case State::Done:
      return;
  }
}

ModalAnswers::ModalAnswers(ModalAnswer::Matcher watched) : watched_(std::move(watched)) {
  timer_.setInterval(5);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
  timer_.start();
}

ModalAnswers::~ModalAnswers() {
  timer_.stop();
  current_.reset();
  for (const Entry& e : queue_) ADD_FAILURE() << e.what.toStdString() << " never showed";
}

void ModalAnswers::Queue(QString what, ModalAnswer::Matcher matches, ModalAnswer::Action act) {
  queue_.push_back({std::move(what), std::move(matches), std::move(act)});
}

void ModalAnswers::Look() {
  if (current_) {
    if (!current_->Done() && !current_->Failed()) return;
    current_.reset();
  }
  if (!queue_.empty()) {
    if (FindModal(queue_.front().matches)) {
      Entry e = std::move(queue_.front());
      queue_.pop_front();
      current_ = std::make_unique<ModalAnswer>(std::move(e.what), std::move(e.matches), std::move(e.act));
      return;
    }
  }
  if (!watched_) return;
  if (QWidget* w = FindModal(watched_)) {
    if (queue_.empty())
      ADD_FAILURE() << DescribeWindow(w).toStdString() << " came with no answer queued";
    else
      ADD_FAILURE() << DescribeWindow(w).toStdString() << " came while " << queue_.front().what.toStdString()
                    << " was awaited";
    CloseWindow(w);
  }
}

}  // namespace ztest

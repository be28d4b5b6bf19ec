#pragma once
// Answers every modal dialog that opens while it lives, as a person would:
// each new one is handed to `answer` (which closes it) and its title kept.
// A dialog still open 30 s after its answer is closed by force and named
// in Stuck(), so the test fails naming it instead of hanging.
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace ztest {

class ModalAnswerer {
 public:
  explicit ModalAnswerer(std::function<void(QDialog*)> answer) : answer_(std::move(answer)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
    timer_.start();
  }
  ModalAnswerer(const ModalAnswerer&) = delete;
  ModalAnswerer& operator=(const ModalAnswerer&) = delete;

  const QStringList& Seen() const { return seen_; }
  const QStringList& Stuck() const { return stuck_; }

 private:
  void Look() {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!d || !d->isVisible()) return;
    if (d != current_) {
      current_ = d;
      deadline_ = QDeadlineTimer(30000);
      seen_ << d->windowTitle();
      answer_(d);
    } else if (deadline_.hasExpired()) {
      stuck_ << d->windowTitle();
      d->done(QDialog::Rejected);
    }
  }
  std::function<void(QDialog*)> answer_;
  QTimer timer_;
  QPointer<QDialog> current_;
  QDeadlineTimer deadline_;
  QStringList seen_, stuck_;
};

}  // namespace ztest

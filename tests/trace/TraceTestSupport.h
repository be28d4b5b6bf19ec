#pragma once
// Helpers of the trace tests: whole-file reads and acting on the next modal
// dialog.
#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

namespace tracetest {

inline QByteArray ReadAll(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs `f` on the next modal dialog as soon as it is shown.
inline void OnNextModal(std::function<void(QWidget*)> f) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, f] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      f(w);
    }
  });
  timer->start();
}

}  // namespace tracetest

#pragma once
// Helpers of the trace tests: whole-file reads and acting on the next modal
// dialog.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "ModalAnswer.h"

namespace tracetest {

inline QByteArray ReadAll(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs `f` on the next modal dialog as soon as it is shown, and keeps
// looking until it is gone (keep the answer while the dialog may be up).
[[nodiscard]] inline ztest::ModalAnswer OnNextModal(std::function<void(QWidget*)> f,
                                                   const QString& what = QStringLiteral("the settings dialog")) {
  return ztest::ModalAnswer::For<QWidget>(what, std::move(f));
}

}  // namespace tracetest

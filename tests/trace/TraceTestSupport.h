#pragma once
// Helpers of the trace tests: whole-file reads, acting on the next modal
// dialog, and a curve's points as vectors for comparisons.
#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "zchart/SeriesSource.h"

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

inline std::vector<double> Xs(const zchart::SeriesSource& c) {
  std::vector<double> v;
  for (std::size_t i = 0; i < c.Count(); ++i) v.push_back(c.X(i));
  return v;
}
inline std::vector<double> Ys(const zchart::SeriesSource& c) {
  std::vector<double> v;
  for (std::size_t i = 0; i < c.Count(); ++i) v.push_back(c.Y(i));
  return v;
}

}  // namespace tracetest

#pragma once
// Whole files as bytes, for the file tests.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace filestest {

inline QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
  return f.readAll();
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

}  // namespace filestest

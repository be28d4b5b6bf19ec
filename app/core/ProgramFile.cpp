#include "core/ProgramFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include "platform/Codec1252.h"

namespace zcore {
namespace {

QString Decode(const QByteArray& bytes) {
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes.mid(3));
    if (!utf8.hasError()) return text;
  }
  return zplat::FromAnsi(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The codec turns what it cannot store into '?', so such a line does not
// come back as it was.
bool Storable(const QString& line) { return zplat::FromAnsi(zplat::ToAnsi(line)) == line; }

}  // namespace

QStringList SplitTextBytes(const QByteArray& bytes) {
  const QString text = Decode(bytes);
  QStringList lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text.at(i);
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
    lines << text.mid(start, i - start);
    if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  if (start < n) lines << text.mid(start);
  return lines;
}

bool ReadTextFile(const QString& path, QStringList& lines, QString& error) {
  QFile f(path);
  const QFileInfo info(path);
  if (info.isDir()) {
    error = QStringLiteral("Datei %1 kann nicht geöffnet werden: Es ist ein Verzeichnis.").arg(path);
    return false;
  }
  if (!f.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("Datei %1 kann nicht geöffnet werden: %2").arg(path, f.errorString());
    return false;
  }
  if (f.size() > kMaxTextFileBytes) {
    error = QStringLiteral("Datei %1 ist zu groß für das Dateifenster (mehr als %2 MB).")
                .arg(path)
                .arg(kMaxTextFileBytes / (1024 * 1024));
    return false;
  }
  const QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError) {
    error = QStringLiteral("Datei %1 kann nicht gelesen werden: %2").arg(path, f.errorString());
    return false;
  }
  lines = SplitTextBytes(bytes);
  return true;
}

int FirstUnstorableLine(const QStringList& lines) {
  for (int i = 0; i < lines.size(); ++i)
    if (!Storable(lines[i])) return i;
  return -1;
}

bool WriteTextFile(const QString& path, const QStringList& lines, QString& error) {
  const int bad = FirstUnstorableLine(lines);
  if (bad >= 0) {
    error = QStringLiteral("Datei %1 wurde nicht gespeichert: Zeile %2 enthält Zeichen, die in einer 8-Bit-Textdatei "
                           "nicht gespeichert werden können.")
                .arg(path)
                .arg(bad + 1);
    return false;
  }
  const QFileInfo info(path);
  // A file without any write permission counts as read-only also for a
  // user whom the system would let replace it.
  constexpr QFileDevice::Permissions kWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
  if (info.exists() && (!info.isFile() || !info.isWritable() || !(info.permissions() & kWrite))) {
    error = QStringLiteral("Datei %1 kann nicht geschrieben werden: Zugriff verweigert.").arg(path);
    return false;
  }
  std::string bytes;
  for (const QString& l : lines) {
    bytes += zplat::ToAnsi(l);
    bytes += "\r\n";
  }
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    error = QStringLiteral("Datei %1 kann nicht geschrieben werden: %2").arg(path, f.errorString());
    return false;
  }
  if (f.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) || !f.commit()) {
    error = QStringLiteral("Datei %1 kann nicht geschrieben werden: %2").arg(path, f.errorString());
    return false;
  }
  return true;
}

}  // namespace zcore

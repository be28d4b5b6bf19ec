#include "core/ProgramFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <cstring>

#include "platform/Codec1252.h"
#include "platform/FileRead.h"

namespace zcore {
namespace {

// The mark alone does not decide: if the bytes after it are not valid UTF-8, the whole file, mark
// included, is read as 8-bit text. encoding may be null when the caller does not need to know.
QString Decode(const QByteArray& bytes, TextEncoding* encoding) {
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes.mid(3));
    if (!utf8.hasError()) {
      if (encoding) *encoding = TextEncoding::Utf8Bom;
      return text;
    }
  }
  if (encoding) *encoding = TextEncoding::Ansi;
  return zplat::FromAnsi(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The codec turns what it cannot store into '?', so such a line does not
// come back as it was.
bool Storable(const QString& line) { return zplat::FromAnsi(zplat::ToAnsi(line)) == line; }

}  // namespace

// CR, LF and CR LF each end a line, also mixed in one file. "A\r\nB\rC\n" gives A, B, C: a line
// end at the very end adds no empty line, but "A\n\n" gives A and an empty line. Empty input gives
// an empty list.
QStringList SplitTextBytes(const QByteArray& bytes, TextEncoding* encoding) {
  const QString text = Decode(bytes, encoding);
  QStringList lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text.at(i);
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
    lines << text.mid(start, i - start);
    // Steps over the LF of a CR LF pair, which would otherwise add an empty line after each line.
    if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  if (start < n) lines << text.mid(start);
  return lines;
}

bool ReadFileBytes(const QString& path, QByteArray& bytes, QString& error) {
  std::string data;
  int err = 0;
  switch (zplat::ReadRegularFile(QFile::encodeName(path).toStdString(), static_cast<std::size_t>(kMaxTextFileBytes),
                                 data, &err)) {
    case zplat::FileReadResult::Ok:
      bytes = QByteArray(data.data(), static_cast<qsizetype>(data.size()));
      return true;
    case zplat::FileReadResult::NotRegular:
      error = QFileInfo(path).isDir()
                  ? QCoreApplication::translate("ProgramFile", "Datei %1 kann nicht geöffnet werden: Es ist ein Verzeichnis.").arg(path)
                  : QCoreApplication::translate("ProgramFile", "Datei %1 kann nicht geöffnet werden: Es ist keine gewöhnliche Datei "
                                   "(ein Gerät, eine FIFO oder ein Socket).")
                        .arg(path);
      return false;
    case zplat::FileReadResult::TooLarge:
      error = QCoreApplication::translate("ProgramFile", "Datei %1 ist zu groß für das Dateifenster (mehr als %2 MB).")
                  .arg(path)
                  .arg(kMaxTextFileBytes / (1024 * 1024));
      return false;
    case zplat::FileReadResult::NotFound:
    case zplat::FileReadResult::Error:
      break;
  }
  error = QCoreApplication::translate("ProgramFile", "Datei %1 kann nicht geöffnet werden: %2").arg(path, QString::fromLocal8Bit(std::strerror(err)));
  return false;
}

bool ReadTextFile(const QString& path, QStringList& lines, QString& error, TextEncoding* encoding) {
  QByteArray bytes;
  // On failure lines and encoding keep their old values, and error holds the message.
  if (!ReadFileBytes(path, bytes, error)) return false;
  lines = SplitTextBytes(bytes, encoding);
  return true;
}

int FirstUnstorableLine(const QStringList& lines) {
  for (int i = 0; i < lines.size(); ++i)
    if (!Storable(lines[i])) return i;
  return -1;
}

bool WriteTextFile(const QString& path, const QStringList& lines, QString& error, TextEncoding encoding) {
  const int bad = encoding == TextEncoding::Ansi ? FirstUnstorableLine(lines) : -1;
  if (bad >= 0) {
    error = QCoreApplication::translate("ProgramFile", "Datei %1 wurde nicht gespeichert: Zeile %2 enthält Zeichen, die in einer 8-Bit-Textdatei "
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
    error = QCoreApplication::translate("ProgramFile", "Datei %1 kann nicht geschrieben werden: Zugriff verweigert.").arg(path);
    return false;
  }
  // A file read as UTF-8 goes back as 8-bit text when every line fits
  // (the form the controller files have), else as UTF-8 with its mark.
  if (encoding == TextEncoding::Utf8Bom && FirstUnstorableLine(lines) < 0) {
    QString ansiError;
    if (WriteTextFile(path, lines, ansiError, TextEncoding::Ansi)) return true;
  }
  QByteArray bytes;
  if (encoding == TextEncoding::Utf8Bom) {
    bytes = "\xEF\xBB\xBF";
    for (const QString& l : lines) bytes += l.toUtf8() + "\r\n";
  } else {
    for (const QString& l : lines) {
      const std::string b = zplat::ToAnsi(l);
      bytes.append(b.data(), static_cast<qsizetype>(b.size()));
      bytes += "\r\n";
    }
  }
  // What is saved must read back as these lines.
  if (SplitTextBytes(bytes) != lines) {
    error = QCoreApplication::translate("ProgramFile", "Datei %1 wurde nicht gespeichert: Der Text würde beim nächsten Öffnen nicht so gelesen, "
                           "wie er hier steht (Zeilenumbruch in einer Zeile, oder die erste Zeile beginnt mit den "
                           "Zeichen einer UTF-8-Kennung).")
                .arg(path);
    return false;
  }
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    error = QCoreApplication::translate("ProgramFile", "Datei %1 kann nicht geschrieben werden: %2").arg(path, f.errorString());
    return false;
  }
  if (f.write(bytes) != static_cast<qint64>(bytes.size()) || !f.commit()) {
    error = QCoreApplication::translate("ProgramFile", "Datei %1 kann nicht geschrieben werden: %2").arg(path, f.errorString());
    return false;
  }
  return true;
}

}  // namespace zcore

#pragma once
// Program, parameter and script files as the file and upload windows load
// and save them: 8-bit text (Windows-1252), one line per command.
//
// Reading takes the whole file or nothing: lines end at CR LF, a lone CR or
// a lone LF; a final line break adds no empty line; every byte value
// round-trips (NUL included). A file that starts with the UTF-8 byte-order
// mark and is valid UTF-8 is read as UTF-8 without the mark. Only regular
// files are read (a device or FIFO is refused before anything is read),
// and the size limit holds for the bytes actually read.
// Writing puts CR LF after every line and replaces the file atomically, so
// a failed or interrupted save leaves the old file whole. A file read as
// UTF-8 is saved as 8-bit text when every line fits, else as UTF-8 with its
// mark, so nothing is replaced and it reads back alike; and a text
// that would not read back as the same lines (a character the 8-bit code
// page cannot store, a first line that would read as a byte-order mark) is
// not written at all.
#include <QString>
#include <QStringList>

namespace zcore {

// Files larger than this are not loaded into a text window.
inline constexpr qint64 kMaxTextFileBytes = 64 * 1024 * 1024;

enum class TextEncoding { Ansi, Utf8Bom };

// false with a message for the user in `error`; `lines` is then untouched.
bool ReadTextFile(const QString& path, QStringList& lines, QString& error, TextEncoding* encoding = nullptr);
// The file's bytes as ReadTextFile reads them (the same checks and messages).
bool ReadFileBytes(const QString& path, QByteArray& bytes, QString& error);
// Splits 8-bit file bytes into lines (the rules above).
QStringList SplitTextBytes(const QByteArray& bytes, TextEncoding* encoding = nullptr);
// false with a message in `error`; the file is then as it was.
bool WriteTextFile(const QString& path, const QStringList& lines, QString& error,
                   TextEncoding encoding = TextEncoding::Ansi);
// -1 when every line can be stored as 8-bit text, else the 0-based line.
int FirstUnstorableLine(const QStringList& lines);

}  // namespace zcore

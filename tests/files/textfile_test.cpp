// Program, parameter and script files on disk: 8-bit text with CR LF,
// whole or nothing on reading, atomic on writing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "FileBytes.h"
#include "TestEnv.h"
#include "core/ProgramFile.h"
#include "platform/Codec1252.h"
#include "platform/FileRead.h"

using filestest::ReadBytes;
using filestest::WriteBytes;

TEST(TextFile, SplitsLinesAtEveryKindOfLineEnd) {
  struct Row {
    QByteArray bytes;
    QStringList lines;
  };
  const Row rows[] = {
      {"", {}},
      {"V100", {"V100"}},
      {"V100\r\nM\r\n", {"V100", "M"}},
      {"V100\nM\n", {"V100", "M"}},
      {"V100\rM\r", {"V100", "M"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\r\nb\r\rc", {"a", "", "b", "", "c"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\r\n", {""}},
      {"\xEF\xBB\xBFV100 ; \xC3\xA4nderung\r\n", {QString::fromUtf8("V100 ; \xC3\xA4nderung")}},
      // A byte-order mark before bytes that are not UTF-8: read as 8-bit, nothing dropped.
      {"\xEF\xBB\xBF\xE4", {zplat::FromAnsi(std::string("\xEF\xBB\xBF\xE4"))}},
      {"\xE4nderung", {QString::fromUtf8("\xC3\xA4nderung")}},
  };
  for (const auto& r : rows) EXPECT_EQ(zcore::SplitTextBytes(r.bytes), r.lines) << r.bytes.toHex().toStdString();
}

TEST(TextFile, EveryByteRoundTrips) {
  ztest::TestEnv env;
  QByteArray all;
  for (int b = 0; b < 256; ++b)
    if (b != '\r' && b != '\n') all.append(static_cast<char>(b));
  const QString path = QString::fromStdString(env.Path("binary.mcl"));
  const QByteArray longLine(200000, 'A');
  WriteBytes(path, all + "\r\n" + longLine + "\r\n");
  QStringList lines;
  QString error;
  ASSERT_TRUE(zcore::ReadTextFile(path, lines, error)) << error.toStdString();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0].size(), all.size()) << "a NUL byte does not end the line";
  EXPECT_EQ(lines[1].size(), longLine.size()) << "long lines are not cut";
  const QString copy = QString::fromStdString(env.Path("copy.mcl"));
  ASSERT_TRUE(zcore::WriteTextFile(copy, lines, error)) << error.toStdString();
  EXPECT_EQ(ReadBytes(copy), all + "\r\n" + longLine + "\r\n");
}

TEST(TextFile, WritesCrLfAfterEveryLine) {
  ztest::TestEnv env;
  const QString path = QString::fromStdString(env.Path("p.mcp"));
  QString error;
  ASSERT_TRUE(zcore::WriteTextFile(path, {"PROGSEQ", "", QString::fromUtf8("; \xC3\xA4 \xE2\x82\xAC")}, error));
  EXPECT_EQ(ReadBytes(path), QByteArray("PROGSEQ\r\n\r\n; \xE4 \x80\r\n"));
  ASSERT_TRUE(zcore::WriteTextFile(path, {}, error));
  EXPECT_EQ(ReadBytes(path), QByteArray());
}

TEST(TextFile, UnstorableTextIsNotWrittenAndTheOldFileStays) {
  ztest::TestEnv env;
  const QString path = QString::fromStdString(env.Path("p.mcl"));
  WriteBytes(path, "OLD\r\n");
  QString error;
  EXPECT_FALSE(zcore::WriteTextFile(path, {"V100", QString::fromUtf8("; \xE6\x97\xA5")}, error));
  EXPECT_TRUE(error.contains("Zeile 2")) << error.toStdString();
  EXPECT_EQ(ReadBytes(path), QByteArray("OLD\r\n"));
  EXPECT_EQ(zcore::FirstUnstorableLine({"a", "?", QString::fromUtf8("\xE2\x82\xAC")}), -1);
}

TEST(TextFile, FailuresLeaveLinesAndFilesAlone) {
  ztest::TestEnv env;
  const QString dir = QString::fromStdString(env.Path("d"));
  QDir().mkpath(dir);
  QStringList lines{"keep"};
  QString error;
  EXPECT_FALSE(zcore::ReadTextFile(dir + "/missing.mcl", lines, error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(zcore::ReadTextFile(dir, lines, error)) << "a folder is no file";
  EXPECT_EQ(lines, QStringList{"keep"});

  // Unreadable and unwritable files (root may read and write anything).
  const QString locked = dir + "/locked.mcl";
  WriteBytes(locked, "OLD\r\n");
  ::chmod(locked.toLocal8Bit().constData(), 0);
  if (::geteuid() != 0) {
    EXPECT_FALSE(zcore::ReadTextFile(locked, lines, error));
    EXPECT_EQ(lines, QStringList{"keep"});
  }
  ::chmod(locked.toLocal8Bit().constData(), 0444);
  EXPECT_FALSE(zcore::WriteTextFile(locked, {"NEW"}, error)) << "a read-only file is not replaced";
  ::chmod(locked.toLocal8Bit().constData(), 0644);
  EXPECT_EQ(ReadBytes(locked), QByteArray("OLD\r\n"));

  EXPECT_FALSE(zcore::WriteTextFile(dir + "/no/such/folder/x.mcl", {"NEW"}, error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(TextFile, ASaveNeverLeavesAPartFile) {
  ztest::TestEnv env;
  const QString dir = QString::fromStdString(env.Path("atomic"));
  QDir().mkpath(dir);
  const QString path = dir + "/p.mcl";
  WriteBytes(path, "OLD\r\n");
  // A folder that refuses new entries: the temporary copy cannot be made,
  // the old file stays whole and no half-written file is left behind.
  ::chmod(dir.toLocal8Bit().constData(), 0555);
  QString error;
  const bool written = zcore::WriteTextFile(path, {"NEW", "LINES"}, error);
  ::chmod(dir.toLocal8Bit().constData(), 0755);
  if (::geteuid() != 0) {
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadBytes(path), QByteArray("OLD\r\n"));
  }
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file is left";
  // With the folder writable again the save goes through.
  ASSERT_TRUE(zcore::WriteTextFile(path, {"NEW"}, error)) << error.toStdString();
  EXPECT_EQ(ReadBytes(path), QByteArray("NEW\r\n"));
}

TEST(TextFile, TooLargeFilesAreRefused) {
  ztest::TestEnv env;
  const QString path = QString::fromStdString(env.Path("big.mcl"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(zcore::kMaxTextFileBytes + 1));
  }
  QStringList lines{"keep"};
  QString error;
  EXPECT_FALSE(zcore::ReadTextFile(path, lines, error));
  EXPECT_TRUE(error.contains("zu groß")) << error.toStdString();
  EXPECT_EQ(lines, QStringList{"keep"});
}

// One reader for every path: only regular files, and the limit counts the
// bytes really read, not the size the file system reports.
TEST(TextFile, SpecialFilesAreRefusedWithAClearMessage) {
  ztest::TestEnv env;
  const QString fifo = QString::fromStdString(env.Path("pipe.mcl"));
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  const QString dir = QString::fromStdString(env.Path("folder.mcl"));
  ASSERT_TRUE(QDir().mkpath(dir));
  const struct {
    QString path;
    const char* says;
  } cases[] = {
      {QStringLiteral("/dev/zero"), "keine gewöhnliche Datei"},
      {QStringLiteral("/dev/null"), "keine gewöhnliche Datei"},
      {fifo, "keine gewöhnliche Datei"},  // no writer: opening must not wait for one
      {dir, "Verzeichnis"},
      {QString::fromStdString(env.Path("missing.mcl")), "kann nicht geöffnet werden"},
  };
  for (const auto& c : cases) {
    QStringList lines{"keep"};
    QString error;
    auto done = std::async(std::launch::async, [&] { return zcore::ReadTextFile(c.path, lines, error); });
    if (done.wait_for(std::chrono::milliseconds(ztest::kWaitMs)) != std::future_status::ready) {
      const int fd = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      ADD_FAILURE() << c.path.toStdString() << " blocked";
    }
    EXPECT_FALSE(done.get()) << c.path.toStdString();
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << error.toStdString();
    EXPECT_TRUE(error.contains(c.path)) << error.toStdString();
    EXPECT_EQ(lines, QStringList{"keep"});
  }
}

TEST(FileRead, TheLimitHoldsForTheBytesReadNotTheReportedSize) {
  // A file of the proc file system reports size 0 and still has content.
  std::string bytes = "keep";
  EXPECT_EQ(zplat::ReadRegularFile("/proc/self/status", 64, bytes), zplat::FileReadResult::TooLarge);
  EXPECT_EQ(bytes, "keep");
  ASSERT_EQ(zplat::ReadRegularFile("/proc/self/status", 1 << 20, bytes), zplat::FileReadResult::Ok);
  EXPECT_NE(bytes.find("Name:"), std::string::npos);
  ztest::TestEnv env;
  const std::string exact = env.Path("exact.mcl");
  std::ofstream(exact, std::ios::binary) << std::string(100, 'x');
  EXPECT_EQ(zplat::ReadRegularFile(exact, 100, bytes), zplat::FileReadResult::Ok);
  EXPECT_EQ(bytes.size(), 100u);
  EXPECT_EQ(zplat::ReadRegularFile(exact, 99, bytes), zplat::FileReadResult::TooLarge);
}

// A file is saved the way it was read, so reading it again gives the same
// lines; what would not read back is refused, never replaced.
TEST(TextFile, UtfEightWithMarkIsSavedTheWayItWasRead) {
  ztest::TestEnv env;
  const QString path = QString::fromStdString(env.Path("greek.mcl"));
  const QStringList text{QString::fromUtf8("; \u0394\u03bf\u03ba\u03b9\u03bc\u03ae \u20ac"), "VEL 100", ""};
  WriteBytes(path, QByteArray("\xEF\xBB\xBF") + text.join("\r\n").toUtf8() + "\r\n");
  QStringList lines;
  QString error;
  zcore::TextEncoding enc = zcore::TextEncoding::Ansi;
  ASSERT_TRUE(zcore::ReadTextFile(path, lines, error, &enc));
  EXPECT_EQ(lines, text);
  EXPECT_EQ(enc, zcore::TextEncoding::Utf8Bom);
  ASSERT_TRUE(zcore::WriteTextFile(path, lines, error, enc)) << error.toStdString();
  EXPECT_TRUE(ReadBytes(path).startsWith("\xEF\xBB\xBF"));
  QStringList again;
  ASSERT_TRUE(zcore::ReadTextFile(path, again, error, &enc));
  EXPECT_EQ(again, text);
  // As 8-bit text the Greek line cannot be stored: refused, file unchanged.
  const QByteArray before = ReadBytes(path);
  EXPECT_FALSE(zcore::WriteTextFile(path, lines, error, zcore::TextEncoding::Ansi));
  EXPECT_EQ(ReadBytes(path), before);
  // An 8-bit text whose first characters are those of the mark would read
  // back as UTF-8: refused too.
  const QStringList markLike{QString::fromLatin1("\xEF\xBB\xBFVEL 100")};
  EXPECT_FALSE(zcore::WriteTextFile(path, markLike, error, zcore::TextEncoding::Ansi));
  EXPECT_TRUE(error.contains("UTF-8")) << error.toStdString();
  EXPECT_EQ(ReadBytes(path), before);
}

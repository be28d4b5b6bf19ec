#include "platform/FileRead.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zplat {
namespace {

// The texts for the user, in the language module's context "FileRead".
QString Tr(const char* text) { return QCoreApplication::translate("FileRead", text); }

QString SizeText(std::size_t bytes) {
  constexpr std::size_t kKb = 1024, kMb = 1024 * 1024;
  if (bytes >= kMb && bytes % kMb == 0) return Tr("%1 MB").arg(bytes / kMb);
  if (bytes >= kKb && bytes % kKb == 0) return Tr("%1 KB").arg(bytes / kKb);
  return Tr("%1 Bytes").arg(bytes);
}

}  // namespace

FileReadResult ReadRegularFile(int fd, std::size_t cap, std::string& bytes, int* error) {
  struct stat st{};
  if (fstat(fd, &st) != 0) {
    if (error) *error = errno;
    return FileReadResult::Error;
  }
  if (!S_ISREG(st.st_mode)) return FileReadResult::NotRegular;
  // Opened without waiting; reading a regular file blocks as usual.
  if (const int fl = fcntl(fd, F_GETFL); fl >= 0 && (fl & O_NONBLOCK)) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  std::string data;
  // The reported size is a hint only; one byte more than the cap tells a
  // file that is too large.
  const std::size_t limit = cap + 1;
  // The extra byte lets the read that finds the end fit without growing: a 5000-byte file under a
  // cap of 10000 gets 5001. A reported size of 0 may still hide data, so it starts at 4096.
  std::size_t hint = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096;
  data.resize(hint < limit ? hint : limit);
  std::size_t got = 0;
  for (;;) {
    if (got == data.size()) {
      if (data.size() >= limit) break;
      data.resize(data.size() * 2 < limit ? data.size() * 2 : limit);
    }
    const ssize_t n = read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error) *error = errno;
      return FileReadResult::Error;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > cap) return FileReadResult::TooLarge;
  data.resize(got);
  bytes = std::move(data);
  return FileReadResult::Ok;
}

FileReadResult ReadRegularFile(const std::string& path, std::size_t cap, std::string& bytes, int* error) {
  // O_NONBLOCK keeps open from waiting on a FIFO without a writer; the type check then rejects it.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (error) *error = errno;
    return errno == ENOENT || errno == ENOTDIR ? FileReadResult::NotFound : FileReadResult::Error;
  }
  const FileReadResult r = ReadRegularFile(fd, cap, bytes, error);
  close(fd);
  return r;
}

QString FileReadMessage(FileReadResult result, const QString& path, std::size_t cap, int error) {
  switch (result) {
    case FileReadResult::Ok:
      return {};
    case FileReadResult::NotRegular: {
      struct stat st{};
      const bool folder = stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
      return folder ? Tr("Die Datei \"%1\" kann nicht gelesen werden: Es ist ein Verzeichnis.").arg(path)
                    : Tr("Die Datei \"%1\" kann nicht gelesen werden: Es ist keine gewöhnliche Datei "
                         "(ein Gerät, eine FIFO oder ein Socket).")
                          .arg(path);
    }
    case FileReadResult::TooLarge:
      return Tr("Die Datei \"%1\" ist zu groß: mehr als %2.").arg(path, SizeText(cap));
    case FileReadResult::NotFound:
    case FileReadResult::Error:
      break;
  }
  return Tr("Die Datei \"%1\" kann nicht gelesen werden: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

bool ReadFileForUser(const QString& path, std::size_t cap, QByteArray& bytes, QString& message) {
  std::string data;
  int error = 0;
  const FileReadResult r = ReadRegularFile(QFile::encodeName(path).toStdString(), cap, data, &error);
  if (r != FileReadResult::Ok) {
    message = FileReadMessage(r, path, cap, error);
    return false;
  }
  bytes = QByteArray(data.data(), static_cast<qsizetype>(data.size()));
  return true;
}

}  // namespace zplat

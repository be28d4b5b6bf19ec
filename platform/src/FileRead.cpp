/*
 * Reads a whole regular file into a string, up to a size cap. The path overload opens the file and
 * hands the descriptor to the other, which checks the type, reads to the end and leaves closing to
 * its caller. The caller's string changes only on Ok.
 */
#include "platform/FileRead.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zplat {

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

}  // namespace zplat

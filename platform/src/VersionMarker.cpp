#include "platform/VersionMarker.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace zplat {
namespace {

// Built at run time so that this library does not carry a marker-like text
// of its own (it would be found first when a reader scans this library).
const std::string& Needle() {
  static const std::string n = std::string("ZVERSION") + "INFO:";
  return n;
}

constexpr std::size_t kMaxVersionText = 4 * 5 + 3;  // "65535.65535.65535.65535"
constexpr std::size_t kChunk = 256 * 1024;
constexpr std::size_t kMaxScanned = 512u * 1024 * 1024;

// A version text at the start of s, ended by anything but a digit or a dot.
std::optional<FileVersion> ParsePrefix(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && n <= kMaxVersionText && ((s[n] >= '0' && s[n] <= '9') || s[n] == '.')) ++n;
  if (n > kMaxVersionText) return std::nullopt;
  return ParseFileVersion(std::string(s.substr(0, n)));
}

}  // namespace

std::string FormatFileVersion(const FileVersion& v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", v[0], v[1], v[2], v[3]);
  return buf;
}

std::optional<FileVersion> ParseFileVersion(const std::string& text) {
  FileVersion v{};
  std::size_t part = 0, i = 0;
  while (part < 4) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    uint32_t value = 0;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + static_cast<uint32_t>(text[i] - '0');
      if (++digits > 5 || value > 65535) return std::nullopt;
      ++i;
    }
    v[part++] = static_cast<uint16_t>(value);
    if (part < 4) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != text.size()) return std::nullopt;
  return v;
}

// Scans the file in chunks; each chunk keeps the tail of the one before, so
// a marker that straddles two chunks is still found. The first marker with
// a well-formed version wins.
std::optional<FileVersion> ReadFileVersion(const std::string& path) {
  // Regular files only, and no more than a program file can hold: a FIFO
  // or a device among the components never holds up the reader.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  if (const int fl = fcntl(fd, F_GETFL); fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  std::size_t budget = kMaxScanned;
  const std::string& needle = Needle();
  const std::size_t keep = needle.size() + kMaxVersionText + 1;
  std::vector<char> buf(kChunk + keep);
  std::size_t have = 0;
  bool eof = false;
  std::optional<FileVersion> found;
  while (!found && !eof) {
    while (have < buf.size()) {
      const ssize_t n = budget ? read(fd, buf.data() + have, std::min(buf.size() - have, budget)) : 0;
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        eof = true;
        break;
      }
      have += static_cast<std::size_t>(n);
      budget -= static_cast<std::size_t>(n);
    }
    const std::string_view view(buf.data(), have);
    // Markers whose version may run past the buffer are left for the next round.
    const std::size_t limit = eof ? have : (have > keep ? have - keep : 0);
    std::size_t pos = 0;
    while ((pos = view.find(needle, pos)) != std::string_view::npos && pos < limit) {
      if ((found = ParsePrefix(view.substr(pos + needle.size())))) break;
      pos += 1;
    }
    if (found || eof) break;
    std::memmove(buf.data(), buf.data() + limit, have - limit);
    have -= limit;
  }
  close(fd);
  return found;
}

}  // namespace zplat

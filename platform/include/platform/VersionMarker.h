#pragma once
// Each binary carries its four-part file version in a marker that a reader
// finds without loading the file: the bytes "ZVERSIONINFO:" followed by
// "a.b.c.d" and a zero byte. ZORVAN_VERSION_MARKER("4.0.0.1") puts one into
// the binary it is compiled into (one per binary).
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Export.h"

#define ZORVAN_VERSION_MARKER(ver)                                                         \
  extern "C" __attribute__((used, visibility("hidden"))) const char zorvan_version_marker[] = \
      "ZVERSIONINFO:" ver

namespace zplat {
using FileVersion = std::array<uint16_t, 4>;
ZPLAT_API std::optional<FileVersion> ReadFileVersion(const std::string& path);
ZPLAT_API std::string FormatFileVersion(const FileVersion& v);  // "a.b.c.d"
ZPLAT_API std::optional<FileVersion> ParseFileVersion(const std::string& text);
}  // namespace zplat

#pragma once
// Windows-1252: the code page of files, the controller line and the plug-in
// boundaries. Every byte round-trips: the five undefined bytes map to the
// C1 controls of the same value.
#include <QString>
#include <string>

#include "platform/Export.h"

namespace zplat {
ZPLAT_API QString FromAnsi(const std::string& bytes);
ZPLAT_API QString FromAnsi(const char* bytes, std::size_t length);
// Characters outside the code page become '?'.
ZPLAT_API std::string ToAnsi(const QString& text);
}  // namespace zplat

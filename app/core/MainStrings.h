#pragma once
// The main program's string table (German; a language module may replace
// texts). Numbers without a text give "".
#include <QString>
#include <string>

#include "platform/StringTable.h"

namespace zcore {
zplat::StringTable& MainStrings();
QString LoadStr(int number);
std::string LoadStrAnsi(int number);
}  // namespace zcore

#pragma once
// Time-outs and waits take their durations from here, so tests can run
// them short: ZORVAN_TIMEOUTS="Name=ms,Name2=ms" or SetTimeout overrides a
// named duration; everything else keeps its default.
#include <cstdint>
#include <string>

#include "platform/Export.h"

namespace zplat {
ZPLAT_API int32_t TimeoutMs(const char* name, int32_t defaultMs);
ZPLAT_API void SetTimeout(const std::string& name, int32_t ms);
// Drops what SetTimeout set; the values of ZORVAN_TIMEOUTS (read once, at
// first use) stay.
ZPLAT_API void ClearTimeouts();
}  // namespace zplat

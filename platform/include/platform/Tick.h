#pragma once
// A 32-bit millisecond tick from the monotonic clock. It wraps after about
// 49.7 days; compare ticks only through TickDiff/TickElapsed.
#include <cstdint>

#include "platform/Export.h"

namespace zplat {
ZPLAT_API uint32_t GetTickCount();
// now - then, correct across one wrap.
inline uint32_t TickDiff(uint32_t now, uint32_t then) { return now - then; }
inline bool TickElapsed(uint32_t start, uint32_t timeoutMs) { return TickDiff(GetTickCount(), start) >= timeoutMs; }
// Tests move the tick near its wrap (also ZORVAN_TICK_OFFSET at start).
ZPLAT_API void SetTickOffset(uint32_t offset);
}  // namespace zplat

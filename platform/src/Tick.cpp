#include "platform/Tick.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <time.h>

namespace zplat {
namespace {

std::atomic<uint32_t> g_offset{0};
std::once_flag g_envOnce;

// ZORVAN_TICK_OFFSET is read once, at first use; decimal or 0x-hex.
void InitFromEnv() {
  std::call_once(g_envOnce, [] {
    const char* env = std::getenv("ZORVAN_TICK_OFFSET");
    if (!env || !*env) return;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(env, &end, 0);
    if (end && *end == '\0') g_offset.store(static_cast<uint32_t>(v));
  });
}

}  // namespace

uint32_t GetTickCount() {
  InitFromEnv();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The monotonic clock is shared by all processes, so ticks that processes
  // exchange (shared port table) compare correctly.
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms) + g_offset.load(std::memory_order_relaxed);
}

void SetTickOffset(uint32_t offset) {
  InitFromEnv();  // so a later first use does not overwrite the test's value
  g_offset.store(offset);
}

}  // namespace zplat

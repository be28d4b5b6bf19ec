/*
 * Looks up named timeouts in milliseconds. A value from SetTimeout comes first, then one from the
 * environment, then the caller's default. All three public functions share one State and hold its
 * mutex throughout; the environment is parsed under that lock by the first call that needs it.
 */
#include "platform/Timeouts.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>

namespace zplat {
namespace {

struct State {
  std::mutex mutex;
  bool envRead = false;
  // The transparent comparison lets TimeoutMs search with a string_view without building a string.
  std::map<std::string, int32_t, std::less<>> fromEnv;  // ZORVAN_TIMEOUTS, parsed once
  std::map<std::string, int32_t, std::less<>> set;      // SetTimeout, wins over the environment
};

State& S() {
  static State s;
  return s;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "A=10,B=20"; entries that are not name=non-negative-number are ignored.
void ParseEnv(State& s) {
  // Set before anything else, so an unset variable is not looked up again either.
  s.envRead = true;
  const char* env = std::getenv("ZORVAN_TIMEOUTS");
  if (!env) return;
  std::string_view rest(env);
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    // The rest moves on before the item is checked, so each continue below still advances.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const auto eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = Trim(item.substr(0, eq));
    const std::string value(Trim(item.substr(eq + 1)));
    if (name.empty() || value.empty()) continue;
    char* end = nullptr;
    const long long v = std::strtoll(value.c_str(), &end, 10);
    // Text after the number rejects the entry: "10ms" is dropped. Overflow makes strtoll return
    // its limit, which the range check refuses.
    if (*end != '\0' || v < 0 || v > INT32_MAX) continue;
    s.fromEnv[std::string(name)] = static_cast<int32_t>(v);
  }
}

}  // namespace

int32_t TimeoutMs(const char* name, int32_t defaultMs) {
  if (!name) return defaultMs;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.envRead) ParseEnv(s);
  const std::string_view key(name);
  if (auto it = s.set.find(key); it != s.set.end()) return it->second;
  if (auto it = s.fromEnv.find(key); it != s.fromEnv.end()) return it->second;
  return defaultMs;
}

void SetTimeout(const std::string& name, int32_t ms) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.envRead) ParseEnv(s);
  s.set[name] = ms;
}

// Drops only the values from SetTimeout; those from the environment apply again and are not read
// anew.
void ClearTimeouts() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.set.clear();
}

}  // namespace zplat

#pragma once
// The one guard for the places nothing may escape (slots, timers, bus
// adaptors, plug-in handlers): it runs the work, and an exception becomes a
// log line on stderr plus, where the caller wants one, a reaction of its
// own (a message box, a fallback result).
#include <exception>
#include <utility>

#include "platform/Export.h"

namespace zplat {

// Writes "<program>: <where>: <what>" to stderr.
ZPLAT_API void LogSwallowed(const char* where, const char* what);

// Runs f; true when it ended normally. An exception is logged with where
// and its text (empty for one that is no std::exception) goes to onError.
template <typename F, typename E>
bool Guarded(const char* where, F&& f, E&& onError) noexcept {
  // The reaction runs inside the catch: the exception's text lives only as
  // long as the exception does.
  const auto react = [&](const char* what) {
    try {
      onError(what);
    } catch (...) {
      LogSwallowed(where, "the error report failed as well");
    }
  };
  try {
    std::forward<F>(f)();
    return true;
  } catch (const std::exception& e) {
    LogSwallowed(where, e.what());
    react(e.what());
  } catch (...) {
    LogSwallowed(where, "unknown exception");
    react("");
  }
  return false;
}

template <typename F>
bool Guarded(const char* where, F&& f) noexcept {
  return Guarded(where, std::forward<F>(f), [](const char*) {});
}

// For work with a result: fallback when it throws.
template <typename R, typename F>
R GuardedOr(const char* where, R fallback, F&& f) noexcept {
  R result = fallback;
  Guarded(where, [&] { result = std::forward<F>(f)(); });
  return result;
}

}  // namespace zplat

#pragma once
// The hourglass: plain assignment semantics (busy / default), unlike Qt's
// override stack, so a nested reset really resets.
#include "platform/Export.h"

namespace zplat {
ZPLAT_API void SetBusyCursor(bool busy);
ZPLAT_API bool IsBusyCursor();

// Busy for a scope, back to what it was on every path out.
class ZPLAT_API BusyCursorScope {
 public:
  BusyCursorScope() : was_(IsBusyCursor()) { SetBusyCursor(true); }
  ~BusyCursorScope() { SetBusyCursor(was_); }
  BusyCursorScope(const BusyCursorScope&) = delete;
  BusyCursorScope& operator=(const BusyCursorScope&) = delete;

 private:
  bool was_;
};
}  // namespace zplat

#pragma once
// The program-wide "operation running" mark. Long operations on the main
// thread (node scan, node choice, opening a connection, transfers, script
// runs, modal boxes) let events through while they work; whatever reaches
// the program from outside meanwhile (bus calls, a second scan, a click that
// would start another long operation) must not run inside them. Such a
// caller asks OperationRunning() and defers or refuses its work; deferred
// work is picked up from the event loop after the last operation ended.
#include <functional>

#include "platform/Export.h"

namespace zplat {

// Marks one operation for its scope; operations nest.
class ZPLAT_API OperationScope {
 public:
  OperationScope();
  ~OperationScope();
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;
};

ZPLAT_API bool OperationRunning();
ZPLAT_API int OperationDepth();
// Runs (queued to the event loop, once per end) every time the outermost
// operation ends. Returns an id for RemoveOperationsEndedHandler.
ZPLAT_API int AddOperationsEndedHandler(std::function<void()> handler);
ZPLAT_API void RemoveOperationsEndedHandler(int id);

}  // namespace zplat

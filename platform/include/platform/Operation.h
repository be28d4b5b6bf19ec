#pragma once
// The program-wide "operation running" mark. Long operations on the main
// thread (node scan, node choice, opening a connection, transfers, script
// runs, modal boxes) let events through while they work; whatever reaches
// the program from outside meanwhile (bus calls, a second scan, a click that
// would start another long operation) must not run inside them. Such a
// caller asks OperationRunning() and defers or refuses its work.
//
// Deferred work (the bus calls that came meanwhile) is registered with
// AddDeferredWork. All of it runs from the event loop once the outermost
// operation has ended, before anything posted after that end; and an
// operation that a person starts (a key, a click, the window's own timer)
// asks MayStartOperation() first, which runs everything that waits before
// it (input that was queued before the end would come first otherwise), as
// does every key press and click that reaches the program outside an
// operation (a menu, a dialog, a wizard step it may start). So a person's
// operations back to back never keep a deferred call waiting for more than
// the operation that was running when it came.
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

// waiting: how many items wait and could run now (0 = none); runOne: runs
// the first of them. Both are called on the main thread outside any
// operation. Returns an id for RemoveDeferredWork.
ZPLAT_API int AddDeferredWork(std::function<int()> waiting, std::function<void()> runOne);
ZPLAT_API void RemoveDeferredWork(int id);
// New work waits (outside any operation): it runs from the event loop.
ZPLAT_API void WakeDeferredWork();
// Before an operation that a person starts: runs every deferred item that
// waits (those that come while they run included), then answers whether
// the operation may begin (false inside another operation).
ZPLAT_API bool MayStartOperation();

// Told when the outermost operation begins (true) and ends (false); for
// diagnostics and tests. An empty function removes the observer.
ZPLAT_API void SetOperationObserver(std::function<void(bool began)> observer);

}  // namespace zplat

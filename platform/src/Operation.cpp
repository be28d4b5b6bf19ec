/*
 * Counts open operation scopes and, after the outermost closes, runs the registered handlers from
 * the event loop. The state has no lock, so everything here belongs on the application's thread.
 */
#include "platform/Operation.h"

#include <QCoreApplication>
#include <QTimer>
#include <map>

namespace zplat {
namespace {
int g_depth = 0;
int g_nextId = 1;
bool g_endQueued = false;
std::map<int, std::function<void()>>& Handlers() {
  static std::map<int, std::function<void()>> h;
  return h;
}

void RunEnded() {
  g_endQueued = false;
  if (g_depth > 0) return;  // a new operation began meanwhile; its end comes
  // A handler may add or remove handlers, or start an operation.
  std::map<int, std::function<void()>> copy = Handlers();
  for (auto& [id, f] : copy) {
    if (g_depth > 0) break;
    // The live map is asked again, so a handler removed by an earlier one is skipped.
    if (Handlers().count(id) && f) f();
  }
}
}  // namespace

OperationScope::OperationScope() { ++g_depth; }

OperationScope::~OperationScope() {
  // Scopes that end one after another before the event loop turns share one queued run.
  if (--g_depth > 0 || g_endQueued || Handlers().empty()) return;
  if (QCoreApplication* app = QCoreApplication::instance()) {
    g_endQueued = true;
    QTimer::singleShot(0, app, [] { RunEnded(); });
  }
}

bool OperationRunning() { return g_depth > 0; }
int OperationDepth() { return g_depth; }

int AddOperationsEndedHandler(std::function<void()> handler) {
  const int id = g_nextId++;
  Handlers()[id] = std::move(handler);
  return id;
}

void RemoveOperationsEndedHandler(int id) { Handlers().erase(id); }

}  // namespace zplat

#include "platform/Operation.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QThread>
#include <map>
#include <vector>

namespace zplat {
namespace {
struct Work {
  std::function<int()> waiting;
  std::function<void()> runOne;
};

int g_depth = 0;
int g_nextId = 1;
bool g_passQueued = false;
bool g_catchingUp = false;
std::function<void(bool)> g_observer;

std::map<int, Work>& Registry() {
  static std::map<int, Work> w;
  return w;
}

bool OnMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// A copy, so a run may add or remove work.
std::vector<std::pair<int, Work>> Snapshot() {
  return {Registry().begin(), Registry().end()};
}

bool AnyWaiting() {
  for (const auto& [id, w] : Registry())
    if (w.waiting && w.waiting() > 0) return true;
  return false;
}

void QueuePass();

void CatchUp();

// From the event loop after an operation ended: everything that waits, so
// that nothing posted after that end (a plug-in's request for a transfer)
// gets in before it.
void RunPass() {
  g_passQueued = false;
  if (g_depth > 0) return;  // an operation began meanwhile; its end comes
  CatchUp();
  if (g_depth == 0 && AnyWaiting()) QueuePass();
}

// Runs every deferred item that waits, those that come while they run
// included, within a bound, so a client that never pauses cannot lock the
// person out. Inside a catch-up (a deferred call that starts a scan of its
// own) the work it would run is already being run.
void CatchUp() {
  if (g_catchingUp || g_depth > 0 || !OnMainThread()) return;
  g_catchingUp = true;
  int budget = 16;
  for (const auto& [id, w] : Registry())
    if (w.waiting) budget += 4 * w.waiting();
  for (bool ran = true; ran && g_depth == 0 && budget > 0;) {
    ran = false;
    for (auto& [id, w] : Snapshot()) {
      if (g_depth > 0 || budget <= 0) break;
      if (Registry().count(id) && w.waiting && w.waiting() > 0 && w.runOne) {
        w.runOne();
        ran = true;
        --budget;
      }
    }
  }
  g_catchingUp = false;
}

// A person's key press or click outside any operation may start one (a
// menu, a button, a dialog, a wizard step): what waits runs first, as it
// would have from the event loop had the input not been queued before it.
class InputCatchUp : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        if (g_depth == 0 && !g_catchingUp && AnyWaiting()) CatchUp();
        break;
      default:
        break;
    }
    return false;
  }
};

void WatchInput() {
  static InputCatchUp* filter = nullptr;
  QCoreApplication* app = QCoreApplication::instance();
  if (filter || !app || !OnMainThread()) return;
  filter = new InputCatchUp(app);
  app->installEventFilter(filter);
}

void QueuePass() {
  if (g_passQueued) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  g_passQueued = true;
  QMetaObject::invokeMethod(app, [] { RunPass(); }, Qt::QueuedConnection);
}
}  // namespace

OperationScope::OperationScope() {
  if (g_depth++ == 0 && g_observer) g_observer(true);
}

OperationScope::~OperationScope() {
  if (--g_depth > 0) return;
  if (g_observer) g_observer(false);
  // Nothing is posted when nothing waits: the end of an ordinary call costs
  // no extra pass of the event loop.
  if (!g_passQueued && AnyWaiting()) QueuePass();
}

bool OperationRunning() { return g_depth > 0; }
int OperationDepth() { return g_depth; }

int AddDeferredWork(std::function<int()> waiting, std::function<void()> runOne) {
  WatchInput();
  const int id = g_nextId++;
  Registry()[id] = Work{std::move(waiting), std::move(runOne)};
  return id;
}

void RemoveDeferredWork(int id) { Registry().erase(id); }

void WakeDeferredWork() {
  if (g_depth == 0 && OnMainThread()) QueuePass();
}

bool MayStartOperation() {
  CatchUp();
  return g_depth == 0;
}

void SetOperationObserver(std::function<void(bool began)> observer) { g_observer = std::move(observer); }

}  // namespace zplat

// The hourglass over Qt's override-cursor stack: we keep exactly zero or
// one override of our own pushed, so setting "default" always ends the
// hourglass however often "busy" was set before.
#include "platform/BusyCursor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMetaObject>
#include <QThread>
#include <mutex>

namespace zplat {
namespace {

struct CursorState {
  std::mutex mutex;
  bool busy = false;    // what was asked for last
  bool pushed = false;  // whether our override is on Qt's stack
};

CursorState& C() {
  static CursorState* c = new CursorState;
  return *c;
}

// Brings Qt's stack in line with the state; GUI thread only.
void Apply() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  CursorState& c = C();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.busy && !c.pushed) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    c.pushed = true;
  } else if (!c.busy && c.pushed) {
    QGuiApplication::restoreOverrideCursor();
    c.pushed = false;
  }
}

}  // namespace

void SetBusyCursor(bool busy) {
  {
    std::lock_guard<std::mutex> lock(C().mutex);
    C().busy = busy;
  }
  QCoreApplication* app = QCoreApplication::instance();
  if (!qobject_cast<QGuiApplication*>(app)) return;  // no cursor to change
  if (QThread::currentThread() == app->thread())
    Apply();
  else
    QMetaObject::invokeMethod(app, [] { Apply(); }, Qt::QueuedConnection);
}

bool IsBusyCursor() {
  std::lock_guard<std::mutex> lock(C().mutex);
  return C().busy;
}

}  // namespace zplat

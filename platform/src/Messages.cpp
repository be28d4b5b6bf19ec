// Window handles and window messages over Qt's event queues.
//
// Every registered window is an entry of one table (handle -> handler,
// context, owning thread, handling flag). Each thread that registers a
// window gets one receiver object living on it; posted messages are queued
// to that receiver and looked up again when they are delivered, so a window
// that went away or switched its handling off meanwhile simply drops them.
//
// A send from another thread is put into the owning thread's inbox and the
// thread is woken with an event. A thread that waits for its own send (or
// for an unregister) keeps serving its inbox, so two threads sending to each
// other never deadlock.
#include "platform/Messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

QEvent::Type PostEventType() {
  static const QEvent::Type t = static_cast<QEvent::Type>(QEvent::registerEventType());
  return t;
}

QEvent::Type WakeEventType() {
  static const QEvent::Type t = static_cast<QEvent::Type>(QEvent::registerEventType());
  return t;
}

class Receiver;

struct Window {
  ZWndProc proc = nullptr;
  void* context = nullptr;
  std::thread::id owner;
  Receiver* receiver = nullptr;  // nullptr once the owning thread has ended
  bool enabled = true;
};

struct SendRequest {
  ZHWND hwnd = 0;
  uint32_t msg = 0;
  int32_t wParam = 0;
  int32_t lParam = 0;
  bool claimed = false;  // taken by the owning thread (or abandoned)
  bool done = false;
  int32_t result = 0;
};

struct State {
  std::mutex mutex;
  std::condition_variable changed;  // a send finished, an inbox grew, a call ended
  std::unordered_map<ZHWND, Window> windows;
  // Handler calls in progress per handle; kept apart from the table so an
  // unregister from another thread can wait for them after removal.
  std::unordered_map<ZHWND, int> active;
  std::unordered_map<std::thread::id, std::deque<std::shared_ptr<SendRequest>>> inboxes;
  ZHWND next = 0x00010000u + 0x1A4u;
};

// Never destroyed: windows may be unregistered from static destructors of
// modules that outlive this library's own.
State& S() {
  static State* s = new State;
  return *s;
}

struct PostEvent : QEvent {
  PostEvent(ZHWND h, uint32_t m, int32_t w, int32_t l) : QEvent(PostEventType()), hwnd(h), msg(m), wParam(w), lParam(l) {}
  ZHWND hwnd;
  uint32_t msg;
  int32_t wParam;
  int32_t lParam;
};

// Calls a window's handler if it still exists and handles messages; the
// lock is held on entry and exit, released around the call.
bool CallHandler(std::unique_lock<std::mutex>& lock, ZHWND hwnd, uint32_t msg, int32_t w, int32_t l, int32_t* result) {
  State& s = S();
  auto it = s.windows.find(hwnd);
  if (it == s.windows.end() || !it->second.enabled) return false;
  ZWndProc proc = it->second.proc;
  void* ctx = it->second.context;
  ++s.active[hwnd];
  lock.unlock();
  int32_t r = 0;
  try {
    r = proc(ctx, msg, w, l);
  } catch (const std::exception& e) {
    qWarning("window message %u: handler failed: %s", msg, e.what());
  } catch (...) {
    qWarning("window message %u: handler failed", msg);
  }
  lock.lock();
  auto a = s.active.find(hwnd);
  if (a != s.active.end() && --a->second <= 0) s.active.erase(a);
  s.changed.notify_all();
  if (result) *result = r;
  return true;
}

// Serves the sends queued for the calling thread. Lock held on entry and exit.
void ServeInbox(std::unique_lock<std::mutex>& lock) {
  State& s = S();
  auto me = std::this_thread::get_id();
  for (;;) {
    auto it = s.inboxes.find(me);
    if (it == s.inboxes.end()) return;
    if (it->second.empty()) {
      s.inboxes.erase(it);
      return;
    }
    std::shared_ptr<SendRequest> req = it->second.front();
    it->second.pop_front();
    if (req->claimed) continue;
    req->claimed = true;
    int32_t r = 0;
    CallHandler(lock, req->hwnd, req->msg, req->wParam, req->lParam, &r);
    req->result = r;
    req->done = true;
    s.changed.notify_all();
  }
}

class Receiver : public QObject {
 public:
  bool event(QEvent* e) override {
    try {
      if (e->type() == PostEventType()) {
        auto* pe = static_cast<PostEvent*>(e);
        std::unique_lock<std::mutex> lock(S().mutex);
        CallHandler(lock, pe->hwnd, pe->msg, pe->wParam, pe->lParam, nullptr);
        return true;
      }
      if (e->type() == WakeEventType()) {
        std::unique_lock<std::mutex> lock(S().mutex);
        ServeInbox(lock);
        return true;
      }
    } catch (...) {
      // A handler's failure is already reported; nothing leaves the event loop.
      return true;
    }
    return QObject::event(e);
  }
};

// One receiver per thread that owns windows; when the thread ends its
// windows stay registered but can no longer be reached.
struct ThreadReceiver {
  Receiver* receiver = nullptr;
  ~ThreadReceiver() {
    if (!receiver) return;
    {
      std::lock_guard<std::mutex> lock(S().mutex);
      for (auto& [h, w] : S().windows)
        if (w.receiver == receiver) w.receiver = nullptr;
      S().inboxes.erase(std::this_thread::get_id());
      S().changed.notify_all();
    }
    // Deleting it without an application left is not worth the risk at exit.
    if (QCoreApplication::instance()) delete receiver;
  }
};

Receiver* ReceiverOfThisThread() {
  thread_local ThreadReceiver tr;
  if (!tr.receiver) tr.receiver = new Receiver;
  return tr.receiver;
}

}  // namespace

extern "C" {

ZPLAT_API ZHWND zw_register_window(ZWndProc proc, void* context) {
  if (!proc) return 0;
  Receiver* r = ReceiverOfThisThread();
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  ZHWND h = s.next++;
  if (h == 0) h = s.next++;  // after 2^32 registrations
  Window w;
  w.proc = proc;
  w.context = context;
  w.owner = std::this_thread::get_id();
  w.receiver = r;
  s.windows.emplace(h, w);
  return h;
}

ZPLAT_API void zw_unregister_window(ZHWND hwnd) {
  State& s = S();
  std::unique_lock<std::mutex> lock(s.mutex);
  auto it = s.windows.find(hwnd);
  if (it == s.windows.end()) return;
  bool own = it->second.owner == std::this_thread::get_id();
  s.windows.erase(it);
  s.changed.notify_all();
  if (own) return;  // any call in progress is on our own stack
  // All calls run on the owning thread; from elsewhere wait until one that
  // is under way has returned, so the caller may free the context. Serve
  // our own inbox meanwhile in case that handler sends to us.
  while (s.active.count(hwnd)) {
    ServeInbox(lock);
    if (!s.active.count(hwnd)) break;
    s.changed.wait_for(lock, std::chrono::milliseconds(50));
  }
}

ZPLAT_API int32_t zw_post_message(ZHWND hwnd, uint32_t msg, int32_t wParam, int32_t lParam) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.windows.find(hwnd);
  if (it == s.windows.end() || !it->second.receiver) return 0;
  QCoreApplication::postEvent(it->second.receiver, new PostEvent(hwnd, msg, wParam, lParam));
  return 1;
}

ZPLAT_API int32_t zw_send_message(ZHWND hwnd, uint32_t msg, int32_t wParam, int32_t lParam) {
  State& s = S();
  std::unique_lock<std::mutex> lock(s.mutex);
  auto it = s.windows.find(hwnd);
  if (it == s.windows.end() || !it->second.receiver) return 0;
  if (it->second.owner == std::this_thread::get_id()) {
    int32_t r = 0;
    CallHandler(lock, hwnd, msg, wParam, lParam, &r);
    return r;
  }
  auto req = std::make_shared<SendRequest>();
  req->hwnd = hwnd;
  req->msg = msg;
  req->wParam = wParam;
  req->lParam = lParam;
  s.inboxes[it->second.owner].push_back(req);
  s.changed.notify_all();  // the owner may be waiting in a send of its own
  QCoreApplication::postEvent(it->second.receiver, new QEvent(WakeEventType()));
  while (!req->done) {
    ServeInbox(lock);
    if (req->done) break;
    if (!req->claimed) {
      auto w = s.windows.find(hwnd);
      if (w == s.windows.end() || !w->second.receiver) {
        // The window went away (or its thread ended) before it got to us.
        req->claimed = true;
        return 0;
      }
    }
    s.changed.wait_for(lock, std::chrono::milliseconds(50));
  }
  return req->result;
}

ZPLAT_API void zw_set_handling(ZHWND hwnd, int32_t enabled) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.windows.find(hwnd);
  if (it != s.windows.end()) it->second.enabled = enabled != 0;
}

ZPLAT_API int32_t zw_is_window(ZHWND hwnd) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.windows.count(hwnd) ? 1 : 0;
}

}  // extern "C"

namespace zplat {

MessageWindow::MessageWindow(Handler handler) : handler_(std::move(handler)) {
  handle_ = zw_register_window(&MessageWindow::Thunk, this);
}

MessageWindow::~MessageWindow() { zw_unregister_window(handle_); }

int32_t MessageWindow::Thunk(void* ctx, uint32_t msg, int32_t w, int32_t l) {
  auto* self = static_cast<MessageWindow*>(ctx);
  return self->handler_ ? self->handler_(msg, w, l) : 0;
}

}  // namespace zplat

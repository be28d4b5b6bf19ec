#pragma once
// Window handles and window messages.
//
// A window registers a handler and gets an opaque 32-bit handle (0 = none).
// Posting is thread-safe: the message is queued to the thread that
// registered the window and delivered by its Qt event loop. Sending is
// synchronous (from another thread it blocks until the window's thread has
// handled it). A window's handling can be switched off and on; the check is
// made when a message is delivered, so messages that arrive while it is off
// are dropped, not queued. Unknown handles answer 0.
#include <cstdint>

#include "platform/Export.h"

typedef uint32_t ZHWND;
typedef int32_t (*ZWndProc)(void* context, uint32_t msg, int32_t wParam, int32_t lParam);

extern "C" {
// Registers a window on the calling thread (which needs a Qt event loop).
ZPLAT_API ZHWND zw_register_window(ZWndProc proc, void* context);
// After this returns the handler is never called again for that handle.
ZPLAT_API void zw_unregister_window(ZHWND hwnd);
// 1 = queued, 0 = unknown handle.
ZPLAT_API int32_t zw_post_message(ZHWND hwnd, uint32_t msg, int32_t wParam, int32_t lParam);
// The handler's result; 0 for unknown handles or while handling is off.
ZPLAT_API int32_t zw_send_message(ZHWND hwnd, uint32_t msg, int32_t wParam, int32_t lParam);
// enabled 0 = off (messages delivered meanwhile are dropped), else on.
ZPLAT_API void zw_set_handling(ZHWND hwnd, int32_t enabled);
ZPLAT_API int32_t zw_is_window(ZHWND hwnd);
}

#ifdef __cplusplus
#include <functional>

namespace zplat {
// RAII window for C++ code: registers on construction, unregisters on
// destruction.
class ZPLAT_API MessageWindow {
 public:
  using Handler = std::function<int32_t(uint32_t msg, int32_t wParam, int32_t lParam)>;
  explicit MessageWindow(Handler handler);
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;
  ZHWND Handle() const { return handle_; }
  void SetHandling(bool on) { zw_set_handling(handle_, on ? 1 : 0); }

 private:
  static int32_t Thunk(void* ctx, uint32_t msg, int32_t w, int32_t l);
  Handler handler_;
  ZHWND handle_ = 0;
};

// Switches a window's handling off for a scope and back on at its end, on
// every path out.
class ZPLAT_API PausedHandling {
 public:
  explicit PausedHandling(ZHWND hwnd) : hwnd_(hwnd) { zw_set_handling(hwnd_, 0); }
  ~PausedHandling() { zw_set_handling(hwnd_, 1); }
  PausedHandling(const PausedHandling&) = delete;
  PausedHandling& operator=(const PausedHandling&) = delete;

 private:
  ZHWND hwnd_;
};
}  // namespace zplat
#endif

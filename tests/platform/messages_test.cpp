#include <gtest/gtest.h>

#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "TestEnv.h"
#include "platform/Messages.h"

namespace {

using namespace std::chrono_literals;

// A window whose handler is a std::function, registered on the calling thread.
struct FnWindow {
  // Set this before the first message arrives; calling an empty std::function throws.
  std::function<int32_t(uint32_t, int32_t, int32_t)> fn;
  // 0 means not registered. Tests that unregister by hand set it back, so the destructor does not
  // do it again.
  ZHWND hwnd = 0;
  // ctx is the address passed by Register, so the object must stay in place while it is
  // registered.
  static int32_t Proc(void* ctx, uint32_t m, int32_t w, int32_t l) { return static_cast<FnWindow*>(ctx)->fn(m, w, l); }
  void Register() { hwnd = zw_register_window(&Proc, this); }
  ~FnWindow() {
    if (hwnd) zw_unregister_window(hwnd);
  }
};

// A thread with a running Qt event loop on which windows can be registered.
class LoopThread {
 public:
  LoopThread() {
    thread_.start();
    // Calls queued for anchor_ now run on the new thread. The move has to be made from the thread
    // that owns the object, which is the constructing one.
    anchor_.moveToThread(&thread_);
  }
  ~LoopThread() {
    thread_.quit();
    // Destroying a QThread that still runs aborts the program, so wait for its loop to end.
    thread_.wait();
  }
  // Blocks until f has finished, so f may capture the caller's locals by reference. Calling it
  // from the worker itself would deadlock.
  void Run(const std::function<void()>& f) { QMetaObject::invokeMethod(&anchor_, f, Qt::BlockingQueuedConnection); }
  QThread* Thread() { return &thread_; }

 private:
  QThread thread_;
  QObject anchor_;
};

TEST(Messages, UnknownHandlesAnswerZero) {
  for (ZHWND h : {ZHWND(0), ZHWND(1), ZHWND(0xFFFFFFFFu)}) {
    EXPECT_EQ(zw_post_message(h, 0x401, 1, 2), 0);
    EXPECT_EQ(zw_send_message(h, 0x401, 1, 2), 0);
    EXPECT_EQ(zw_is_window(h), 0);
    zw_set_handling(h, 0);  // harmless
    zw_unregister_window(h);
  }
  EXPECT_EQ(zw_register_window(nullptr, nullptr), 0u);
}

TEST(Messages, HandlesAreNeverReused) {
  std::set<ZHWND> seen;
  FnWindow w;
  w.fn = [](uint32_t, int32_t, int32_t) { return 0; };
  // If a handle came back, a late message for an old window would reach a new one. The insert
  // fails on the first repeat.
  for (int i = 0; i < 200; ++i) {
    ZHWND h = zw_register_window(&FnWindow::Proc, &w);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(seen.insert(h).second) << "handle " << h << " came back";
    EXPECT_EQ(zw_is_window(h), 1);
    zw_unregister_window(h);
    EXPECT_EQ(zw_is_window(h), 0);
    EXPECT_EQ(zw_post_message(h, 1, 0, 0), 0);
  }
}

TEST(Messages, PostsFromManyThreadsArriveInPerThreadOrder) {
  constexpr int kThreads = 8, kPerThread = 10000;
  // next[t] is the sequence number due from thread t. Only the handler on this thread touches it,
  // so it needs no lock.
  std::vector<int> next(kThreads, 0);
  int total = 0, outOfOrder = 0;
  std::thread::id handlerThread;
  FnWindow w;
  w.fn = [&](uint32_t msg, int32_t t, int32_t seq) {
    EXPECT_EQ(msg, 0x401u);
    handlerThread = std::this_thread::get_id();
    if (next[t] != seq) ++outOfOrder;
    // Taking up from the received number makes a gap count once: if 4 is due and 6 arrives, that
    // is one error and 7 is due next.
    next[t] = seq + 1;
    ++total;
    return 0;
  };
  w.Register();
  std::atomic<int> refused{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        if (zw_post_message(w.hwnd, 0x401, t, i) != 1) ++refused;
    });
  // The loop has not run yet, so all 80000 messages are waiting at this point. Posting must not
  // depend on the receiver keeping up.
  for (auto& p : posters) p.join();
  EXPECT_EQ(refused, 0);
  EXPECT_TRUE(ztest::WaitFor([&] { return total == kThreads * kPerThread; }, 30000)) << total;
  EXPECT_EQ(outOfOrder, 0);
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
}

TEST(Messages, HandlingIsDecidedAtDelivery) {
  int got = 0;
  FnWindow w;
  w.fn = [&](uint32_t, int32_t, int32_t) { return ++got; };
  w.Register();

  // Posted while on, switched off before the loop runs: dropped.
  EXPECT_EQ(zw_post_message(w.hwnd, 0x401, 0, 0), 1);
  zw_set_handling(w.hwnd, 0);
  ztest::ProcessPending();
  EXPECT_EQ(got, 0);
  // ... and not kept for later.
  zw_set_handling(w.hwnd, 1);
  ztest::ProcessPending();
  EXPECT_EQ(got, 0);

  // Posted while off, switched on before delivery: delivered.
  zw_set_handling(w.hwnd, 0);
  EXPECT_EQ(zw_post_message(w.hwnd, 0x401, 0, 0), 1);
  zw_set_handling(w.hwnd, 1);
  ztest::ProcessPending();
  EXPECT_EQ(got, 1);

  // A send while off answers 0 without calling the handler.
  zw_set_handling(w.hwnd, 0);
  EXPECT_EQ(zw_send_message(w.hwnd, 0x401, 0, 0), 0);
  EXPECT_EQ(got, 1);
  zw_set_handling(w.hwnd, 1);
  EXPECT_EQ(zw_send_message(w.hwnd, 0x401, 0, 0), 2);
}

TEST(Messages, PausedHandlingRestoresOnException) {
  FnWindow w;
  w.fn = [](uint32_t, int32_t a, int32_t b) { return a + b; };
  w.Register();
  try {
    // Unwinding destroys paused before the catch block is entered, so handling is on again for the
    // send after it.
    zplat::PausedHandling paused(w.hwnd);
    EXPECT_EQ(zw_send_message(w.hwnd, 1, 2, 3), 0);
    throw std::runtime_error("fails inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(zw_send_message(w.hwnd, 1, 2, 3), 5);
}

TEST(Messages, SendOnOwnThreadCallsDirectlyAndNests) {
  FnWindow inner, outer;
  inner.fn = [](uint32_t, int32_t w, int32_t) { return w * 10; };
  inner.Register();
  outer.fn = [&](uint32_t, int32_t w, int32_t) { return zw_send_message(inner.hwnd, 0, w, 0) + 1; };
  outer.Register();
  // 4 goes to the inner window, which returns 40, and the outer one adds 1. No loop runs here, so
  // both calls have to be direct.
  EXPECT_EQ(zw_send_message(outer.hwnd, 0, 4, 0), 41);
}

TEST(Messages, SendFromAnotherThreadRunsOnOwnerAndReturnsResult) {
  std::thread::id owner = std::this_thread::get_id(), ranOn;
  FnWindow w;
  w.fn = [&](uint32_t msg, int32_t a, int32_t b) {
    ranOn = std::this_thread::get_id();
    return static_cast<int32_t>(msg) + a * b;
  };
  w.Register();
  // Starts at -1, because 0 is itself a possible answer of a send.
  std::atomic<int32_t> result{-1};
  std::atomic<bool> done{false};
  std::thread sender([&] {
    result = zw_send_message(w.hwnd, 0x400, 6, 7);
    done = true;
  });
  // The sender blocks until this thread serves it, so the loop must run before the join; joining
  // first would hang.
  EXPECT_TRUE(ztest::WaitFor([&] { return done.load(); }));
  sender.join();
  EXPECT_EQ(result, 0x400 + 42);
  EXPECT_EQ(ranOn, owner);

  // Handling off: answered 0 on the owner without calling the handler.
  zw_set_handling(w.hwnd, 0);
  ranOn = {};
  done = false;
  std::thread quiet([&] {
    result = zw_send_message(w.hwnd, 0x400, 6, 7);
    done = true;
  });
  EXPECT_TRUE(ztest::WaitFor([&] { return done.load(); }));
  quiet.join();
  EXPECT_EQ(result, 0);
  // A default id belongs to no thread, so the handler did not run after the reset.
  EXPECT_EQ(ranOn, std::thread::id());
}

TEST(Messages, SendToWindowOnWorkerThread) {
  LoopThread worker;
  std::thread::id ranOn;
  FnWindow w;
  w.fn = [&](uint32_t, int32_t a, int32_t) {
    ranOn = std::this_thread::get_id();
    return -a;
  };
  // The thread that registers a window owns it, so registration has to happen on the worker.
  worker.Run([&] { w.Register(); });
  EXPECT_EQ(zw_send_message(w.hwnd, 0x400, 99, 0), -99);
  EXPECT_NE(ranOn, std::this_thread::get_id());
  worker.Run([&] {
    zw_unregister_window(w.hwnd);
    w.hwnd = 0;
  });
}

// Two threads sending to each other's windows at the same time: each
// serves the other's send while it waits, as Windows does.
TEST(Messages, CrossSendsDoNotDeadlock) {
  LoopThread worker;
  FnWindow mainWin, workerWin;
  mainWin.fn = [](uint32_t, int32_t a, int32_t) { return a + 1; };
  mainWin.Register();
  workerWin.fn = [&](uint32_t, int32_t a, int32_t) { return zw_send_message(mainWin.hwnd, 0, a * 2, 0); };
  worker.Run([&] { workerWin.Register(); });
  // This thread waits for the worker with 20, the worker sends 40 back, and the waiting thread has
  // to serve that to return 41. Without this, both would wait for ever.
  EXPECT_EQ(zw_send_message(workerWin.hwnd, 0, 20, 0), 41);
  worker.Run([&] {
    zw_unregister_window(workerWin.hwnd);
    workerWin.hwnd = 0;
  });
}

TEST(Messages, SendAnswersZeroWhenWindowGoesAwayMeanwhile) {
  bool called = false;
  FnWindow w;
  w.fn = [&](uint32_t, int32_t, int32_t) {
    called = true;
    return 5;
  };
  w.Register();
  std::atomic<int32_t> result{-1};
  std::atomic<int> senderId{0};
  std::thread sender([&] {
    senderId = ztest::ThreadId();
    result = zw_send_message(w.hwnd, 0x400, 0, 0);
  });
  // The send is queued and waits for this thread, which does not serve it.
  EXPECT_TRUE(ztest::WaitWithoutEvents([&] { return senderId != 0 && ztest::ThreadWaiting(senderId); }));
  zw_unregister_window(w.hwnd);
  w.hwnd = 0;
  sender.join();  // must not hang
  ztest::ProcessPending();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(called);
}

TEST(Messages, UnregisterDropsQueuedMessages) {
  int got = 0;
  FnWindow w;
  w.fn = [&](uint32_t, int32_t, int32_t) { return ++got; };
  w.Register();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(zw_post_message(w.hwnd, 0x401, i, 0), 1);
  zw_unregister_window(w.hwnd);
  ztest::ProcessPending();
  EXPECT_EQ(got, 0);
  w.hwnd = 0;
}

TEST(Messages, UnregisterFromOwnHandlerIsSafe) {
  int got = 0;
  FnWindow w;
  w.fn = [&](uint32_t, int32_t, int32_t) {
    ++got;
    zw_unregister_window(w.hwnd);
    zw_unregister_window(w.hwnd);  // twice is harmless
    return 0;
  };
  w.Register();
  ZHWND h = w.hwnd;
  for (int i = 0; i < 5; ++i) zw_post_message(h, 0x401, i, 0);
  ztest::ProcessPending();
  EXPECT_EQ(got, 1);
  EXPECT_EQ(zw_is_window(h), 0);
  w.hwnd = 0;
}

TEST(Messages, UnregisterFromAnotherThreadWaitsForRunningHandler) {
  LoopThread worker;
  std::atomic<bool> entered{false}, release{false}, left{false};
  FnWindow w;
  w.fn = [&](uint32_t, int32_t, int32_t) {
    entered = true;
    // Runs on until the test has seen the unregister wait for it.
    ztest::WaitWithoutEvents([&] { return release.load(); });
    left = true;
    return 0;
  };
  worker.Run([&] { w.Register(); });
  zw_post_message(w.hwnd, 0x401, 0, 0);
  ASSERT_TRUE(ztest::WaitFor([&] { return entered.load(); }));
  const int self = ztest::ThreadId();
  std::atomic<bool> returned{false};
  std::thread releaser([&] {
    ztest::WaitWithoutEvents([&] { return returned.load() || ztest::ThreadWaiting(self); });
    release = true;
  });
  zw_unregister_window(w.hwnd);
  returned = true;
  EXPECT_TRUE(left) << "unregister returned while the handler still ran";
  releaser.join();
  w.hwnd = 0;
}

TEST(Messages, HandlerExceptionsAreSwallowed) {
  int got = 0;
  FnWindow w;
  w.fn = [&](uint32_t msg, int32_t, int32_t) -> int32_t {
    ++got;
    if (msg == 1) throw std::runtime_error("handler fails");
    if (msg == 2) throw 42;
    return 7;
  };
  w.Register();
  zw_post_message(w.hwnd, 1, 0, 0);
  zw_post_message(w.hwnd, 2, 0, 0);
  zw_post_message(w.hwnd, 3, 0, 0);
  // Reaching 3 shows that the loop went on after both exceptions, the one of a plain int included.
  EXPECT_TRUE(ztest::WaitFor([&] { return got == 3; }));
  EXPECT_EQ(zw_send_message(w.hwnd, 1, 0, 0), 0);
  EXPECT_EQ(zw_send_message(w.hwnd, 3, 0, 0), 7);
  int32_t fromThread = -1;
  std::atomic<bool> done{false};
  // The exception must neither end the owning thread nor leave the sender waiting; it gets 0.
  std::thread t([&] {
    fromThread = zw_send_message(w.hwnd, 2, 0, 0);
    done = true;
  });
  EXPECT_TRUE(ztest::WaitFor([&] { return done.load(); }));
  t.join();
  EXPECT_EQ(fromThread, 0);
}

TEST(Messages, WindowOfEndedThreadCannotBeReached) {
  ZHWND h = 0;
  FnWindow w;  // only its handler is used; registered on the thread below
  w.fn = [](uint32_t, int32_t, int32_t) { return 1; };
  // The thread ends without unregistering its window and without ever running a loop.
  std::thread t([&] { h = zw_register_window(&FnWindow::Proc, &w); });
  t.join();
  ASSERT_NE(h, 0u);
  // The post is refused, since a message accepted here would never be delivered.
  EXPECT_EQ(zw_post_message(h, 0x401, 0, 0), 0);
  EXPECT_EQ(zw_send_message(h, 0x401, 0, 0), 0);
  zw_unregister_window(h);
  EXPECT_EQ(zw_is_window(h), 0);
}

TEST(Messages, MessageWindowWrapper) {
  std::vector<int32_t> got;
  ZHWND h = 0;
  {
    zplat::MessageWindow win([&](uint32_t, int32_t w, int32_t) {
      got.push_back(w);
      return w * 2;
    });
    h = win.Handle();
    ASSERT_NE(h, 0u);
    EXPECT_EQ(zw_is_window(h), 1);
    EXPECT_EQ(zw_send_message(h, 0, 21, 0), 42);
    win.SetHandling(false);
    EXPECT_EQ(zw_send_message(h, 0, 1, 0), 0);
    win.SetHandling(true);
    zw_post_message(h, 0, 3, 0);
    EXPECT_TRUE(ztest::WaitFor([&] { return got.size() == 2; }));
    zw_post_message(h, 0, 4, 0);  // still queued when the window goes
  }
  EXPECT_EQ(zw_is_window(h), 0);
  ztest::ProcessPending();
  EXPECT_EQ(got, (std::vector<int32_t>{21, 3}));
}

}  // namespace

#pragma once
// Per-test surroundings: a temporary registry root, ports folder, XDG
// folders and a dialog responder, so no test touches the user's settings,
// ports or screen. Create one in a fixture's SetUp (or as a member).
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Dialogs.h"

namespace ztest {

// Answers queued for the next dialogs; when the queue is empty a message
// box gets its default button and a file or input dialog is cancelled.
struct DialogAnswer {
  int button = 0;   // for message boxes (zplat::IDYES ...); 0 = default
  QString text;     // for file and input dialogs; empty = cancel
};

class TestEnv {
 public:
  TestEnv();
  ~TestEnv();
  TestEnv(const TestEnv&) = delete;
  TestEnv& operator=(const TestEnv&) = delete;

  const std::string& Root() const { return root_; }          // temporary folder of this test
  const std::string& RegistryDir() const { return regDir_; }
  const std::string& PortsDir() const { return portsDir_; }
  std::string Path(const std::string& name) const { return root_ + "/" + name; }

  // COM n -> device (a symbolic link in the ports folder).
  void LinkPort(int n, const std::string& device);
  void UnlinkPort(int n);

  void QueueButton(int id) { answers_.push_back({id, {}}); }
  void QueueText(const QString& text) { answers_.push_back({0, text}); }
  void QueueCancel() { answers_.push_back({zplat::IDCANCEL, {}}); }
  // Every box shown since the start of the test.
  const std::vector<zplat::DialogRecord>& Dialogs() const { return zplat::DialogLog(); }
  // Texts of the message boxes shown, in order.
  QStringList MessageTexts() const;

 private:
  std::string root_, regDir_, portsDir_;
  std::deque<DialogAnswer> answers_;
};

// How long a test waits for a condition before it gives up: generous, since
// a condition that holds early costs nothing, and a loaded machine or a
// sanitizer build is many times slower than an idle one.
constexpr int kWaitMs = 30000;

// Runs the Qt event loop until pred() holds or timeoutMs passes; true if it
// held. The deadline only decides when the test gives up: wait for the
// condition the test needs, never for a time.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = kWaitMs);
// The same without running the event loop, for conditions another thread
// brings about while this one must not serve its events.
bool WaitWithoutEvents(const std::function<bool()>& pred, int timeoutMs = kWaitMs);
// The calling thread's id (for ThreadWaiting).
int ThreadId();
// Whether thread `tid` of this process sleeps waiting for something: on a
// condition variable (a futex wait on a bit set, not a lock), in a sleep,
// or polling descriptors. A thread that is known to be
// on its way into such a wait (a send, a wait for an answer) is in it.
bool ThreadWaiting(int tid);
// Whether every thread of this process but the caller sleeps in such a
// wait: none of them is in the middle of work (or of taking a lock).
bool OtherThreadsWaiting();
// Runs `f` on a thread of its own once thread `tid` waits (ThreadWaiting):
// what must arrive while a call waits for it, not before. Destroying it
// before then leaves `f` unrun; either way it joins its thread.
class WhenWaiting {
 public:
  WhenWaiting(int tid, std::function<void()> f);
  ~WhenWaiting();
  WhenWaiting(const WhenWaiting&) = delete;
  WhenWaiting& operator=(const WhenWaiting&) = delete;
  bool Ran() const { return ran_.load(); }

 private:
  std::atomic<bool> cancel_{false}, ran_{false};
  std::thread thread_;
};

// A program the test starts (fork and exec), ended with SIGKILL and reaped
// when the object goes, whatever way the test leaves: a child left running
// would hold the test's output open and keep ctest waiting for it.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  bool Started() const { return pid_ > 0; }
  // Sends `signal` and reaps the child; its wait status (-1 if none ran).
  int End(int signal);

 private:
  int pid_ = -1;
};

// A file of the program folder under test (ZORVAN_DIST): "Zorvan4", ...
QString DistFile(const QString& name);
// The environment of a program the test starts: the test's own (its
// registry, ports and XDG folders), the offscreen platform, and every box
// the program shows logged into `dialogLog` and given its default answer
// (no answers come down from the test's own environment).
QProcessEnvironment ProgramEnvironment(const QString& dialogLog);

// Delivers the events already posted (and those they post in turn), without
// waiting for anything that has not happened yet; deferred deletes included.
void ProcessPending();
// Whether a process runs with `path` as one of its arguments (a program
// started by that path, or a script run by its interpreter).
bool ProcessRunning(const std::string& path);
// Processes events for a while. Not a way to wait for something: tests wait
// with WaitFor for the condition they need.
void Pump(int ms);

}  // namespace ztest

/*
 * Gives a test its own folders, environment variables and dialog answers, and supplies ways to
 * wait for conditions, threads and child processes. TestEnv must exist before the code under test
 * reads those variables; its responder takes one queued answer per dialog. The waits are polling
 * loops around a predicate, and ThreadWaiting supplies the one for thread states, on which
 * OtherThreadsWaiting and WhenWaiting build.
 */
#include "TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <linux/futex.h>
#include <sys/wait.h>
#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ztest {

TestEnv::TestEnv() {
  std::string tmpl = (fs::temp_directory_path() / "zorvan-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  regDir_ = root_ + "/registry";
  portsDir_ = root_ + "/ports";
  fs::create_directories(regDir_);
  fs::create_directories(portsDir_);
  fs::create_directories(root_ + "/config");
  fs::create_directories(root_ + "/data");
  setenv("ZORVAN_REGISTRY_DIR", regDir_.c_str(), 1);
  setenv("ZORVAN_PORTS_DIR", portsDir_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
  zplat::ClearDialogLog();
  zplat::SetDialogResponder([this](const zplat::DialogRequest& req) {
    zplat::DialogRecord rec;
    rec.request = req;
    DialogAnswer a;
    // Each dialog uses up one entry whatever its kind, so the queue must follow the order of the
    // dialogs. A QueueButton entry that meets a file dialog has an empty text and so cancels it.
    if (!answers_.empty()) {
      a = answers_.front();
      answers_.pop_front();
    }
    if (req.kind == zplat::DialogKind::Message) {
      rec.result = a.button;  // 0: the platform fills in the default button
    } else {
      rec.answer = a.text;
    }
    return rec;
  });
}

TestEnv::~TestEnv() {
  // The responder captures this, so it must go before the object does.
  zplat::SetDialogResponder({});
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void TestEnv::LinkPort(int n, const std::string& device) {
  // create_symlink throws if the name exists, so linking a port again needs the old link gone.
  UnlinkPort(n);
  fs::create_symlink(device, portsDir_ + "/com" + std::to_string(n));
}

void TestEnv::UnlinkPort(int n) {
  std::error_code ec;
  fs::remove(portsDir_ + "/com" + std::to_string(n), ec);
}

QStringList TestEnv::MessageTexts() const {
  QStringList out;
  for (const auto& r : zplat::DialogLog())
    if (r.request.kind == zplat::DialogKind::Message) out << r.request.text;
  return out;
}

bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() >= timeoutMs) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

bool WaitWithoutEvents(const std::function<bool()>& pred, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() >= timeoutMs) return pred();
    QThread::msleep(1);
  }
  return true;
}

int ThreadId() { return static_cast<int>(syscall(SYS_gettid)); }

bool ThreadWaiting(int tid) {
  // /proc/self/task/<tid>/syscall: the call it sleeps in and its arguments
  // (futex: address, operation, ...); "running" while it runs.
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long nr = -1;
  std::string addr, op;
  // The word "running", or the missing file of a thread that has ended, fails the extraction and
  // counts as not waiting.
  if (!(f >> nr >> addr >> op)) return false;
  // The mask strips the private and clock flags from the operation: 0x189 becomes 9,
  // FUTEX_WAIT_BITSET, and counts as waiting, while a lock's 0x80 becomes 0, FUTEX_WAIT, and does
  // not.
  if (nr == SYS_futex) return (std::stoul(op, nullptr, 16) & FUTEX_CMD_MASK) == FUTEX_WAIT_BITSET;
  static const long sleeps[] = {
    SYS_nanosleep, SYS_clock_nanosleep, SYS_ppoll, SYS_pselect6, SYS_epoll_pwait,
#ifdef SYS_poll
    SYS_poll,
#endif
#ifdef SYS_select
    SYS_select,
#endif
#ifdef SYS_epoll_wait
    SYS_epoll_wait,
#endif
  };
  for (long s : sleeps)
    if (nr == s) return true;
  return false;
}

bool OtherThreadsWaiting() {
  const int self = ThreadId();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/task", ec)) {
    const int tid = std::atoi(entry.path().filename().c_str());
    if (tid != self && tid > 0 && !ThreadWaiting(tid)) return false;
  }
  return !ec;
}

WhenWaiting::WhenWaiting(int tid, std::function<void()> f)
    : thread_([this, tid, f = std::move(f)] {
        // A wait that times out returns without running f. Cancelling also ends the wait, hence
        // the second look at cancel_ below.
        if (!WaitWithoutEvents([&] { return cancel_.load() || ThreadWaiting(tid); })) return;
        if (cancel_.load()) return;
        f();
        ran_ = true;
      }) {}

WhenWaiting::~WhenWaiting() {
  cancel_ = true;
  thread_.join();
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  // The argument array is built before fork, since the child of a threaded process may make only
  // async-signal-safe calls until exec.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    execv(args[0], args.data());
    // A failed execv shows only as exit code 127 in the wait status, since Started() looks at the
    // fork alone.
    _exit(127);
  }
}

ChildProcess::~ChildProcess() { End(SIGKILL); }

int ChildProcess::End(int signal) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Marks the child as reaped, so a later End or the destructor cannot signal a pid the system has
  // given to another process.
  pid_ = -1;
  return status;
}

QString DistFile(const QString& name) { return qEnvironmentVariable("ZORVAN_DIST") + "/" + name; }

QProcessEnvironment ProgramEnvironment(const QString& dialogLog) {
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert("QT_QPA_PLATFORM", "offscreen");
  e.insert("ZORVAN_DIALOG_LOG", dialogLog);
  e.remove("ZORVAN_DIALOG_ANSWERS");
  return e;
}

void ProcessPending() {
  // A few rounds, so what the delivered events post is delivered too; a
  // bound, so an event that always posts another cannot keep this going.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    // Deferred deletes are asked for by type, as the plain call above can leave them queued for an
    // outer event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

bool ProcessRunning(const std::string& path) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream f(entry.path() / "cmdline", std::ios::binary);
    std::string arg;
    // The kernel separates the arguments with NUL, and a whole one must match: /x/run does not
    // match /x/run2.
    while (std::getline(f, arg, '\0'))
      if (arg == path) return true;
  }
  return false;
}

void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
}

}  // namespace ztest

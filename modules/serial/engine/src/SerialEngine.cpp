/*
 * Gives each port a process-local half (descriptor, event thread, handler) and a record in the
 * shared table that other processes can see. A caller opens a port, reads the result, then
 * configures it, which also starts the event thread; received bytes are fetched one at a time
 * through the shared receive buffer. Ownership is claimed through the record's open count and
 * given back by clearing that count last. A port's lock may be held while the table mutex is
 * taken, never the other way round.
 */
#include "serialengine/SerialEngine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "platform/Paths.h"
#include "platform/Timeouts.h"
#include "serialengine/PortTable.h"

namespace serialengine {
namespace {

using Clock = std::chrono::steady_clock;

// What this copy of the engine knows about one port. The shared record tells others that the port
// is held; the flag owned tells whether this copy is the holder.
struct LocalPort {
  std::mutex lock;  // receive buffer, fd and the event fold
  int fd = -1;
  bool owned = false;
  termios saved{};
  bool haveSaved = false;
  // Result of this copy's last open, kept until PortTakeOpenError fetches it.
  uint16_t lastOpenError = 0;
  std::atomic<EventHandler> handler{nullptr};
  std::thread thread;
  bool threadStarted = false;
  // An eventfd that wakes the event thread out of epoll_wait. It is made on the first start and
  // kept over restarts until PortClose.
  int stopFd = -1;
  // Starts as true because no thread runs yet; the thread sets it again as its last act, so a join
  // after that is short.
  std::atomic<bool> threadDone{true};
};

struct Engine {
  std::mutex tableMutex;
  SharedPortTable* table = nullptr;
  int shmFd = -1;
  // Once set, Table() answers null without trying again, which makes every port operation refuse.
  bool mapFailed = false;
  char name[128] = {};  // no heap: nothing of the engine may outlive the module
  LocalPort ports[kPortCount];
};

// Never destroyed: modules may still close ports from their own static
// destructors, whatever the order of destruction. It lives in the module's
// own image, not on the heap, so unloading the module gives it back (each
// load of a module builds a fresh one).
Engine& E() {
  alignas(Engine) static unsigned char storage[sizeof(Engine)];
  static Engine* e = new (storage) Engine;
  return *e;
}

// The table's fields are plain integers so that its layout stays fixed; this wraps one for a
// single atomic access. The field must be aligned for its size, which the asserted offsets provide
// for the fields used here.
template <typename T>
std::atomic_ref<T> A(T& v) {
  return std::atomic_ref<T>(v);
}

// Keeps letters, digits, '_' and '-', at most 64 of them, so "a/b" becomes "ab". A shared memory
// name may hold no slash after the first, and the cut keeps the longest name (110 characters)
// within Engine::name.
std::string Sanitize(const std::string& s) {
  std::string out;
  for (char c : s)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') out += c;
  return out.substr(0, 64);
}

// Maps the table on first use and returns the same pointer afterwards. The file lock, held as long
// as the mapping, decides who may reset the block; mappingUsers is only a count.
SharedPortTable* Table() {
  Engine& e = E();
  std::lock_guard<std::mutex> g(e.tableMutex);
  if (e.table || e.mapFailed) return e.table;
  // The name is stored because EngineShutdown must remove this very block, even if the environment
  // has changed since.
  std::snprintf(e.name, sizeof e.name, "%s", TableName().c_str());
  for (int attempt = 0; attempt < 20; ++attempt) {
    int fd = shm_open(e.name, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) break;
    // A mapper that gets the exclusive lock is alone: whatever the block
    // holds was left by processes that are gone, so it starts afresh.
    bool alone = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!alone && flock(fd, LOCK_SH) != 0) {
      close(fd);
      break;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_nlink == 0) {  // removed by a leaving process meanwhile
      close(fd);
      continue;
    }
    // A new block has size 0 and is grown, which fills it with zeros; without this, touching the
    // mapping would raise SIGBUS. A larger block is left as it is.
    if (st.st_size < static_cast<off_t>(kTableSize) && ftruncate(fd, kTableSize) != 0) {
      close(fd);
      break;
    }
    void* p = mmap(nullptr, kTableSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
      close(fd);
      break;
    }
    auto* t = static_cast<SharedPortTable*>(p);
    if (alone) {
      std::memset(t, 0, kTableSize);
      t->defaultEventMask = kDefaultEventMask;
      t->tableLockUsers = 1;
      for (int i = 0; i < kPortCount; ++i) t->portIndex[i] = static_cast<uint8_t>(i);
      flock(fd, LOCK_SH);  // not atomic: check again that the block is still the named one
      if (fstat(fd, &st) != 0 || st.st_nlink == 0) {
        munmap(p, kTableSize);
        close(fd);
        continue;
      }
    }
    A(t->mappingUsers).fetch_add(1);
    e.table = t;
    e.shmFd = fd;
    return t;
  }
  e.mapFailed = true;
  return nullptr;
}

// Does no range check: the index must already be known to be below kPortCount.
LocalPort& L(uint8_t port) { return E().ports[port]; }

// For a rate without a constant, known becomes false and the returned B9600 is only a filler that
// the caller must not apply.
speed_t SpeedOf(uint32_t baud, bool& known) {
  known = true;
  switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    default: known = false; return B9600;
  }
}

// Empties the buffer by its indices alone; the old bytes stay in place. Callers hold the port's
// lock.
void ClearBuffer(SharedPortTable* t, uint8_t port) {
  A(t->buffers[port].readPos).store(0);
  A(t->buffers[port].count).store(0);
}

// Body of the event thread. It owns fd, a duplicate made for it, and closes it on the way out;
// stopFd stays with the port.
void EventThread(uint8_t port, int fd, int stopFd) {
  LocalPort& lp = L(port);
  SharedPortTable* t = Table();
  int ep = epoll_create1(EPOLL_CLOEXEC);
  if (ep >= 0 && t) {
    epoll_event ev{};
    // Edge-triggered: new arrivals are reported, not bytes still waiting. A handler that leaves
    // bytes unread is not called again until more come.
    ev.events = EPOLLIN | EPOLLET | EPOLLRDHUP;
    ev.data.u32 = 0;
    epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
    ev.events = EPOLLIN;
    ev.data.u32 = 1;
    epoll_ctl(ep, EPOLL_CTL_ADD, stopFd, &ev);
    A(t->threads[port].lastEventMask).store(0);
    bool run = true;
    while (run) {
      epoll_event evs[4];
      int n = epoll_wait(ep, evs, 4, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      uint32_t mask = 0;
      bool hangup = false;
      for (int i = 0; i < n; ++i) {
        // Tag 1 is the stop request, tag 0 the device. A stop wins over data that arrived in the
        // same wake-up: the loop ends before the handler is called.
        if (evs[i].data.u32 == 1) {
          run = false;
          continue;
        }
        if (evs[i].events & EPOLLIN) mask |= EV_RXCHAR;
        if (evs[i].events & (EPOLLHUP | EPOLLERR | EPOLLRDHUP)) {
          mask |= EV_ERR;
          hangup = true;
        }
      }
      if (!run) break;
      if (mask == 0) continue;
      {
        // Other calls reset lineStatus under this lock, and the |= below is no atomic step.
        std::lock_guard<std::mutex> g(lp.lock);
        PortRecord& r = t->ports[port];
        A(t->threads[port].lastEventMask).store(mask);
        if (mask & EV_RXCHAR) r.lineStatus |= 0x01;
        if (mask & EV_ERR) r.lineStatus |= 0x10;
      }
      // Called after the lock is released, because a handler that reads the port takes the same
      // non-recursive mutex in PortReadByte.
      if (EventHandler h = lp.handler.load()) h(port, mask);
      // The device is gone (the other end of the line closed): nothing
      // more will come, and waiting on it again would spin.
      if (hangup) break;
    }
  }
  if (ep >= 0) close(ep);
  close(fd);
  if (t) A(t->threads[port].threadHandle).store(0);
  lp.threadDone.store(true);
}

// Called by PortConfigure, possibly many times: a running thread is kept, while one that ended
// after a hang-up is joined and replaced.
void StartEventThread(uint8_t port) {
  LocalPort& lp = L(port);
  SharedPortTable* t = Table();
  if (lp.threadStarted) {
    if (!lp.threadDone.load()) return;
    if (lp.thread.joinable()) lp.thread.join();
    lp.threadStarted = false;
  }
  // The thread waits on its own duplicate, so closing lp.fd cannot pull the descriptor away or let
  // its number be reused beneath it.
  int dupFd = fcntl(lp.fd, F_DUPFD_CLOEXEC, 0);
  if (dupFd < 0) return;
  if (lp.stopFd < 0) lp.stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (lp.stopFd < 0) {
    close(dupFd);
    return;
  }
  uint64_t drain;
  // A stop request left in the counter would end the new thread at once. The descriptor is
  // non-blocking, so the read fails and the loop ends when the counter is zero.
  while (read(lp.stopFd, &drain, sizeof drain) > 0) {
  }
  t->threads[port].stopRequest = 0;
  t->threads[port].suspended = 0;
  t->portIndex[port] = port;
  // Both marks are set before the thread exists; set afterwards, they could overwrite the values
  // of a thread that had already ended.
  lp.threadDone.store(false);
  A(t->threads[port].threadHandle).store(1);
  try {
    lp.thread = std::thread(EventThread, port, dupFd, lp.stopFd);
    lp.threadStarted = true;
  } catch (...) {
    // No thread took over the duplicate, so it is closed here. The port stays open and usable for
    // reads and writes, but without events.
    close(dupFd);
    A(t->threads[port].threadHandle).store(0);
    lp.threadDone.store(true);
  }
}

// Asks the thread to end and waits for a limited time, since a handler that does not return would
// otherwise hold the closing caller for ever.
void StopEventThread(uint8_t port) {
  LocalPort& lp = L(port);
  SharedPortTable* t = Table();
  if (!lp.threadStarted) return;
  // Only a mark for those who look at the table; the write to stopFd is what wakes the thread.
  t->threads[port].stopRequest = 1;
  t->threads[port].suspended = 0;
  uint64_t one = 1;
  if (write(lp.stopFd, &one, sizeof one) < 0) {
    // the counter cannot overflow here; a failed wake-up shows as a time-out
  }
  const auto limit = std::chrono::milliseconds(zplat::TimeoutMs("SerialThreadStop", 5000));
  const auto start = Clock::now();
  while (!lp.threadDone.load() && Clock::now() - start < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (lp.thread.get_id() == std::this_thread::get_id()) {
    lp.thread.detach();  // closed from its own callback
  } else if (lp.threadDone.load()) {
    lp.thread.join();
  } else {
    lp.thread.detach();  // it works on its own descriptors and ends by itself
  }
  lp.threadStarted = false;
}

}  // namespace

// Win32 opens only COM1 to COM9 by their plain names; from COM10 on, the device prefix is needed.
std::string PortDeviceName(uint8_t port) {
  if (port <= 8) return "COM" + std::to_string(port + 1);
  return "\\\\.\\COM" + std::to_string(port + 1);
}

// All modules that share ports must arrive at the same name, otherwise each would see its own
// table and miss the others' claims.
std::string TableName() {
  std::string name = "/ROZEZEDE_DLL_MEM." + std::to_string(getuid());
  if (const char* dir = std::getenv("ZORVAN_PORTS_DIR"); dir && *dir) {
    uint64_t h = 1469598103934665603ull;
    // The folder's text is hashed as it stands, so "/a" and "/a/" lead to two different tables.
    for (const char* p = dir; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    char buf[24];
    std::snprintf(buf, sizeof buf, ".%016llx", static_cast<unsigned long long>(h));
    name += buf;
  }
  if (const char* s = std::getenv("ZORVAN_SHM_SUFFIX"); s && *s) name += "." + Sanitize(s);
  return name;
}

void ApplyLineSettings(termios& tio, uint32_t baud, uint8_t dataBits, uint8_t stopBits, char parity) {
  // Comes first because it sets 8 data bits, no parity and no XON/XOFF itself; later it would undo
  // the choices below.
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  // Each choice below only adds bits, so what an earlier setting left must go first: CS7 over CS8
  // would still read as CS8.
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  switch (dataBits) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    default: tio.c_cflag |= CS8; break;
  }
  switch (parity) {
    case 'E': tio.c_cflag |= PARENB; break;
    case 'O': tio.c_cflag |= PARENB | PARODD; break;
    case 'M': tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 'S': tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  // Two stop bits with five data bits is 1.5 on the UART by itself.
  if (stopBits == 2) tio.c_cflag |= CSTOPB;
  // With both at 0 a read returns at once with whatever is there, even nothing.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  // The XON and XOFF characters; they take effect only when PortSetHandshake turns on 0x80.
  tio.c_cc[VSTART] = 0x11;
  tio.c_cc[VSTOP] = 0x13;
  bool known = false;
  speed_t sp = SpeedOf(baud, known);
  if (known) {
    cfsetispeed(&tio, sp);
    cfsetospeed(&tio, sp);
  }
}

// The gate at the head of the port operations. It maps the table if that has not happened yet, and
// an index of 36 or more is refused before it can reach an array.
bool IsPortValid(uint8_t port) {
  if (port >= kPortCount) return false;
  SharedPortTable* t = Table();
  if (!t) return false;
  return L(port).owned && A(t->openPorts).load() != 0 && A(t->ports[port].handle).load() != 0;
}

void PortOpen(uint8_t port) {
  if (port >= kPortCount) return;
  LocalPort& lp = L(port);
  // Failure is assumed from the start, so every early return below reports 1; only the last line
  // of a complete open sets 0.
  lp.lastOpenError = 1;
  SharedPortTable* t = Table();
  if (!t) return;
  PortRecord& r = t->ports[port];
  if (lp.owned) {
    r.openError = 1;
    return;
  }
  uint16_t expected = 0;
  const uint32_t self = static_cast<uint32_t>(getpid());
  bool reclaimed = false;
  // Going from 0 to 1 is the claim itself, so of two openers at the same moment only one passes.
  if (!A(r.openCount).compare_exchange_strong(expected, 1)) {
    // Held: by a live holder the port stays refused; a holder that died
    // without closing it gives it up.
    uint32_t holder = A(r.handle).load();
    // Holder 0 means another opener has claimed the port but not yet written its pid; self means
    // another copy in this process. Signal 0 only probes: a failure other than ESRCH, such as
    // EPERM, still means a living process. If two openers find the same dead pid, the swap of the
    // handle lets one win and the other is refused.
    if (holder == 0 || holder == self || kill(static_cast<pid_t>(holder), 0) == 0 || errno != ESRCH ||
        !A(r.handle).compare_exchange_strong(holder, self)) {
      r.openError = 1;
      return;
    }
    reclaimed = true;
  }
  A(r.handle).store(self);
  // Takes the claim back after a failed open. A dead holder's port is still counted in openPorts,
  // so a reclaim must subtract it: 1 becomes 0. The open count is cleared after the handle, as in
  // PortClose.
  auto release = [&] {
    A(r.handle).store(0);
    if (reclaimed) {
      uint32_t n = A(t->openPorts).load();
      while (n > 0 && !A(t->openPorts).compare_exchange_weak(n, n - 1)) {
      }
    }
    A(r.openCount).store(0);
    r.openError = 1;
  };
  const std::string path = zplat::ResolveComPort(port + 1);
  // O_NOCTTY keeps the line from becoming the process's controlling terminal, and O_NONBLOCK keeps
  // the open from waiting for a carrier.
  int fd = path.empty() ? -1 : open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  // Only terminals count as ports; a stored link must not turn a plain file
  // or a pipe into one.
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0)) {
    close(fd);
    fd = -1;
  }
  if (fd < 0) {
    release();
    return;
  }
  {
    std::lock_guard<std::mutex> g(lp.lock);
    // The settings found here are put back by PortClose.
    lp.haveSaved = tcgetattr(fd, &lp.saved) == 0;
    termios raw = lp.saved;
    cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
    // Bytes that came or were queued before this open belong to an earlier user of the line.
    tcflush(fd, TCIOFLUSH);
    lp.fd = fd;
    lp.owned = true;
    // A reclaimed port was already counted by its dead holder; adding again would leave the count
    // one too high.
    if (!reclaimed) A(t->openPorts).fetch_add(1);
    r.txNotHeld = 1;
    r.dtr = 1;
    r.rts = 2;
    r.handshake = 0;
    r.lineStatus = 0;
    r.modemChange = 0;
    r.modeFlags = 0;
    r.eventMask = t->defaultEventMask;
    r.openError = 0;
    ClearBuffer(t, port);
  }
  lp.lastOpenError = 0;
}

// Fetching the result clears it: after a failed open the first call gives 1, the next 0. A bad
// index gives 1 each time.
uint16_t PortTakeOpenError(uint8_t port) {
  if (port >= kPortCount) return 1;
  LocalPort& lp = L(port);
  uint16_t v = lp.lastOpenError;
  lp.lastOpenError = 0;
  if (SharedPortTable* t = Table()) t->ports[port].openError = 0;
  return v;
}

void PortConfigure(uint8_t port, uint32_t baud, uint8_t dataBits, uint8_t stopBits, char parity, uint8_t handshake) {
  if (!IsPortValid(port)) return;
  LocalPort& lp = L(port);
  SharedPortTable* t = Table();
  termios tio{};
  if (tcgetattr(lp.fd, &tio) != 0) return;
  ApplyLineSettings(tio, baud, dataBits, stopBits, parity);
  tcsetattr(lp.fd, TCSANOW, &tio);
  // Must follow ApplyLineSettings, which switches both kinds of flow control off, and come before
  // the modem lines, which depend on the stored handshake.
  PortSetHandshake(port, handshake);
  PortRecord& r = t->ports[port];
  // Modem lines: a pseudo-terminal has none and refuses; that is no error.
  int bits = 0;
  if (!(r.handshake & 0x20)) bits |= TIOCM_DTR;
  // With RTS/CTS on, the driver moves RTS itself, so it is not forced here.
  if (!(r.handshake & 0x10)) bits |= TIOCM_RTS;
  if (bits) ioctl(lp.fd, TIOCMBIS, &bits);
  r.dtr = 1;
  r.rts = 2;
  {
    std::lock_guard<std::mutex> g(lp.lock);
    r.lineStatus = 0;
    r.modemChange = 0;
  }
  r.eventMask = t->defaultEventMask;
  // Events begin here: a port that is open but never configured calls no handler.
  StartEventThread(port);
}

// Returns the handler that was replaced; null means there was none or the port was refused. An
// event already picked up by the thread may still run the old handler after this returns.
EventHandler PortSetEventHandler(uint8_t port, EventHandler handler) {
  if (!IsPortValid(port)) return nullptr;
  LocalPort& lp = L(port);
  std::lock_guard<std::mutex> g(lp.lock);
  Table()->threads[port].callback = handler ? 1 : 0;
  return lp.handler.exchange(handler);
}

// Side 0 drops received bytes, both those in the driver and those in the shared buffer; side 1
// drops bytes not yet sent. Other values do nothing.
void PortPurge(uint8_t port, int side) {
  if (!IsPortValid(port)) return;
  LocalPort& lp = L(port);
  SharedPortTable* t = Table();
  if (side == 0) {
    std::lock_guard<std::mutex> g(lp.lock);
    tcflush(lp.fd, TCIFLUSH);
    ClearBuffer(t, port);
    if (t->ports[port].handshake & 0x80) tcflow(lp.fd, TCION);  // the peer may wait for our XON
    t->ports[port].txNotHeld = 1;
  } else if (side == 1) {
    tcflush(lp.fd, TCOFLUSH);
  }
}

void PortClose(uint8_t port) {
  if (!IsPortValid(port)) return;
  LocalPort& lp = L(port);
  SharedPortTable* t = Table();
  PortPurge(port, 0);
  PortPurge(port, 1);
  // Comes before the close below: the thread's duplicate shares the device's flock, which is
  // released only when the last of the two is closed.
  StopEventThread(port);
  {
    std::lock_guard<std::mutex> g(lp.lock);
    if (lp.haveSaved) tcsetattr(lp.fd, TCSANOW, &lp.saved);
    close(lp.fd);  // also drops the device lock
    lp.fd = -1;
    lp.owned = false;
    lp.haveSaved = false;
    lp.handler.store(nullptr);
    PortRecord& r = t->ports[port];
    uint16_t* oc = &r.openCount;
    // Clears bytes 12 to 83 of the record. The handle and the open count lie before that and must
    // keep the port claimed until the end.
    std::memset(reinterpret_cast<uint8_t*>(&r) + 12, 0, sizeof(PortRecord) - 12);
    r.txNotHeld = r.dtr = r.rts = r.handshake = 0;
    r.openError = 0;
    std::memset(&t->threads[port], 0, sizeof(PortThreadRecord));
    ClearBuffer(t, port);
    // Before the open count: were the count freed first, a new holder could write its pid and this
    // line would wipe it.
    A(r.handle).store(0);
    uint32_t n = A(t->openPorts).load();
    // Stops at 0, so the count cannot wrap round to its highest value.
    while (n > 0 && !A(t->openPorts).compare_exchange_weak(n, n - 1)) {
    }
    A(*oc).store(0);  // last: the port is free for every module from here on
  }
  if (lp.stopFd >= 0) {
    close(lp.stopFd);
    lp.stopFd = -1;
  }
}

// Returns 1 once the driver has accepted the byte, which may be before it is on the wire. The
// port's lock is not taken, so a write held up by the line does not block readers or the event
// thread.
int PortWriteByte(uint8_t port, uint8_t byte) {
  if (!IsPortValid(port)) return 0;
  const int fd = L(port).fd;
  const auto limit = std::chrono::milliseconds(zplat::TimeoutMs("SerialWriteByte", 10000));
  const auto start = Clock::now();
  while (true) {
    ssize_t n = write(fd, &byte, 1);
    if (n == 1) return 1;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return 0;
    // Held by XOFF or a full queue: wait for the line rather than lose the byte.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - (Clock::now() - start)).count();
    if (left <= 0) return 0;
    pollfd p{fd, POLLOUT, 0};
    // Waits in slices of at most 100 ms and then tries the write again; with 40 ms left it waits
    // 40.
    int r = poll(&p, 1, static_cast<int>(left < 100 ? left : 100));
    if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return 0;
  }
}

// Never waits: 0 means there is no byte now. The device is read only when the buffer is empty, up
// to 1024 bytes at once. If 3 bytes arrive, the first is returned and position 1 with count 2 is
// stored for the next call.
int PortReadByte(uint8_t port, uint8_t* byte) {
  if (!IsPortValid(port) || !byte) return 0;
  LocalPort& lp = L(port);
  SharedPortTable* t = Table();
  std::lock_guard<std::mutex> g(lp.lock);
  // The port may have been closed between the check above and taking the lock.
  if (lp.fd < 0) return 0;
  PortReceiveBuffer& b = t->buffers[port];
  // The indices live in shared memory: never trust them for indexing.
  uint32_t count = A(b.count).load();
  uint32_t pos = A(b.readPos).load() % kRxBufferSize;
  // A count that cannot be true is treated as an empty buffer, which leads to a fresh read.
  if (count > kRxBufferSize) count = 0;
  if (count == 0) {
    ssize_t n = read(lp.fd, b.data, kRxBufferSize);
    if (n > 0) {
      pos = 0;
      count = static_cast<uint32_t>(n);
    }
  }
  if (count == 0) {
    A(b.readPos).store(pos);
    A(b.count).store(0);
    return 0;
  }
  *byte = b.data[pos];
  A(b.readPos).store((pos + 1) % kRxBufferSize);
  A(b.count).store(count - 1);
  return 1;
}

// Side 0 counts received bytes, any other side those still to be sent.
uint32_t PortQueueCount(uint8_t port, int side) {
  if (!IsPortValid(port)) return 0;
  LocalPort& lp = L(port);
  int n = 0;
  if (side == 0) {
    if (ioctl(lp.fd, FIONREAD, &n) != 0) return 0;
    // One read moves everything waiting into the buffer, so both places count: after 5 bytes
    // arrived and one was taken, the driver holds 0 and the buffer 4.
    uint32_t buffered = A(Table()->buffers[port].count).load();
    return static_cast<uint32_t>(n) + (buffered > kRxBufferSize ? 0 : buffered);
  }
  if (ioctl(lp.fd, TIOCOUTQ, &n) != 0) return 0;
  return static_cast<uint32_t>(n);
}

int PortSetHandshake(uint8_t port, uint8_t flags) {
  if (!IsPortValid(port)) return 0;
  LocalPort& lp = L(port);
  PortRecord& r = Table()->ports[port];
  if (r.modeFlags & 0x01) flags = 0;
  termios tio{};
  if (tcgetattr(lp.fd, &tio) != 0) return 0;
  if (flags & 0x10) tio.c_cflag |= CRTSCTS;
  else tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  if (flags & 0x80) tio.c_iflag |= IXON | IXOFF;
  else tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  // With IXANY any received character would resume output that XOFF had stopped; only XON may do
  // so.
  tio.c_iflag &= ~static_cast<tcflag_t>(IXANY);
  if (tcsetattr(lp.fd, TCSANOW, &tio) != 0) return 0;
  // Stores only what was applied: a request of 0xB0 is kept as 0x90 and, because of the 0x20 in
  // it, answered with 0.
  r.handshake = static_cast<uint8_t>(flags & 0x90);
  // DTR/DSR flow control has no terminal equivalent: refused, honestly.
  return (flags & 0x20) ? 0 : 1;
}

void PortSetQueueSizes(uint8_t port, uint32_t, uint32_t) {
  (void)IsPortValid(port);  // terminals size their queues themselves
}

void EngineShutdown() {
  Engine& e = E();
  // Done before the table mutex is taken, because PortClose calls Table(), which locks the same
  // mutex.
  for (int i = 0; i < kPortCount; ++i)
    if (e.ports[i].owned) PortClose(static_cast<uint8_t>(i));
  std::lock_guard<std::mutex> g(e.tableMutex);
  if (!e.table) return;
  A(e.table->mappingUsers).fetch_sub(1);
  munmap(e.table, kTableSize);
  e.table = nullptr;
  // Every mapper keeps a shared lock, so the exclusive one below is granted only when none is
  // left. A process that has opened the block but not yet locked it finds no link left in Table()
  // and tries again.
  flock(e.shmFd, LOCK_UN);
  struct stat st {};
  // The last process to leave removes the block (the next one starts afresh).
  if (flock(e.shmFd, LOCK_EX | LOCK_NB) == 0 && fstat(e.shmFd, &st) == 0 && st.st_nlink > 0) shm_unlink(e.name);
  close(e.shmFd);
  e.shmFd = -1;
  e.mapFailed = true;  // left for good: the module is going away
}

// Maps the table when needed, so null comes only after a failed mapping or after EngineShutdown.
const SharedPortTable* PeekTable() { return Table(); }

}  // namespace serialengine

/*
 * Stands up a raw pseudo-terminal and offers helpers that send, collect and check traffic on it.
 * The constructor opens both ends; the non-blocking master then carries Write, Read and ReadUntil,
 * with poll supplying the waiting. The spare slave descriptor lets BitRate and AllTaken look at
 * the program's side without needing the program's own descriptor. The waits for handled input
 * pair an empty input queue with thread states read from /proc.
 */
#include "PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "TestEnv.h"

namespace ztest {

namespace {
void MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}
}  // namespace

PtyPair::PtyPair() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0) return;
  // A failure up to the name lookup leaves master_ at -1, so Ok() is false and the destructor has
  // nothing to close.
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
    close(master_);
    master_ = -1;
    return;
  }
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) {
    close(master_);
    master_ = -1;
    return;
  }
  slavePath_ = name;
  // Holding the slave open keeps the master readable while the program has
  // the port closed (otherwise reads on the master fail with EIO).
  keepSlave_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (keepSlave_ >= 0) MakeRaw(keepSlave_);
  MakeRaw(master_);
  // Read drains until read() fails, so a blocking master would hang it once the data ran out.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair() {
  if (keepSlave_ >= 0) close(keepSlave_);
  if (master_ >= 0) close(master_);
}

int SpeedToBaud(unsigned speed) {
  switch (speed) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
  }
}

int PtyPair::BitRate() const {
  termios t{};
  int fd = keepSlave_ >= 0 ? keepSlave_ : master_;
  if (tcgetattr(fd, &t) != 0) return 0;
  return SpeedToBaud(cfgetospeed(&t));
}

bool PtyPair::Write(const std::string& bytes) {
  std::size_t done = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (done < bytes.size()) {
    // A write may take only part: if 4 of 10 bytes go, done is 4 and the next try sends the other
    // 6. A full line is tried again after at most 10 ms, until 5 s have passed since the call
    // began.
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{master_, POLLOUT, 0};
    poll(&p, 1, 10);
  }
  return true;
}

std::string PtyPair::Read(int timeoutMs) {
  std::string out;
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return out;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// The search covers everything gathered so far, so a terminator split over two reads is found.
// Bytes that came in behind it are returned too, and a timeout returns whatever arrived.
std::string PtyPair::ReadUntil(const std::string& terminator, int timeoutMs) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out.find(terminator) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    out += Read(static_cast<int>(left));
  }
  return out;
}

bool PtyPair::AllTaken() const {
  if (keepSlave_ < 0) return true;
  // A poll of the terminal's own end pushes on what is still on its way
  // into the line discipline before it answers.
  pollfd p{keepSlave_, POLLIN, 0};
  return poll(&p, 1, 0) == 0;
}

// The threads are checked again after AllTaken because a reader may wake after the first check,
// take the bytes and still be handling them.
bool PtyPair::WaitDealtWith(int timeoutMs) const {
  return WaitWithoutEvents([this] { return OtherThreadsWaiting() && AllTaken() && OtherThreadsWaiting(); },
                           timeoutMs);
}

bool TerminalInputTaken(const std::string& programEnd) {
  const int fd = open(programEnd.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;  // cannot tell
  pollfd p{fd, POLLIN, 0};
  const bool unread = poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
  close(fd);
  return !unread;
}

bool WaitTerminalDealtWith(const std::string& programEnd, int timeoutMs) {
  return WaitWithoutEvents(
      [&] { return OtherThreadsWaiting() && TerminalInputTaken(programEnd) && OtherThreadsWaiting(); }, timeoutMs);
}

int ThreadCount() {
  int n = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    (void)entry;
    ++n;
  }
  return n;
}

bool PtyPair::ProgramEndHeld() {
  const int fd = open(slavePath_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  const char probe = 0;
  const ssize_t n = ::write(fd, &probe, 1);
  // Kept before close(), which may change errno.
  const int err = errno;
  close(fd);
  if (n == 1) {
    // Read takes all that is pending, so program output waiting here is dropped with the probe.
    Read(1000);  // the probe went out: not held yet
    return false;
  }
  return n < 0 && (err == EAGAIN || err == EWOULDBLOCK);
}

void PtyPair::CloseController() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

}  // namespace ztest

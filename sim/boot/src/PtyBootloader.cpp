/*
 * Answers serial input on a pseudo-terminal master from a worker thread. Run passes the bytes it
 * reads, with the host's line speed and the arrival time, to boot_.Feed, then writes the reply
 * once the time in ready has come. Start ends an earlier run first, and Stop wakes the thread
 * through an eventfd and joins it.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "simboot/Bootloader.h"

namespace simboot {

struct PtyBootloader::Impl {
  std::thread thread;
};

namespace {
uint32_t BaudOf(speed_t s) {
  switch (s) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 1;  // a rate the bootloader never runs at
  }
}
}  // namespace

PtyBootloader::~PtyBootloader() { Stop(); }

void PtyBootloader::Start(int masterFd) {
  Stop();
  fd_ = masterFd;
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  impl_ = new Impl;
  impl_->thread = std::thread([this] { Run(); });
}

void PtyBootloader::Stop() {
  if (!impl_) return;
  const uint64_t one = 1;
  if (write(stopFd_, &one, sizeof one) < 0) {
  }
  // Run never reads the eventfd, so its counter stays at 1 and the next poll sees it even if the
  // thread was busy.
  impl_->thread.join();
  delete impl_;
  impl_ = nullptr;
  close(stopFd_);
  stopFd_ = -1;
}

void PtyBootloader::Run() {
  uint8_t buf[4096];
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (poll(p, 2, 200) < 0) continue;
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) {
      // On a hang-up poll returns at once each time, so this pause keeps the loop from spinning.
      if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    const auto at = Bootloader::Clock::now();
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) continue;
    termios tio{};
    uint32_t host = 0;
    if (tcgetattr(fd_, &tio) == 0) host = BaudOf(cfgetospeed(&tio));
    Bootloader::Clock::time_point ready;
    const std::string a = boot_.Feed(buf, static_cast<size_t>(n), host, at, &ready);
    if (a.empty()) continue;
    std::this_thread::sleep_until(ready);
    size_t off = 0;
    while (off < a.size()) {
      const ssize_t w = write(fd_, a.data() + off, a.size() - off);
      if (w <= 0) break;
      off += static_cast<size_t>(w);
    }
  }
}

}  // namespace simboot

#pragma once
// Another program holding a serial device: a child process that opens it
// and holds it, named as a terminal program names itself, until the holder
// is destroyed. It holds the device the way such programs do: with an
// exclusive flock, or in the terminal's exclusive mode (TIOCEXCL, as
// pyserial's exclusive=True sets it), which refuses every further open.
//
// The exclusive mode does not stop a process with CAP_SYS_ADMIN (tests run
// as root): NoAdminCapability drops it from the calling thread while it
// lives, as an ordinary user's program lacks it.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace ztest {

class PortHolder {
 public:
  enum class Mode { Flock, Exclusive };

  PortHolder(const std::string& device, const char* name, Mode mode) {
    int ready[2], hold[2];
    if (pipe(ready) != 0 || pipe(hold) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_NAME, name);
      close(ready[0]);
      close(hold[1]);
      const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      const bool held = fd >= 0 && (mode == Mode::Flock ? flock(fd, LOCK_EX | LOCK_NB) == 0 : ioctl(fd, TIOCEXCL) == 0);
      const char ok = held ? '1' : '0';
      (void)!write(ready[1], &ok, 1);
      char c;
      while (read(hold[0], &c, 1) > 0) {
      }
      // The exclusive mode belongs to the terminal, not to this descriptor.
      if (fd >= 0 && mode == Mode::Exclusive) ioctl(fd, TIOCNXCL);
      _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    release_ = hold[1];
    char ok = '0';
    if (pid_ < 0 || read(ready[0], &ok, 1) != 1 || ok != '1') Release();
    close(ready[0]);
  }
  ~PortHolder() { Release(); }
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

  bool Ok() const { return release_ >= 0; }
  pid_t Pid() const { return pid_; }
  // Lets go of the device and waits until the child has ended.
  void Release() {
    if (release_ >= 0) close(release_);
    release_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

class NoAdminCapability {
 public:
  NoAdminCapability() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[CAP_TO_INDEX(CAP_SYS_ADMIN)].effective &= ~CAP_TO_MASK(CAP_SYS_ADMIN);
    active_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~NoAdminCapability() {
    if (active_) syscall(SYS_capset, &header_, saved_);
  }
  NoAdminCapability(const NoAdminCapability&) = delete;
  NoAdminCapability& operator=(const NoAdminCapability&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

}  // namespace ztest

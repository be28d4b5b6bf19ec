/*
 * Finds serial devices, ties them to numbered COM ports through symbolic links, and tells whether
 * a port can be used and, if not, why. Listing reads the device folder and sysfs, while binding
 * writes links named "com" plus a number into the ports folder, which hold the port assignments
 * between calls. Probing and diagnosis both open the device without waiting and try an flock;
 * diagnosis goes on to search /proc for the process in the way. The helpers in the unnamed
 * namespace report failure as an empty string, an empty list, 0 or -1, so callers test for those
 * values.
 */
#include "platform/SerialDevices.h"

#include <QCoreApplication>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/Paths.h"

namespace zplat {
namespace {

// The texts for the user, in the language module's context "SerialDevices".
QString Tr(const char* text) { return QCoreApplication::translate("SerialDevices", text); }

QString Q(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size())); }

// A folder that is missing or unreadable gives the same empty list as an empty one. The order is
// whatever readdir delivers, so callers that need an order sort for themselves.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") out.push_back(name);
  }
  closedir(d);
  return out;
}

// stat follows links, so a by-id link counts when its target is a character device, and a dangling
// link does not.
bool IsCharDevice(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// "ttyUSB12" with prefix "ttyUSB": 12; -1 when the rest is no number.
long NumberAfter(const std::string& name, const std::string& prefix) {
  // An empty prefix is allowed: OpenHolder uses it to pick the purely numeric folder names in
  // /proc.
  if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) return -1;
  long v = 0;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    // The size test comes before the multiplication, so the largest result is 10000009 and a
    // 32-bit long cannot overflow.
    if (name[i] < '0' || name[i] > '9' || v > 1000000) return -1;
    v = v * 10 + (name[i] - '0');
  }
  return v;
}

// A ttyS node of the 8250 driver exists for every possible UART; sysfs
// shows the ones without hardware as devices of the "platform" bus.
bool IsPlaceholderTtyS(const std::string& sysRoot, const std::string& name) {
  const std::string cls = sysRoot + "/class/tty";
  struct stat st{};
  if (stat(cls.c_str(), &st) != 0) return false;  // no sysfs: cannot tell
  const std::string dev = cls + "/" + name + "/device";
  // Without a device entry there is nothing behind the node. An unreadable subsystem link further
  // down is treated as real hardware instead, so doubtful ports stay in the list.
  if (stat(dev.c_str(), &st) != 0) return true;
  char buf[PATH_MAX];
  const ssize_t n = readlink((dev + "/subsystem").c_str(), buf, sizeof buf - 1);
  if (n <= 0) return false;
  // readlink does not terminate the text; the read was one byte short of the buffer to leave room
  // for this. A target such as "../../bus/platform" is then compared by its last part, "platform".
  buf[n] = '\0';
  const char* base = std::strrchr(buf, '/');
  return std::strcmp(base ? base + 1 : buf, "platform") == 0;
}

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string ProcessName(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(f, name);
  return name;
}

// The process holding an flock on the file (device and inode), from
// /proc/locks; 0 when it does not say.
int FlockHolder(const struct stat& st) {
  // A typical line is "1: FLOCK ADVISORY WRITE 1234 00:05:678 0 EOF", with the device numbers in
  // hex and the inode in decimal. They name the file system holding the node, hence the comparison
  // with st_dev and not st_rdev.
  std::ifstream f("/proc/locks");
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string id, kind, mode, access, where;
    long pid = 0;
    if (!(in >> id >> kind)) continue;
    if (kind == "->") in >> kind;  // a waiter
    if (!(in >> mode >> access >> pid >> where) || kind != "FLOCK") continue;
    unsigned maj = 0, min = 0;
    unsigned long long ino = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &maj, &min, &ino) != 3) continue;
    if (ino == st.st_ino && maj == major(st.st_dev) && min == minor(st.st_dev) && pid > 0)
      return static_cast<int>(pid);
  }
  return 0;
}

// A process other than this one with the device open; 0 when /proc does
// not tell (other users' processes are not readable without privileges).
int OpenHolder(const std::string& real) {
  // The links in /proc/<pid>/fd show resolved paths, so the argument must be resolved too. An
  // empty one matches nothing, because n must be above 0.
  const int self = static_cast<int>(getpid());
  for (const std::string& p : Entries("/proc")) {
    const long pid = NumberAfter(p, "");
    if (pid <= 0 || pid == self) continue;
    const std::string fdDir = "/proc/" + p + "/fd/";
    for (const std::string& fd : Entries(fdDir)) {
      char buf[PATH_MAX];
      const ssize_t n = readlink((fdDir + fd).c_str(), buf, sizeof buf - 1);
      if (n > 0 && real.compare(0, std::string::npos, buf, static_cast<std::size_t>(n)) == 0)
        return static_cast<int>(pid);
    }
  }
  return 0;
}

// A busy device: the holder, when /proc tells, goes into the text.
void NameHolder(PortDiagnosis& d, const QString& dev, int pid) {
  // The pid is kept even if the process has ended or its name cannot be read; the text then falls
  // back to the general wording.
  d.problem = PortProblem::Busy;
  d.holderPid = pid;
  if (d.holderPid > 0) d.holder = ProcessName(d.holderPid);
  if (!d.holder.empty())
    d.text = Tr("%1 ist belegt von \"%2\" (PID %3).").arg(dev, Q(d.holder)).arg(d.holderPid);
  else
    d.text = Tr("%1 wird von einem anderen Programm benutzt.").arg(dev);
}

}  // namespace

// The by-id links come first, sorted by name, then the ttyUSB, ttyACM and ttyS nodes. An adapter
// can thus appear twice, once by link and once by node. An empty root argument falls back to the
// environment variable, and if that is unset or empty, to /dev.
std::vector<std::string> ListSerialDevices(const std::string& devRootArg, const std::string& sysRoot) {
  std::string devRoot = devRootArg;
  if (devRoot.empty()) {
    const char* env = std::getenv("ZORVAN_DEV_DIR");
    devRoot = env && *env ? env : "/dev";
  }
  while (devRoot.size() > 1 && devRoot.back() == '/') devRoot.pop_back();
  std::vector<std::string> out;
  const std::string byId = devRoot + "/serial/by-id/";
  std::vector<std::string> ids = Entries(byId);
  std::sort(ids.begin(), ids.end());
  for (const std::string& e : ids)
    if (IsCharDevice(byId + e)) out.push_back(byId + e);

  const std::vector<std::string> names = Entries(devRoot);
  for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
    // Sorting by the number first puts ttyUSB2 before ttyUSB10, which sorting by name would not.
    std::vector<std::pair<long, std::string>> found;
    for (const std::string& e : names) {
      const long n = NumberAfter(e, prefix);
      if (n < 0 || !IsCharDevice(devRoot + "/" + e)) continue;
      if (std::strcmp(prefix, "ttyS") == 0 && IsPlaceholderTtyS(sysRoot, e)) continue;
      found.emplace_back(n, e);
    }
    std::sort(found.begin(), found.end());
    for (const auto& f : found) out.push_back(devRoot + "/" + f.second);
  }
  return out;
}

std::string SerialDeviceLabel(const std::string& device) {
  struct stat st{};
  if (lstat(device.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    const std::string real = RealPath(device);
    if (!real.empty() && real != device) return device + " -> " + real;
  }
  return device;
}

// Follows one link level and does not check that the target exists, so the binding of an unplugged
// device is still reported. Empty means a number out of range, no entry, or an entry that is no
// link.
std::string ComPortBinding(int n) {
  if (n < 1 || n > 36) return {};
  const std::string link = PortsFolder() + "com" + std::to_string(n);
  char buf[PATH_MAX];
  const ssize_t len = readlink(link.c_str(), buf, sizeof buf - 1);
  if (len <= 0) return {};
  std::string target(buf, static_cast<std::size_t>(len));
  if (target[0] != '/') target = PortsFolder() + target;
  return target;
}

bool BindComPort(int n, const std::string& device, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (n < 1 || n > 36) return fail("no such COM port: " + std::to_string(n));
  if (device.empty() || device[0] != '/') return fail("not an absolute device path: \"" + device + "\"");
  if (!IsCharDevice(device)) return fail(device + " is no device");
  const std::string folder = PortsFolder();
  // The folder and its parents, created as needed.
  for (std::size_t i = 1; i < folder.size(); ++i) {
    // Each slash ends one parent: "/a/b/" creates "/a", then "/a/b". The last folder is therefore
    // made only because the path ends in a slash, which the link names below rely on as well.
    if (folder[i] != '/') continue;
    const std::string part = folder.substr(0, i);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return fail(part + ": " + std::strerror(errno));
  }
  const std::string link = folder + "com" + std::to_string(n);
  // symlink cannot replace an existing name but rename can, in one step, so readers see either the
  // old binding or the new one. The pid keeps two processes from sharing a temporary name, and the
  // unlink clears a leftover.
  const std::string temp = link + ".new" + std::to_string(getpid());
  unlink(temp.c_str());
  if (symlink(device.c_str(), temp.c_str()) != 0) return fail(temp + ": " + std::strerror(errno));
  if (rename(temp.c_str(), link.c_str()) != 0) {
    // The message is built before the cleanup, since unlink may change errno.
    const std::string why = link + ": " + std::strerror(errno);
    unlink(temp.c_str());
    return fail(why);
  }
  return true;
}

// Success means there is no binding to remove any more, so an invalid number or a missing link
// also returns true. lstat looks at the link itself, which lets a dangling one be removed; a
// regular file of that name is left alone.
bool UnbindComPort(int n, std::string* error) {
  if (n < 1 || n > 36) return true;
  const std::string link = PortsFolder() + "com" + std::to_string(n);
  struct stat st{};
  if (lstat(link.c_str(), &st) != 0) return true;
  if (!S_ISLNK(st.st_mode)) {
    if (error) *error = link + " is no link";
    return false;
  }
  if (unlink(link.c_str()) != 0) {
    if (error) *error = link + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

PortState ProbeComPort(int n) {
  const std::string path = ResolveComPort(n);
  if (path.empty()) return PortState::Absent;
  // O_NONBLOCK keeps open from waiting for a carrier signal, and O_NOCTTY keeps the port from
  // becoming the controlling terminal.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // Missing permission counts as in use here; DiagnoseDevice tells the two apart.
  if (fd < 0) return (errno == EACCES || errno == EPERM || errno == EBUSY) ? PortState::InUse : PortState::Absent;
  // The lock reveals programs that use flock themselves, including this process through another
  // descriptor. One that merely has the device open leaves the state at Present.
  PortState state = PortState::Present;
  if (!isatty(fd))
    state = PortState::Absent;
  else if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    state = PortState::InUse;
  close(fd);  // also drops the lock
  return state;
}

// The leading space lets the result be appended directly to a port name.
const char* PortStateSuffix(PortState state) {
  switch (state) {
    case PortState::InUse: return " (open)";
    case PortState::Absent: return " (not found)";
    default: return "";
  }
}

PortDiagnosis DiagnoseDevice(const std::string& device) {
  PortDiagnosis d;
  d.device = device;
  const QString dev = Q(device);
  if (device.empty()) {
    d.problem = PortProblem::NoDevice;
    return d;
  }
  struct stat lst{};
  // lstat succeeds on a dangling link, so the target is checked separately.
  if (lstat(device.c_str(), &lst) != 0 || (S_ISLNK(lst.st_mode) && RealPath(device).empty())) {
    d.problem = PortProblem::Gone;
    d.text = Tr("Das Gerät %1 ist nicht vorhanden (entfernt oder nicht angeschlossen).").arg(dev);
    return d;
  }
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, because the stat and getgrgid calls below can overwrite errno.
    const int err = errno;
    struct stat st{};
    if ((err == EACCES || err == EPERM) && stat(device.c_str(), &st) == 0) {
      d.problem = PortProblem::PermissionDenied;
      // stat followed the link, so this is the group of the device itself. A group without a name
      // is shown by its number.
      if (const group* g = getgrgid(st.st_gid)) d.group = g->gr_name;
      else d.group = std::to_string(st.st_gid);
      // Passing both strings in one arg call keeps a "%2" inside the device name from being taken
      // for a placeholder.
      d.text = Tr("Keine Berechtigung für %1: das Gerät gehört der Gruppe \"%2\", "
                              "der Benutzer muss Mitglied dieser Gruppe sein.")
                   .arg(dev, Q(d.group));
    } else if (err == ENOENT || err == ENXIO || err == ENODEV || err == EIO) {
      d.problem = PortProblem::Gone;
      d.text = Tr("Das Gerät %1 ist nicht vorhanden (entfernt oder nicht angeschlossen).").arg(dev);
    } else if (err == EBUSY) {
      // Held in exclusive mode (TIOCEXCL): no lock to read, only the
      // processes that have the device open.
      NameHolder(d, dev, OpenHolder(RealPath(device)));
    } else {
      d.problem = PortProblem::Other;
      d.text = Tr("%1 kann nicht geöffnet werden: %2").arg(dev, Q(std::strerror(err)));
    }
    return d;
  }
  struct stat st{};
  // st is filled from the open descriptor, so it describes the very node that was locked, and
  // FlockHolder can still use it after the close.
  if (!isatty(fd) || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    close(fd);
    d.problem = PortProblem::NotTerminal;
    d.text = Tr("%1 ist keine serielle Schnittstelle.").arg(dev);
    return d;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    close(fd);
    return d;  // opens: nothing to say
  }
  close(fd);
  const int locker = FlockHolder(st);
  // The lock table comes first because it names the process with the lock; having the device open
  // is the weaker hint, used when the table gives 0.
  NameHolder(d, dev, locker ? locker : OpenHolder(RealPath(device)));
  return d;
}

PortDiagnosis DiagnoseComPort(int n) {
  const std::string device = ResolveComPort(n);
  if (device.empty()) {
    PortDiagnosis d;
    // DiagnoseDevice would report the same problem for an empty path but without a text. Here the
    // number is known, and arg(n) fills both %1 places.
    d.problem = PortProblem::NoDevice;
    d.text = Tr("COM%1 ist keinem Gerät zugeordnet (kein Eintrag \"com%1\" in %2).")
                 .arg(n)
                 .arg(Q(PortsFolder()));
    return d;
  }
  return DiagnoseDevice(device);
}

}  // namespace zplat

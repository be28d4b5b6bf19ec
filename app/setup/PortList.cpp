#include "setup/PortList.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/Records.h"
#include "platform/Paths.h"

namespace zsetup {

PortState ProbeComPort(int n) {
  const std::string path = zplat::ResolveComPort(n);
  if (path.empty()) return PortState::Absent;
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EACCES || errno == EBUSY || errno == EPERM ? PortState::InUse : PortState::Absent;
  struct stat st {};
  PortState state = PortState::Present;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd)) state = PortState::Absent;
  else if (flock(fd, LOCK_EX | LOCK_NB) != 0) state = PortState::InUse;
  close(fd);  // also gives up the lock taken above
  return state;
}

TPortList ListComPorts(bool speedController, int32_t comPorts, const PortProbe& probe) {
  TPortList list;
  if (speedController) list.entries << QStringLiteral("USB");
  for (int n = 1; n <= kMaxComPort; ++n) {
    const QString name = QStringLiteral("COM") + QString::number(n);
    const PortState s = probe ? probe(n) : PortState::Absent;
    bool listed = true;
    if (s == PortState::Present) list.entries << name;
    else if (s == PortState::InUse) list.entries << name + QStringLiteral(" (open)");
    else listed = false;
    if (speedController || !ComInUse(comPorts, n)) continue;
    if (!listed) list.entries << name + QStringLiteral(" (not found)");
    if (list.selected < 0) list.selected = static_cast<int>(list.entries.size()) - 1;
  }
  if (speedController) list.selected = 0;
  else if (!list.entries.isEmpty() && list.selected < 0) list.selected = 0;
  return list;
}

int PortNumberOfEntry(const QString& entry) {
  const QString t = entry + QLatin1Char(' ');
  const int end = static_cast<int>(t.indexOf(QLatin1Char(' '), 3));
  bool ok = false;
  const int v = end > 3 ? t.mid(3, end - 3).toInt(&ok) : 0;
  return ok ? v : 0;
}

}  // namespace zsetup

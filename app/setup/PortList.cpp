/*
 * Builds the texts of the port selection with the entry to preselect, and turns such a text back
 * into its port number. The blank before a state suffix is what lets the number be cut out again.
 */
#include "setup/PortList.h"

#include "core/Records.h"
#include "platform/SerialDevices.h"

namespace zsetup {

PortState ProbeComPort(int n) {
  switch (zplat::ProbeComPort(n)) {
    case zplat::PortState::Present: return PortState::Present;
    case zplat::PortState::InUse: return PortState::InUse;
    default: return PortState::Absent;
  }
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
    // Speed controllers get only ports that were found; otherwise a configured port is listed even
    // when absent, and the lowest configured one is preselected.
    if (speedController || !ComInUse(comPorts, n)) continue;
    if (!listed) list.entries << name + QStringLiteral(" (not found)");
    if (list.selected < 0) list.selected = static_cast<int>(list.entries.size()) - 1;
  }
  if (speedController) list.selected = 0;
  else if (!list.entries.isEmpty() && list.selected < 0) list.selected = 0;
  return list;
}

int PortNumberOfEntry(const QString& entry) {
  // The added blank ends entries without a suffix: "COM3" gives 3, "COM12 (open)" gives 12. "USB"
  // has no text after position 3 and gives 0.
  const QString t = entry + QLatin1Char(' ');
  const int end = static_cast<int>(t.indexOf(QLatin1Char(' '), 3));
  bool ok = false;
  const int v = end > 3 ? t.mid(3, end - 3).toInt(&ok) : 0;
  return ok ? v : 0;
}

}  // namespace zsetup

#pragma once
// The COM port lists of the connection wizard.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace zsetup {

enum class PortState { Present, InUse, Absent };

// Looks at COM n without changing it: opened non-blocking (never waiting
// for carrier), no line settings touched, closed at once. A port another
// holder has locked (the serial engine's exclusive lock) is in use.
PortState ProbeComPort(int n);

using PortProbe = std::function<PortState(int)>;

struct TPortList {
  QStringList entries;
  int selected = -1;  // -1 = nothing selected
};

// The list of COM1-COM32. Motion controllers: "COM<n>", " (open)" for a
// port in use, configured absent ports (bits of comPorts) with
// " (not found)"; the first configured port is selected, else entry 0.
// Speed controllers: "USB" first and selected, then the ports found.
// Ports other programs name for the user (device bindings) join here.
TPortList ListComPorts(bool speedController, int32_t comPorts, const PortProbe& probe = ProbeComPort);

// The port number of an entry: from its fourth character up to the first
// blank ("COM12 (open)" -> 12), 0 when that is no number.
int PortNumberOfEntry(const QString& entry);

}  // namespace zsetup

#pragma once
// Serial devices behind the COM ports.
//
// COM n is the device that the link "comN" in the ports folder names
// (ResolveComPort). These helpers list the serial devices present, bind a
// COM port to one of them by writing that link, tell what state a port is
// in as the port lists show it, and say why a port's device cannot be
// opened.
#include <QString>
#include <string>
#include <vector>

#include "platform/Export.h"

namespace zplat {

// ZORVAN_PORTS_DIR when set, else $XDG_CONFIG_HOME/kestrowan/ports; with a
// trailing "/".
ZPLAT_API std::string PortsFolder();

// The serial devices present, stable names first: the links in
// <dev>/serial/by-id (by name), then ttyUSB*, ttyACM* and ttyS* by number.
// ttyS entries that sysfs shows as bare platform placeholders (no UART
// behind them) are left out. An empty devRoot is ZORVAN_DEV_DIR when set
// (a folder of device links standing in for /dev: tests, demo), else /dev.
ZPLAT_API std::vector<std::string> ListSerialDevices(const std::string& devRoot = std::string(),
                                                     const std::string& sysRoot = "/sys");

// The text a list shows for a device: the path, and for a link such as a
// by-id name the device it leads to ("... -> /dev/ttyUSB0").
ZPLAT_API std::string SerialDeviceLabel(const std::string& device);

// What the link of COM n in the ports folder names, "" when there is none.
ZPLAT_API std::string ComPortBinding(int n);
// Makes COM n (1-36) the given device: its link in the ports folder is
// replaced in one step. The device must be an absolute path to a character
// device. false with a reason in *error when refused or failed.
ZPLAT_API bool BindComPort(int n, const std::string& device, std::string* error = nullptr);
// Removes the link of COM n; no link is no error.
ZPLAT_API bool UnbindComPort(int n, std::string* error = nullptr);

// A port as the port lists test it: opened for reading and writing with no
// sharing (an exclusive flock, as the serial engine takes) and closed again.
enum class PortState {
  Present,  // opens
  InUse,    // held by a program (this one included) or access refused
  Absent,   // no device, or not a terminal
};
ZPLAT_API PortState ProbeComPort(int n);
// "" for Present, " (open)" for InUse, " (not found)" for Absent.
ZPLAT_API const char* PortStateSuffix(PortState state);

// Why a device cannot be opened as a serial port.
enum class PortProblem { None, NoDevice, Gone, PermissionDenied, Busy, NotTerminal, Other };
struct PortDiagnosis {
  PortProblem problem = PortProblem::None;
  std::string device;  // the device tried ("" when COM n names none)
  std::string group;   // PermissionDenied: the group that owns the device
  std::string holder;  // Busy: the program holding it, when /proc tells
  int holderPid = 0;
  QString text;        // one line for the user; empty for None
};
ZPLAT_API PortDiagnosis DiagnoseDevice(const std::string& device);
ZPLAT_API PortDiagnosis DiagnoseComPort(int n);

}  // namespace zplat

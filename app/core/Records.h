#pragma once
// The program-wide records of the main program: the settings record `Ini`
// and the node-explorer record `NodeExplorer`. Both live for the whole run
// and are zeroed when the program is loaded; ReadRegistry fills `Ini`.
#include <QString>
#include <array>
#include <cstdint>
#include <string>

#include "ctrlbase/ControllerTypBasis.h"
#include "shared/BitRates.h"

// One configured connection (a settings slot).
struct ConnectionTyp {
  std::string Interface;  // interface module, relative to PluginInterfaceDir ("\Serial\Vexcom4.dll")
  std::string Protocol;   // protocol plug-in path(s), comma text, relative to PluginProtocolDir
  int32_t BaudNo = 0;     // index into the bit-rate table of the connection's kind
  int32_t ScanMin = 0;
  int32_t ScanMax = 0;
};

constexpr int kConnectionSlots = 35;
constexpr int kCanSlot = 8;
constexpr int kUsbSlot = 9;
constexpr int kMaxComPort = 32;
constexpr int kRecentCount = 5;

// Settings slot of COM n (1-32): 0-7 for COM1-COM8, n + 1 for COM9-COM32.
constexpr int SlotOfCom(int n) { return n <= 8 ? n - 1 : n + 1; }
// Whether COM n (1-32) is in use by the bit mask.
constexpr bool ComInUse(int32_t mask, int n) {
  return n >= 1 && n <= 32 && (static_cast<uint32_t>(mask) & (1u << (n - 1))) != 0;
}

struct IniTyp {
  std::string PluginInterfaceDir;
  std::string PluginProtocolDir;
  std::string PluginControllerDir;
  std::string ProgramDir;  // with its trailing separator
  int32_t FirstSteps = 0;
  int32_t ScriptTimeout = 0;
  int32_t VekMode = 0;
  std::array<ConnectionTyp, kConnectionSlots> ConnectionSettings{};
  int32_t ComPorts = 0;
  int32_t CANPort = 0;
  int32_t USBPort = 0;
  int32_t SelectedTreeNode = 0;
  int32_t NodeNr = 0;
  std::string NodePrefix;
  // File paths as the file system names them: no 8-bit limit.
  std::array<QString, kRecentCount> Recent{};
  std::string Language;
  std::string FirmwareDir;
  std::string Version;
  int32_t MainWinLeft = 0;
  int32_t MainWinTop = 0;
  int32_t MainWinWidth = 0;
  int32_t MainWinHeight = 0;
  int32_t CheckForUpdates = 0;
  int32_t UpdateAvailable = 0;
};

constexpr int kMaxProtocols = 10;

// One connection in use (an entry of the run-time connection list).
struct InterfaceKnotenTyp {
  std::string Name;       // "COM" + n, "CAN", "USB"
  std::string Interface;
  std::array<std::string, kMaxProtocols> Protocol{};
  int32_t ProtocolCount = 0;
  int32_t BaudRate = 0;   // serial and USB in baud, CAN in kbit/s
  int32_t PortNo = 0;     // COM number; 0 CAN; 256 USB
  int32_t ScanMin = 0;
  int32_t ScanMax = 0;
  int32_t FoundNodes = 0;
};

constexpr int32_t kCanPortNo = 0;
constexpr int32_t kUsbPortNo = 256;

struct TreeNodeDataTyp {
  int32_t InterfaceIndex = 0;
  int32_t ProtocolIndex = 0;
  int32_t TypeId = 0;
  std::string PluginName;
  int32_t Param1 = 0;
  int32_t Param2 = 0;
};

constexpr int kTreeNodeCount = 255;

struct NodeExplorerTyp {
  std::array<InterfaceKnotenTyp, kConnectionSlots> Interfaces{};
  int32_t InterfaceCount = 0;
  int32_t CurrentInterface = 0;
  int32_t CurrentProtocol = 0;
  std::string ControllerTypeFile;
  int32_t ControllerTypeId = 0;
  std::array<TreeNodeDataTyp, kTreeNodeCount> TreeNodes{};
  int32_t NodesFound = 0;
};

// One node found by a scan, as handed to the main window.
struct ScanListTyp {
  int32_t NodeNr = 0;
  std::string Description1, Description2, Description3;
  int32_t TypeId = 0;
  std::string PluginName;
  int32_t Param1 = 0;
  int32_t Param2 = 0;
};

extern IniTyp Ini;
extern NodeExplorerTyp NodeExplorer;

// Back to the zeroed state of program start (tests run many programs in one process).
void ResetProgramRecords();

// The current connection-list entry, or nullptr when none is current.
InterfaceKnotenTyp* CurrentEntry();

// Bit rate of a stored rate number; an index outside its table gives the
// table's default (serial and CAN 3, USB 2).
int32_t SerialRateOf(int32_t baudNo);
int32_t CanRateOf(int32_t baudNo);
int32_t UsbRateOf(int32_t baudNo);

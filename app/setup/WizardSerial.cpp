#include "setup/WizardSerial.h"

#include "core/MainStrings.h"
#include "core/Records.h"
#include "core/SetupStep.h"
#include "core/ZorvanApp.h"
#include "platform/BusyCursor.h"
#include "platform/Timeouts.h"
#include "setup/WizardSupport.h"
#include "shared/BitRates.h"
#include "shared/Messages.h"

namespace {

constexpr const char* kVexcom = "\\Serial\\Vexcom4.dll";
constexpr const char* kMotionProtocol = "\\Serial\\Vekrsprot.dll";
constexpr const char* kSpeedProtocol = "\\Serial\\Vekscprot.dll";
constexpr const char* kUsbInterface = "\\Flashlink.dll";
constexpr const char* kUsbProtocol = "\\Usb\\Hubtalk.dll";

void WriteSlot(int slot, const char* interface, const char* protocol, int32_t baudNo, int32_t scanMax) {
  ConnectionTyp& c = Ini.ConnectionSettings[static_cast<std::size_t>(slot)];
  c.Interface = interface;
  c.Protocol = protocol;
  c.BaudNo = baudNo;
  c.ScanMin = 0;
  c.ScanMax = scanMax;
}

// One bit per port, COM1 being bit 0: COM3 gives 4. The port must be checked to be 1 to 32 first,
// and the shift is unsigned so that COM32 can reach the top bit.
int32_t ComBit(int32_t port) { return static_cast<int32_t>(1u << (port - 1)); }

// The COM port the probe talks to: the open connection's, else the last
// configured one.
int32_t ProbedPort() {
  if (const InterfaceKnotenTyp* e = CurrentEntry(); e && e->PortNo >= 1 && e->PortNo <= kMaxComPort) return e->PortNo;
  int32_t port = 0;
  // The loop does not stop at a hit, so the highest configured port wins; 0 means none.
  for (int n = 1; n <= kMaxComPort; ++n)
    if (ComInUse(Ini.ComPorts, n)) port = n;
  return port;
}

}  // namespace

void TWizardSerial::Reconnect() {
  app_.BuildConnectionList();
  app_.LoadControllerType(SContTyp{});
  zsetup::ScanAsOwnCall(app_, false);
}

bool TWizardSerial::ConfigureSerial(int32_t port, int32_t baud) {
  if (port < 1 || port > kMaxComPort) {
    zsetup::PlainBox(QStringLiteral("Invalid port numer: ") + QString::number(port));
    return false;
  }
  zcore::TSetupStep step(app_.MainWindow());
  const int32_t baudNo = BitRateIndex(kSerialBitRates, baud).value_or(0);
  Ini.ComPorts = ComBit(port);
  WriteSlot(SlotOfCom(port), kVexcom, kMotionProtocol, baudNo, 10);
  Ini.CANPort = 0;
  Ini.USBPort = 0;
  Reconnect();
  return app_.Connected();
}

bool TWizardSerial::ConfigureSpeedController(int32_t port, int32_t baud) {
  const bool usb = port == kUsbPortNo;
  if (!usb && (port < 1 || port > kMaxComPort)) {
    zsetup::PlainBox(QStringLiteral("Invalid port numer: ") + QString::number(port));
    return false;
  }
  const auto usbNo = BitRateIndex(kSpeedControllerBitRates, baud);
  if (!usbNo) {
    zsetup::PlainBox(QStringLiteral("Invalid baudrate: ") + QString::number(baud));
    return false;
  }
  zcore::TSetupStep step(app_.MainWindow());
  if (usb) {
    Ini.ComPorts = 0;
    WriteSlot(kUsbSlot, kUsbInterface, kUsbProtocol, *usbNo, 0);
    Ini.USBPort = 1;
  } else {
    Ini.ComPorts = ComBit(port);
    WriteSlot(SlotOfCom(port), kVexcom, kSpeedProtocol, BitRateIndex(kSerialBitRates, baud).value_or(0), 10);
    Ini.USBPort = 0;
  }
  Ini.CANPort = 0;
  Reconnect();
  return true;
}

int32_t TWizardSerial::DetectSerialBaudrate() {
  zcore::TSetupStep step(app_.MainWindow());
  zplat::BusyCursorScope busy;
  // The probe starts from the probed port's own stored rate (any of
  // COM1-COM32), so all eight rates are tried whichever port it is.
  const int32_t port = ProbedPort();
  int32_t no = port > 0 ? Ini.ConnectionSettings[static_cast<std::size_t>(SlotOfCom(port))].BaudNo : 0;
  if (no < 0 || no >= static_cast<int32_t>(kSerialBitRates.size())) no = 0;
  const int32_t waitMs = zplat::TimeoutMs("WizardVerAnswer", 1000);
  bool found = false;
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string answer;
    app_.SendToController("VER");
    app_.WaitForAnswer(waitMs, 0, answer);
    app_.SendToController("VER");
    app_.WaitForAnswer(waitMs, 0, answer);
    if (answer.compare(0, 3, "Ver") == 0) {
      zsetup::ScanAsOwnCall(app_, false);
      found = true;
      break;
    }
    no = (no + 1) % static_cast<int32_t>(kSerialBitRates.size());
    zsetup::SendToMainWindow(app_, WM_ZV_DISCONNECT, 0, 0);
    zsetup::SendToMainWindow(app_, WM_ZV_BITRATE, kSerialBitRates[static_cast<std::size_t>(no)], 0);
  }
  zplat::SetBusyCursor(false);
  if (!found) {
    zsetup::StopBox(zcore::LoadStr(57));
    return -1;
  }
  for (int n = 1; n <= kMaxComPort; ++n)
    if (ComInUse(Ini.ComPorts, n)) Ini.ConnectionSettings[static_cast<std::size_t>(SlotOfCom(n))].BaudNo = no;
  return kSerialBitRates[static_cast<std::size_t>(no)];
}

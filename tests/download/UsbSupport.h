#pragma once
// A simulated speed controller (A-type) on USB device 0, and the USB
// connection in the stored settings, as the connection dialog writes it.
#include <string>

#include "core/ZorvanApp.h"
#include "platform/Registry.h"
#include "simboot/Bootloader.h"
#include "siusbxp/SiUsbXp.h"

namespace usbtest {

inline simboot::Bootloader* StartSpeedController(const char* serial) {
  usbsim_reset();
  simboot::BootConfig a;
  a.needsLatchPulse = true;
  return usbsim_bootloader(usbsim_add("84a7", serial, &a));
}

inline void StoreUsbConnection(int baudNo) {
  zplat::TRegistry u(zplat::RegRoot::CurrentUser);
  u.OpenKey(kSettingsKey, true);
  u.WriteString("Connection", "ComPorts", "0");
  u.WriteString("Connection", "USBPort", "1");
  u.WriteString("Connection\\USB", "Interface", "\\Flashlink.dll");
  u.WriteString("Connection\\USB", "Protocol", "\\USB\\Hubtalk.dll");
  u.WriteString("Connection\\USB", "BaudNo", std::to_string(baudNo));
}

}  // namespace usbtest

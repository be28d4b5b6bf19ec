#pragma once
// The start of the end-to-end tests on the CAN connection: German texts,
// no serial port, and a start-up scan of nodes first..last only. All of
// them are there, so the scan's waits may be as long as a loaded machine
// needs (a node found late is no node found).
#include <string>

#include "TestEnv.h"
#include "core/ZorvanApp.h"
#include "platform/Registry.h"
#include "platform/Timeouts.h"

inline void StartOnCan(int first, int last) {
  zplat::SetTimeout("CanScanProbe", ztest::kWaitMs);
  zplat::SetTimeout("CanScanSdo", ztest::kWaitMs);
  zplat::TRegistry m(zplat::RegRoot::LocalMachine);
  m.OpenKey(kSettingsKey, true);
  m.WriteString("Language", "DE");
  zplat::TRegistry u(zplat::RegRoot::CurrentUser);
  u.OpenKey(kSettingsKey, true);
  u.WriteString("Connection", "ComPorts", "0");
  u.WriteString("Connection", "CANPort", "1");
  u.WriteString("Connection\\CAN", "ScanMin", std::to_string(first));
  u.WriteString("Connection\\CAN", "ScanMax", std::to_string(last));
}

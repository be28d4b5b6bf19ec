/*
 * Defines the two program-wide records, resets them, and turns stored indices into a connection
 * entry or a bit rate with range checks.
 */
#include "core/Records.h"

IniTyp Ini;
NodeExplorerTyp NodeExplorer;

void ResetProgramRecords() {
  Ini = IniTyp{};
  NodeExplorer = NodeExplorerTyp{};
}

InterfaceKnotenTyp* CurrentEntry() {
  const int32_t k = NodeExplorer.CurrentInterface;
  // The count check hides unused entries; the slot check guards the array itself should the count
  // be too large.
  if (k < 0 || k >= NodeExplorer.InterfaceCount || k >= kConnectionSlots) return nullptr;
  return &NodeExplorer.Interfaces[static_cast<std::size_t>(k)];
}

int32_t SerialRateOf(int32_t baudNo) {
  return BitRateAt(kSerialBitRates, baudNo).value_or(kSerialBitRates[3]);
}
int32_t CanRateOf(int32_t baudNo) { return BitRateAt(kCanBitRates, baudNo).value_or(kCanBitRates[3]); }
int32_t UsbRateOf(int32_t baudNo) {
  return BitRateAt(kSpeedControllerBitRates, baudNo).value_or(kSpeedControllerBitRates[2]);
}

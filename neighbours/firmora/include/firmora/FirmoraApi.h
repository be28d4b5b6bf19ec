#pragma once
// The six entry points of the firmware-download library, bound by name.
// Result codes: 0 success, 1 ended, -1 general error, -2 no answer, -3 no
// connection, -5 image not compatible with the device, -6 no boot-up after
// the restart, -7 the device cannot be updated this way, -8 the device did
// not enter its bootloader.
#include <cstdint>

extern "C" {
typedef int32_t (*TDlInit)(int32_t one, const char* protocolPluginPath, int32_t one2);
typedef int32_t (*TDlBootloaderFile)(const uint8_t* image, int32_t length);
typedef int32_t (*TDlFirmwareFile)(const char* fileName, const uint8_t* image, int32_t length);
typedef int32_t (*TDlCompatibilityCheck)(int32_t nodeNr, bool* olderFirmware);
typedef int32_t (*TDlDownloadFile)(int32_t nodeNr, int32_t complete);
typedef int32_t (*TDlClose)();
}

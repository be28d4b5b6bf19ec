#pragma once
// The twelve exports of the download library, for callers that bind them.
// Port numbers: -1 = USB device 0, 0-35 = COM1-COM36.
//
// Beyond the bootloader protocol itself:
// - dlGet, dlWrite and dlSetCRC answer -1 when the answer does not come in
//   time (a byte or checksum is never faked).
// - Pages above 255, addresses above 0xFFFF and values above 255 are refused
//   with -1 before anything is sent, instead of being cut to their low byte.
// - dlEnumSerPorts writes at most kEnumBufferSize - 1 characters and a zero;
//   the caller's buffer must hold kEnumBufferSize bytes.
// - A call made while another is waiting (from a message handler the wait
//   pumps) is refused at once: -1, -3 for dlConnect.
// - dlConnect on a serial port this library still holds closes it first,
//   as it does for the USB device. Port numbers below -1 answer -3.
// - A 0xDF followed by a byte below 0xF0 is no identification.
#include <cstdint>

constexpr int kEnumBufferSize = 4096;

extern "C" {
typedef int32_t (*TdlConnect)(int8_t port, int32_t baud, uint32_t timeoutMs);
typedef int32_t (*TdlDisconnect)(int8_t port);
typedef int32_t (*TdlGet)(int8_t port, int32_t address);
typedef int32_t (*TdlWrite)(int8_t port, int32_t address, int32_t value);
typedef int32_t (*TdlDownload)(int8_t port, const uint8_t* data, int32_t page, uint8_t subPage);
typedef int32_t (*TdlEraseFull)(int8_t port);
typedef int32_t (*TdlErasePage)(int8_t port, int32_t page);
typedef int32_t (*TdlSetCRC)(int8_t port);
typedef int32_t (*TdlCalcCRC)(const uint8_t* data, uint32_t count);
typedef int32_t (*TdlCloseCom)(int8_t port);
typedef int32_t (*TdlOpenCom)(int8_t port, int32_t baud);
typedef int32_t (*TdlEnumSerPorts)(char* buffer);
}

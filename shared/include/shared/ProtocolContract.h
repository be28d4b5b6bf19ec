#pragma once
// The 19 entry points of a protocol plug-in, bound by name by the main
// program, and the node record its scan writes. All texts are
// zero-terminated 8-bit strings, all integers 32-bit; every entry point
// returns an int32 (ignored where nothing is relied on).
#include <cstddef>
#include <cstdint>

#include "platform/Messages.h"

#pragma pack(push, 1)
struct ScanNodeRecord {
  int32_t NodeNr;
  char Description1[40];
  char Description2[40];
  char Description3[40];
  int32_t TypeId;        // controller type number
  char PluginName[40];   // base name of the controller-type package
  int32_t Param1;
  int32_t Param2;
};
#pragma pack(pop)
static_assert(sizeof(ScanNodeRecord) == 176);
static_assert(offsetof(ScanNodeRecord, Description1) == 4);
static_assert(offsetof(ScanNodeRecord, Description2) == 44);
static_assert(offsetof(ScanNodeRecord, Description3) == 84);
static_assert(offsetof(ScanNodeRecord, TypeId) == 124);
static_assert(offsetof(ScanNodeRecord, PluginName) == 128);
static_assert(offsetof(ScanNodeRecord, Param1) == 168);
static_assert(offsetof(ScanNodeRecord, Param2) == 172);

constexpr int kScanTableSize = 255;
constexpr int kAnswerBufferSize = 256;

extern "C" {
// 1: port (COM n, 0 CAN, 256 USB), bit rate, flag byte. 1 open; 2 not open, caller silent; other = error code.
typedef int32_t (*TkvInitMotionCom)(int32_t port, int32_t bitRate, uint8_t flag);
// 2: command without line end; nonzero low byte = sent.
typedef int32_t (*TkvSendMotionCommand)(const char* command);
// 3: time-out ms, mode 0-4, buffer of 256 bytes; > 0 a line in the buffer, 0 none, -1 port failure.
typedef int32_t (*TkvWaitMotionAnswer)(int32_t timeoutMs, int32_t mode, char* buffer);
// 4: nonzero = one waiting line copied into the 256-byte buffer.
typedef int32_t (*TkvReadMotionAnswer)(char* buffer);
// 5: post `msg` to `hwnd`, wParam 0 for lines, 1 for binary answers.
typedef int32_t (*TkvEnableMotionComEvent)(ZHWND hwnd, uint32_t msg);
typedef int32_t (*TkvDisableMotionComEvent)();
// 7: one byte in binary mode.
typedef int32_t (*TkvSendMotionBin)(uint8_t byte);
// 8: the six values of the binary trace mode.
typedef int32_t (*TkvSendMotionBinMode)(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f);
typedef int32_t (*TkvSendMotionBinRequest)();
// 10: 1 = an answer in the three values.
typedef int32_t (*TkvWaitMotionBin)(int32_t timeoutMs, int32_t* v1, int32_t* v2, int32_t* v3);
// 11: nonzero = a sample read.
typedef int32_t (*TkvReadMotionBinAnswer)(int32_t* v1, int32_t* v2, int32_t* v3);
typedef int32_t (*TkvCloseMotionCom)();
typedef int32_t (*TkvResetMotionCom)();
typedef int32_t (*TkvSetMotionXON)();
typedef int32_t (*TkvResetMotionXON)();
// 16: node, listing (0 program; 1 program with "PC--" at the current line);
// the listing arrives as lines through entry 3, the last beginning "end:".
typedef int32_t (*TkvGetMotionFile)(int32_t nodeNr, int32_t listing);
// 17: number of records written into the 255-record table; -1 = receive buffer busy.
typedef int32_t (*TkvScanMotionNode)(int32_t first, int32_t last, int32_t nodeNr, ScanNodeRecord* table);
// 18: full path of the interface module; > 0 = loaded.
typedef int32_t (*TkvInitInterface)(const char* modulePath);
typedef int32_t (*TkvCloseInterface)();
}

#pragma once
// The 16 exports of the serial interface module Vexcom4, as a caller binds
// them by name (function-pointer types) and as the module defines them.
// Texts are zero-terminated 8-bit strings; answer buffers hold 256 bytes.
#include <cstdint>

#include "platform/Messages.h"

extern "C" {
typedef int32_t (*TkvInitCom)(uint8_t comNumber, int32_t baud);        // 1 opened, 0 failed
typedef void (*TkvCloseCom)();
typedef int32_t (*TkvSendComCommand)(const char* command);             // 1
typedef int32_t (*TkvWaitComAnswer)(uint32_t timeoutMs, int32_t kind, char* answer);  // 1 accepted, 0 time-out
typedef int32_t (*TkvReadComAnswer)(char* answer);                     // 1 copied, 0 none
typedef void (*TkvEnableComEvent)(ZHWND hwnd, uint32_t msg);
typedef void (*TkvDisableComEvent)();
typedef int32_t (*TkvSendComBin)(int32_t value);                       // 1 written, 0 not
typedef int32_t (*TkvSendComBinMode)(int32_t selector1, int32_t selector2);
typedef void (*TkvSendComBinRequest)();
typedef int32_t (*TkvWaitComBin)(uint32_t timeoutMs, int32_t* value1, int32_t* value2, int32_t* status);
typedef int32_t (*TkvReadComBinAnswer)(int32_t* value1, int32_t* value2, int32_t* status);
typedef int32_t (*TkvResetCom)();                                      // 0
typedef int32_t (*TkvSetComXON)();
typedef int32_t (*TkvResetComXON)();
typedef void (*TkvGetComMotionFile)(int32_t nodeNr, int32_t number);
// Beyond the contract: answers a controller sends per request in block mode (1 = one).
typedef void (*TkvSetComBinBlock)(int32_t answersPerRequest);
}

// Accept kinds of kvWaitComAnswer: the single letters "p r o t f n" end
// only a wait of kind 1, "v e h" only kinds 1 and 2; every other line
// (also "OK", "Invalid parameter", "Unknown command") ends a wait of any kind.

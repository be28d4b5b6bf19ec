#pragma once
// The ten exports of a CAN interface module, bound by name by the CAN
// protocol plug-in. Texts none; integers 32-bit; frames as TCanFrame.
//
// kvSetupCanTrace takes (identifier, trace byte) in Canvoy2 and only the
// identifier in Harlocan; callers always pass both (a module that takes one
// ignores the second), so one type serves every module.
#include <cstdint>

#include "platform/Messages.h"
#include "shared/CanFrame.h"

extern "C" {
// kbit/s; flag nonzero forces the adapter selection. 1 ready, else a failure code.
typedef int32_t (*TkvInitCan)(int32_t kbit, uint8_t forceSelection);
// length 0-8, 0xFF = remote request. 1 sent, else a failure code.
typedef int32_t (*TkvSendCanCommand)(uint32_t id, const uint8_t* data, uint8_t length);
// 1 the frame of that identifier arrived, 0 time-out.
typedef int32_t (*TkvWaitCanAnswer)(int32_t timeoutMs, uint32_t id, TCanFrame* frame);
// 1 the oldest general frame was taken, 0 none.
typedef int32_t (*TkvReadCanAnswer)(TCanFrame* frame);
typedef void (*TkvEnableCanEvent)(ZHWND hwnd, uint32_t msg);
typedef void (*TkvDisableCanEvent)();
typedef int32_t (*TkvCloseCan)();
typedef int32_t (*TkvResetCan)();
typedef void (*TkvSetupCanTrace)(uint32_t traceId, uint32_t traceByte);
// 1 the oldest trace frame was taken, 0 none.
typedef int32_t (*TkvReadCanTracedata)(TCanFrame* frame);
}

// Length argument of kvSendCanCommand that asks for a remote frame.
constexpr uint8_t kCanRemoteRequest = 0xFF;
// Entries of the answer rings; a ring is empty when its indices are equal.
constexpr int kCanRingSize = 255;

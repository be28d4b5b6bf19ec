#pragma once
// Layout of the shared port table "ROZEZEDE_DLL_MEM". Two deliverables map
// it (the serial interface module and the download library), so every
// offset is fixed. Only the open count, the handle word (the holder's pid
// here), the status bytes, the receive buffers and the counters carry
// meaning across processes; handles, threads, callbacks and locks are kept
// process-locally by each engine copy and their slots stay zero.
#include <cstddef>
#include <cstdint>

namespace serialengine {

constexpr int kPortCount = 36;
constexpr uint32_t kTableSize = 43132;
constexpr uint32_t kRxBufferSize = 1024;
constexpr uint32_t kDefaultEventMask = 0x5FD;

// Win32 event bits the callback receives.
constexpr uint32_t EV_RXCHAR = 0x0001;
constexpr uint32_t EV_TXEMPTY = 0x0004;
constexpr uint32_t EV_CTS = 0x0008;
constexpr uint32_t EV_DSR = 0x0010;
constexpr uint32_t EV_RLSD = 0x0020;
constexpr uint32_t EV_BREAK = 0x0040;
constexpr uint32_t EV_ERR = 0x0080;
constexpr uint32_t EV_RING = 0x0100;
constexpr uint32_t EV_RX80FULL = 0x0400;

#pragma pack(push, 1)
struct PortRecord {
  uint32_t handle;        // 0 = not open; here: pid of the holding process
  uint8_t txNotHeld;
  uint8_t dtr;            // 1 on
  uint8_t rts;            // 2 on
  uint8_t handshake;      // 0x10 RTS/CTS, 0x20 DTR/DSR, 0x80 XON/XOFF
  uint16_t openCount;     // 0 or 1
  uint16_t openError;     // 0 ok, 1 failed
  uint8_t lineStatus;
  uint8_t modemChange;
  uint8_t reserved;
  uint8_t modeFlags;      // bit 0 RTS toggle
  uint8_t dcb[28];
  uint8_t timeouts[20];
  uint32_t eventMask;
  uint8_t userData[16];
};
struct PortThreadRecord {
  uint32_t lastEventMask;
  uint16_t stopRequest;
  uint16_t suspended;
  uint32_t threadHandle;  // nonzero while this process runs the event thread
  uint32_t callback;      // 1 while a callback is installed (never a pointer)
};
struct PortReceiveBuffer {
  uint8_t data[kRxBufferSize];
  uint32_t readPos;
  uint32_t count;
};
struct Overlapped {
  uint8_t raw[20];
};
struct SharedPortTable {
  PortRecord ports[kPortCount];
  PortThreadRecord threads[kPortCount];
  PortReceiveBuffer buffers[kPortCount];
  Overlapped readOverlapped[kPortCount];
  Overlapped writeOverlapped[kPortCount];
  uint8_t portIndex[kPortCount];
  uint8_t tableLock[24];
  uint8_t portLocks[kPortCount][24];
  uint32_t defaultEventMask;
  uint32_t tableLockUsers;
  uint32_t openPorts;
  uint32_t mappingUsers;
};
#pragma pack(pop)

static_assert(sizeof(PortRecord) == 84);
static_assert(offsetof(PortRecord, openCount) == 8);
static_assert(offsetof(PortRecord, openError) == 10);
static_assert(offsetof(PortRecord, lineStatus) == 12);
static_assert(offsetof(PortRecord, modeFlags) == 15);
static_assert(offsetof(PortRecord, dcb) == 16);
static_assert(offsetof(PortRecord, timeouts) == 44);
static_assert(offsetof(PortRecord, eventMask) == 64);
static_assert(offsetof(PortRecord, userData) == 68);
static_assert(sizeof(PortThreadRecord) == 16);
static_assert(sizeof(PortReceiveBuffer) == 1032);
static_assert(offsetof(SharedPortTable, threads) == 3024);
static_assert(offsetof(SharedPortTable, buffers) == 3600);
static_assert(offsetof(SharedPortTable, readOverlapped) == 40752);
static_assert(offsetof(SharedPortTable, writeOverlapped) == 41472);
static_assert(offsetof(SharedPortTable, portIndex) == 42192);
static_assert(offsetof(SharedPortTable, tableLock) == 42228);
static_assert(offsetof(SharedPortTable, portLocks) == 42252);
static_assert(offsetof(SharedPortTable, defaultEventMask) == 43116);
static_assert(offsetof(SharedPortTable, tableLockUsers) == 43120);
static_assert(offsetof(SharedPortTable, openPorts) == 43124);
static_assert(offsetof(SharedPortTable, mappingUsers) == 43128);
static_assert(sizeof(SharedPortTable) == kTableSize);

}  // namespace serialengine

#pragma once
// The layer in place of the Harlo adapters' driver library "lorvex", over
// the simulated CAN bus (simcan). Nets 0..n-1 are simulated adapters (two
// unless lorvexsim_set_nets says otherwise); every handle opened for
// transmit and receive is one port of the bus.
//
// canClose wakes a canRead/canReadT blocked on the handle, which then
// returns NTCAN_INVALID_HANDLE. A blocked read also returns
// NTCAN_RX_TIMEOUT every 100 ms without a frame.
#include <cstdint>

#define LORVEX_API extern "C" __attribute__((visibility("default")))

typedef int32_t NTCAN_HANDLE;
typedef uint32_t NTCAN_RESULT;

constexpr NTCAN_RESULT NTCAN_SUCCESS = 0;
constexpr NTCAN_RESULT NTCAN_INVALID_HANDLE = 6;
constexpr NTCAN_RESULT NTCAN_INVALID_PARAMETER = 87;
constexpr NTCAN_RESULT NTCAN_INSUFFICIENT_RESOURCES = 1450;
constexpr NTCAN_RESULT NTCAN_NET_NOT_FOUND = 1;
constexpr NTCAN_RESULT NTCAN_RX_TIMEOUT = 0xE0000001u;
constexpr NTCAN_RESULT NTCAN_TX_TIMEOUT = 0xE0000002u;
constexpr NTCAN_RESULT NTCAN_TX_ERROR = 0xE0000004u;

constexpr uint8_t NTCAN_RTR = 0x10;
constexpr uint16_t NTCAN_FEATURE_TIMESTAMP = 0x20;
constexpr uint32_t NTCAN_IOCTL_GET_SERIAL = 6;
constexpr uint32_t NTCAN_IOCTL_GET_TIMESTAMP_FREQ = 7;

#pragma pack(push, 1)
struct CMSG {
  int32_t id;
  uint8_t len;       // bits 0-3 data length, 0x10 remote request
  uint8_t msg_lost;  // messages lost before this one
  uint8_t reserved[2];
  uint8_t data[8];
};
struct CMSG_T {
  int32_t id;
  uint8_t len;
  uint8_t msg_lost;
  uint8_t reserved[2];
  uint8_t data[8];
  uint64_t timestamp;  // driver ticks
};
struct CAN_IF_STATUS {
  uint16_t hardware;
  uint16_t firmware;
  uint16_t driver;
  uint16_t dll;
  uint32_t boardstatus;
  char boardid[16];
  uint16_t features;
};
#pragma pack(pop)
static_assert(sizeof(CMSG) == 16);
static_assert(sizeof(CMSG_T) == 24);

// txQueue and rxQueue -1 open a handle for status queries only.
LORVEX_API NTCAN_RESULT canOpen(int32_t net, uint32_t flags, int32_t txQueue, int32_t rxQueue, int32_t txTimeout,
                                int32_t rxTimeout, NTCAN_HANDLE* handle);
LORVEX_API NTCAN_RESULT canClose(NTCAN_HANDLE h);
// Index 0 = 1000, 2 = 500, 4 = 250, 6 = 125, 7 = 100, 9 = 50, 11 = 20, 13 = 10 kbit/s.
LORVEX_API NTCAN_RESULT canSetBaudrate(NTCAN_HANDLE h, uint32_t index);
LORVEX_API NTCAN_RESULT canIdAdd(NTCAN_HANDLE h, int32_t id);
LORVEX_API NTCAN_RESULT canRead(NTCAN_HANDLE h, CMSG* msg, int32_t* count, void* overlapped);
LORVEX_API NTCAN_RESULT canReadT(NTCAN_HANDLE h, CMSG_T* msg, int32_t* count, void* overlapped);
LORVEX_API NTCAN_RESULT canWrite(NTCAN_HANDLE h, CMSG* msg, int32_t* count, void* overlapped);
LORVEX_API NTCAN_RESULT canStatus(NTCAN_HANDLE h, CAN_IF_STATUS* status);
LORVEX_API NTCAN_RESULT canIoctl(NTCAN_HANDLE h, uint32_t code, void* arg);

// ------------------------------------------------ simulation controls (tests)
LORVEX_API void lorvexsim_reset();  // two nets, time stamps on, no failures
LORVEX_API void lorvexsim_set_nets(int32_t count);
LORVEX_API void lorvexsim_set_serial(int32_t net, uint32_t serial);      // 0 = none
LORVEX_API void lorvexsim_set_firmware(int32_t net, uint16_t version);   // 0 = none
// The board identifier canStatus reports (16 bytes, not always terminated).
LORVEX_API void lorvexsim_set_board_id(int32_t net, const char* id);
// Whether the adapters keep time stamps (feature bit, ioctl 7).
LORVEX_API void lorvexsim_set_timestamps(int32_t on);
// Ticks added to the time-stamp counter (1 GHz), to test large counts.
LORVEX_API void lorvexsim_set_tick_offset(uint64_t ticks);
// The next call of `function` ("canOpen", "canSetBaudrate", "canWrite",
// "canStatus") answers `status`.
LORVEX_API void lorvexsim_fail_next(const char* function, uint32_t status);
// The next message read carries this lost-messages count.
LORVEX_API void lorvexsim_mark_lost(uint8_t count);
LORVEX_API int32_t lorvexsim_open_handles();
// Identifiers enabled with canIdAdd on the handle opened last.
LORVEX_API int32_t lorvexsim_enabled_ids();
// Bit rate (kbit/s) of the handle opened last; 0 = none set.
LORVEX_API int32_t lorvexsim_rate();

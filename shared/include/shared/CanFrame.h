#pragma once
// The CAN frame record of the CAN interface modules' exports (24 bytes).
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct TCanFrame {
  uint32_t TimeStamp;   // units of 100 us
  uint32_t Identifier;  // 11-bit identifier in a 32-bit field
  uint8_t Length;       // low four bits: number of data bytes
  uint8_t Data[8];
  uint8_t Reserved[3];  // never written by the modules
  uint32_t Status;

  int DataCount() const { return (Length & 0x0F) > 8 ? 8 : (Length & 0x0F); }
};
#pragma pack(pop)

// How a module marks a received remote frame: Harlocan keeps the remote bit
// in the length byte; Canvoy2 and the sibling modules set it in the status.
constexpr uint8_t kCanLengthRemote = 0x10;
constexpr uint32_t kCanStatusRemote = 0x10;

static_assert(sizeof(TCanFrame) == 24);
static_assert(offsetof(TCanFrame, TimeStamp) == 0);
static_assert(offsetof(TCanFrame, Identifier) == 4);
static_assert(offsetof(TCanFrame, Length) == 8);
static_assert(offsetof(TCanFrame, Data) == 9);
static_assert(offsetof(TCanFrame, Reserved) == 17);
static_assert(offsetof(TCanFrame, Status) == 20);

#pragma once
// The receive rings of the CAN modules: 255 entries, a read and a write
// index, empty when they are equal. A ring never lets its writer catch up
// with its reader: with 254 unread entries a new one is dropped and
// counted, instead of making the ring look empty and losing all of them.
#include <cstdint>

#include "shared/CanContract.h"

namespace zcan {

template <typename T>
struct CanRing {
  T entry[kCanRingSize]{};
  int read = 0;
  int write = 0;
  uint32_t dropped = 0;

  static int Next(int i) { return (i + 1) % kCanRingSize; }
  int Unread() const { return (write - read + kCanRingSize) % kCanRingSize; }
  bool Empty() const { return read == write; }
  bool Full() const { return Unread() == kCanRingSize - 1; }
  bool Push(const T& v) {
    if (Full()) {
      ++dropped;
      return false;
    }
    entry[write] = v;
    write = Next(write);
    return true;
  }
  void Clear() {
    read = write = 0;
    dropped = 0;
  }
};

// The most data bytes a frame may carry; a length code of 9-15 still
// moves only eight.
inline int DataBytes(uint8_t lengthCode) {
  const int n = lengthCode & 0x0F;
  return n > 8 ? 8 : n;
}

}  // namespace zcan

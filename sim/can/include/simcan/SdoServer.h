#pragma once
// The object dictionary and SDO server (CiA 301) of a simulated CANopen
// node: expedited and segmented uploads, expedited downloads checked against
// the object's size, and the SDO abort codes a real server answers with.
// One transfer at a time; a new initiate request ends the open one.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace simcan {

enum class ObjType { U8, U16, U32, I8, I16, I32, VisibleString };

// Size in bytes of a numeric type (0 for a string).
int ObjSize(ObjType t);

struct ObjEntry {
  ObjType type = ObjType::U32;
  bool writable = false;
  std::string bytes;  // little-endian value, or the string's bytes
};

// Misbehaviour on request, for tests: segment k (0-based) of a segmented
// upload is answered with an abort, with a wrong toggle bit, or not at all.
struct SdoFaults {
  int abortAtSegment = -1;
  uint32_t abortCode = 0x08000000;
  int badToggleAtSegment = -1;
  int silentAtSegment = -1;
};

namespace sdo {
constexpr uint32_t kNoObject = 0x06020000;
constexpr uint32_t kNoSubIndex = 0x06090011;
constexpr uint32_t kReadOnly = 0x06010002;
constexpr uint32_t kLengthMismatch = 0x06070010;
constexpr uint32_t kToggle = 0x05030000;
constexpr uint32_t kBadCommand = 0x05040001;
}  // namespace sdo

class SdoServer {
 public:
  void Define(uint16_t index, uint8_t sub, ObjType type, bool writable, int64_t value);
  void DefineString(uint16_t index, uint8_t sub, std::string text, bool writable = false);
  const ObjEntry* Find(uint16_t index, uint8_t sub) const;
  // The numeric value's raw bits (0 for a string or a missing object).
  uint32_t Value(uint16_t index, uint8_t sub) const;
  void SetValue(uint16_t index, uint8_t sub, int64_t value);

  // Objects whose value the node computes when read.
  std::function<std::optional<int64_t>(uint16_t index, uint8_t sub)> onRead;
  // Called after a download landed.
  std::function<void(uint16_t index, uint8_t sub)> onWrite;
  SdoFaults faults;

  // One request (eight bytes); true when `answer` is to be sent.
  bool Handle(const uint8_t* request, uint8_t* answer);
  // The size indicated by the last download that landed (0 = none yet).
  int LastDownloadSize() const { return lastDownloadSize_; }

 private:
  struct Upload {
    uint16_t index = 0;
    uint8_t sub = 0;
    std::string data;
    size_t pos = 0;
    int toggle = 0;
    int segment = 0;
  };
  std::map<uint32_t, ObjEntry> objects_;
  std::optional<Upload> upload_;
  int lastDownloadSize_ = 0;
};

}  // namespace simcan

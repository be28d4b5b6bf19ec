/*
 * Answers CANopen SDO requests from a table of typed objects, each kept as little-endian bytes.
 * Handle decodes one 8-byte request, fills in the answer and returns whether to send it. Values of
 * up to four bytes travel in a single answer; longer strings open upload_, which the following
 * segment requests drain seven bytes at a time. onRead can supply a value in place of the stored
 * one, and onWrite is told after a download has been stored.
 */
#include "simcan/SdoServer.h"

#include <cstring>

namespace simcan {
namespace {

// 0x1018 sub 1 becomes 0x101801, so shifting a key right by 8 gives back the index.
uint32_t Key(uint16_t index, uint8_t sub) { return static_cast<uint32_t>(index) << 8 | sub; }

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Keeps the low n bytes in two's complement: -2 with n = 2 gives FE FF.
std::string LeBytes(int64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(static_cast<uint64_t>(v) >> (8 * i));
  return s;
}

}  // namespace

int ObjSize(ObjType t) {
  switch (t) {
    case ObjType::U8: case ObjType::I8: return 1;
    case ObjType::U16: case ObjType::I16: return 2;
    case ObjType::U32: case ObjType::I32: return 4;
    default: return 0;
  }
}

void SdoServer::Define(uint16_t index, uint8_t sub, ObjType type, bool writable, int64_t value) {
  objects_[Key(index, sub)] = ObjEntry{type, writable, LeBytes(value, ObjSize(type))};
}

void SdoServer::DefineString(uint16_t index, uint8_t sub, std::string text, bool writable) {
  objects_[Key(index, sub)] = ObjEntry{ObjType::VisibleString, writable, std::move(text)};
}

const ObjEntry* SdoServer::Find(uint16_t index, uint8_t sub) const {
  const auto it = objects_.find(Key(index, sub));
  return it == objects_.end() ? nullptr : &it->second;
}

// onRead is asked first, even for an undefined object. Stored bytes are not sign-extended: an I16
// of -2 reads as 0xFFFE.
uint32_t SdoServer::Value(uint16_t index, uint8_t sub) const {
  if (onRead)
    if (std::optional<int64_t> v = onRead(index, sub)) return static_cast<uint32_t>(*v);
  const ObjEntry* e = Find(index, sub);
  if (!e || e->type == ObjType::VisibleString) return 0;
  uint32_t v = 0;
  for (size_t i = 0; i < e->bytes.size() && i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(e->bytes[i])) << (8 * i);
  return v;
}

// Unknown objects and strings are left alone, and onWrite is not called.
void SdoServer::SetValue(uint16_t index, uint8_t sub, int64_t value) {
  auto it = objects_.find(Key(index, sub));
  if (it != objects_.end() && it->second.type != ObjType::VisibleString)
    it->second.bytes = LeBytes(value, ObjSize(it->second.type));
}

bool SdoServer::Handle(const uint8_t* d, uint8_t* a) {
  std::memset(a, 0, 8);
  const uint8_t ccs = d[0] >> 5;
  const uint16_t index = static_cast<uint16_t>(d[1] | d[2] << 8);
  const uint8_t sub = d[3];
  auto abort = [&](uint16_t idx, uint8_t sb, uint32_t code) {
    a[0] = 0x80;
    a[1] = static_cast<uint8_t>(idx);
    a[2] = static_cast<uint8_t>(idx >> 8);
    a[3] = sb;
    PutLe32(a + 4, code);
    upload_.reset();
    return true;
  };

  if (ccs == 4) {  // the client aborts: the transfer ends, nothing is answered
    upload_.reset();
    return false;
  }
  if (ccs == 3) {  // upload segment
    if (!upload_) return abort(index, sub, sdo::kBadCommand);
    Upload& u = *upload_;
    const int t = (d[0] >> 4) & 1;
    if (t != u.toggle) return abort(u.index, u.sub, sdo::kToggle);
    // Counted before the faults are applied: a silent segment leaves pos and toggle as they were,
    // so the client's repeated request gets the same data.
    const int k = u.segment++;
    if (k == faults.silentAtSegment) return false;
    if (k == faults.abortAtSegment) return abort(u.index, u.sub, faults.abortCode);
    const size_t n = std::min<size_t>(7, u.data.size() - u.pos);
    const bool last = u.pos + n >= u.data.size();
    const int sent = k == faults.badToggleAtSegment ? !u.toggle : u.toggle;
    // A 10-byte string goes out as 7 and 3 bytes; the second header, with toggle 1, is 0x10 | 4 <<
    // 1 | 1 = 0x19.
    a[0] = static_cast<uint8_t>((sent << 4) | ((7 - n) << 1) | (last ? 1 : 0));
    std::memcpy(a + 1, u.data.data() + u.pos, n);
    u.pos += n;
    u.toggle ^= 1;
    if (last) upload_.reset();
    return true;
  }
  if (ccs != 1 && ccs != 2) return abort(index, sub, sdo::kBadCommand);

  // An initiate request: whatever was open ends here.
  upload_.reset();
  a[1] = d[1];
  a[2] = d[2];
  a[3] = sub;
  ObjEntry* e = nullptr;
  if (auto it = objects_.find(Key(index, sub)); it != objects_.end()) e = &it->second;
  if (!e) {
    bool indexKnown = false;
    // Searched only on failure, to tell a missing sub-index from an unknown index.
    for (const auto& [key, entry] : objects_)
      if ((key >> 8) == index) indexKnown = true;
    return abort(index, sub, indexKnown ? sdo::kNoSubIndex : sdo::kNoObject);
  }

  if (ccs == 2) {  // initiate upload
    std::string data = e->bytes;
    if (onRead)
      if (std::optional<int64_t> v = onRead(index, sub)) data = LeBytes(*v, ObjSize(e->type));
    if (e->type != ObjType::VisibleString || data.size() <= 4) {
      // The header can express one to four bytes but not none, so an empty value is sent as a
      // single zero byte.
      if (data.empty()) data.assign(1, '\0');
      a[0] = static_cast<uint8_t>(0x43 | ((4 - data.size()) << 2));
      std::memcpy(a + 4, data.data(), data.size());
      return true;
    }
    a[0] = 0x41;  // segmented, size indicated
    PutLe32(a + 4, static_cast<uint32_t>(data.size()));
    // The upload owns its copy, so later writes to the object do not alter a transfer in progress.
    // The size is written first because the move empties data.
    upload_ = Upload{index, sub, std::move(data)};
    return true;
  }

  // initiate download
  if (!e->writable) return abort(index, sub, sdo::kReadOnly);
  if (!(d[0] & 0x02)) return abort(index, sub, sdo::kBadCommand);  // only expedited here
  const int size = ObjSize(e->type);
  if (size == 0) return abort(index, sub, sdo::kBadCommand);
  // For a U8, 0x2F gives 4 - 3 = 1 byte and matches. Without the size flag the object's own size
  // is assumed.
  if (d[0] & 0x01) {
    const int n = 4 - ((d[0] >> 2) & 3);
    if (n != size) return abort(index, sub, sdo::kLengthMismatch);
  }
  e->bytes.assign(reinterpret_cast<const char*>(d + 4), static_cast<size_t>(size));
  lastDownloadSize_ = (d[0] & 0x01) ? size : 0;
  a[0] = 0x60;
  if (onWrite) onWrite(index, sub);
  return true;
}

}  // namespace simcan

/*
 * Runs SDO transfers in two halves: a start call stores the object and value in the members and
 * sends the first request, then Finish waits for the answers and turns them into one line of text.
 * Sizes seen in uploads go into sizes_, which later decides whether a download can be sent at
 * once, must be refused, or first needs a probing upload. A probe moves on to the real download
 * inside the same Finish call. Since the members describe a single transfer, Finish has to follow
 * each start before the next one.
 */
#include "SdoClient.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Tick.h"

namespace vekcan {
namespace {

// An answer line holds at most this many characters.
constexpr size_t kMaxText = 255;
constexpr uint32_t kAbortWriteOnly = 0x06010001;

uint32_t Le32(const uint8_t* d) {
  return static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 | static_cast<uint32_t>(d[2]) << 16 |
         static_cast<uint32_t>(d[3]) << 24;
}

// The abort codes by which a server rejects the data length: mismatch, too long, too short.
bool SizeMismatch(uint32_t code) { return code == 0x06070010 || code == 0x06070012 || code == 0x06070013; }

struct Deadline {
  uint32_t start = zplat::GetTickCount();
  uint32_t limit;
  explicit Deadline(int32_t ms) : limit(ms > 0 ? static_cast<uint32_t>(ms) : 0) {}
  // Never negative: once the limit is used up, or was zero or less to begin with, this gives 0.
  // The subtraction is reached only while used is below limit, so it cannot wrap.
  int32_t Left() const {
    const uint32_t used = zplat::TickDiff(zplat::GetTickCount(), start);
    return used >= limit ? 0 : static_cast<int32_t>(limit - used);
  }
};

}  // namespace

std::string AbortLine(uint32_t code) {
  char b[32];
  std::snprintf(b, sizeof b, "SDO abort 0x%08X", code);
  return b;
}

bool SdoClient::Fits(int64_t v, int bytes) {
  if (bytes <= 0 || bytes > 8) return false;
  if (bytes == 8) return true;
  const int64_t span = int64_t(1) << (8 * bytes);
  // The range joins the signed and the unsigned reading: one byte gives span 256 and so accepts
  // -128 to 255. Eight bytes return earlier because the shift by 64 would be undefined.
  return v >= -(span / 2) && v < span;
}

int SdoClient::KnownSize(int node, uint16_t index, uint8_t sub) const {
  const auto it = sizes_.find(Key(node, index, sub));
  return it == sizes_.end() ? 0 : it->second;
}

bool SdoClient::SendRequest(uint8_t cs, const uint8_t* data4) {
  // Index and sub-index go out low byte first in bytes 1 to 3; the four data bytes stay zero when
  // data4 is null.
  uint8_t d[8] = {cs, static_cast<uint8_t>(index_), static_cast<uint8_t>(index_ >> 8), sub_};
  if (data4) std::memcpy(d + 4, data4, 4);
  return link_.send(0x600u + static_cast<uint32_t>(node_), d);
}

void SdoClient::SendAbort(uint32_t code) {
  const uint8_t c[4] = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code >> 16),
                        static_cast<uint8_t>(code >> 24)};
  SendRequest(0x80, c);
}

bool SdoClient::StartUpload(int node, uint16_t index, uint8_t sub) {
  node_ = node;
  index_ = index;
  sub_ = sub;
  op_ = Op::Upload;
  if (SendRequest(0x40, nullptr)) return true;
  op_ = Op::None;
  return false;
}

SdoClient::Start SdoClient::StartDownload(int node, uint16_t index, uint8_t sub, int64_t value, std::string& line) {
  node_ = node;
  index_ = index;
  sub_ = sub;
  value_ = value;
  const int size = KnownSize(node, index, sub);
  if (size > 0) {
    // An expedited frame carries four data bytes at most, so larger objects are refused whatever
    // the value.
    if (size > 4 || !Fits(value, size)) {
      op_ = Op::None;
      line = RefusalLine(size);
      return Start::Refused;
    }
    op_ = Op::Download;
    if (SendDownload(size)) return Start::Sent;
  } else {
    // The size is not known yet: the object's upload tells it.
    op_ = Op::Probe;
    // Only the read request leaves here; value_ waits until FinishUpload knows the size.
    if (SendRequest(0x40, nullptr)) return Start::Sent;
  }
  op_ = Op::None;
  return Start::Failed;
}

std::string SdoClient::RefusalLine(int size) const {
  char b[128];
  std::snprintf(b, sizeof b, "SDO refused: value %lld does not fit object %04X:%02X (%d byte%s)",
                static_cast<long long>(value_), index_, sub_, size, size == 1 ? "" : "s");
  return b;
}

bool SdoClient::SendDownload(int size) {
  uint8_t data[4];
  const uint64_t raw = static_cast<uint64_t>(value_);
  // Little-endian, with unused bytes zero. For -2 and size 2 the data is FE FF 00 00 and the
  // command byte 0x23 | (2 << 2) = 0x2B. Size must not exceed 4.
  for (int i = 0; i < 4; ++i) data[i] = i < (size ? size : 4) ? static_cast<uint8_t>(raw >> (8 * i)) : 0;
  // Expedited with the size indicated, or without (four bytes) when it is not known.
  const uint8_t cs = size ? static_cast<uint8_t>(0x23 | ((4 - size) << 2)) : 0x22;
  op_ = Op::Download;
  return SendRequest(cs, data);
}

bool SdoClient::WaitInitiate(int32_t timeoutMs, TCanFrame& f) {
  // One deadline covers the whole wait, so unrelated frames cannot extend it. Even a zero time-out
  // asks the link once.
  const Deadline dl(timeoutMs);
  for (;;) {
    f = TCanFrame{};
    if (!link_.wait(dl.Left(), 0x580u + static_cast<uint32_t>(node_), f)) return false;
    // A late answer to an earlier request names another object: not ours.
    if (f.DataCount() == 8 && f.Data[1] == static_cast<uint8_t>(index_) &&
        f.Data[2] == static_cast<uint8_t>(index_ >> 8) && f.Data[3] == sub_)
      return true;
    if (dl.Left() == 0) return false;
  }
}

std::optional<std::string> SdoClient::Finish(int32_t timeoutMs) {
  const Op op = op_;
  std::optional<std::string> r;
  if (op == Op::Upload || op == Op::Probe)
    r = FinishUpload(timeoutMs, op == Op::Probe);
  else if (op == Op::Download)
    r = FinishDownload(timeoutMs);
  // Cleared only after the helpers return, because a probe sets op_ to Download on its way. A
  // second Finish without a new start yields nullopt.
  op_ = Op::None;
  return r;
}

std::optional<std::string> SdoClient::FinishUpload(int32_t timeoutMs, bool probe) {
  TCanFrame f{};
  if (!WaitInitiate(timeoutMs, f)) return std::nullopt;
  const uint8_t* d = f.Data;
  auto aborted = [&](uint32_t code) -> std::optional<std::string> {
    // A write-only object cannot reveal its size by upload, so the probe goes straight to a
    // download without a size indication.
    if (probe && code == kAbortWriteOnly) return SendDownload(0) ? FinishDownload(timeoutMs) : std::nullopt;
    return AbortLine(code);
  };
  if (d[0] == 0x80) return aborted(Le32(d + 4));
  if ((d[0] >> 5) != 2) {
    SendAbort(kAbortCommand);
    return AbortLine(kAbortCommand);
  }
  const bool expedited = d[0] & 0x02, indicated = d[0] & 0x01;
  std::string bytes;
  if (expedited) {
    // Bits 2 and 3 count the unused data bytes: 0x4B has 2 there, leaving 4 - 2 = 2 bytes.
    const int n = indicated ? 4 - ((d[0] >> 2) & 3) : 4;
    bytes.assign(reinterpret_cast<const char*>(d + 4), static_cast<size_t>(n));
    if (indicated) sizes_[Key(node_, index_, sub_)] = n;
  } else {
    const uint32_t size = indicated ? Le32(d + 4) : 0;
    // Recorded before the length check below, so a probe's refusal can name the size and later
    // downloads are refused without a request. Sizes beyond the int range are capped.
    if (indicated) sizes_[Key(node_, index_, sub_)] = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
    if (size > kMaxText) {
      SendAbort(kAbortMemory);
      return probe ? std::optional<std::string>(RefusalLine(KnownSize(node_, index_, sub_))) : AbortLine(kAbortMemory);
    }
    int toggle = 0;
    for (;;) {
      if (!SendRequest(static_cast<uint8_t>(0x60 | (toggle << 4)), nullptr)) return std::nullopt;
      // Each segment gets the whole time-out.
      const Deadline dl(timeoutMs);
      bool got = false;
      while (!got) {
        f = TCanFrame{};
        if (!link_.wait(dl.Left(), 0x580u + static_cast<uint32_t>(node_), f)) break;
        if (f.DataCount() != 8) continue;
        // Segment answers carry no index, so they are recognised by the command bits alone, which
        // are zero for a segment.
        if (f.Data[0] == 0x80 || (f.Data[0] >> 5) == 0) got = true;
        // Anything else (a late initiate answer) is not part of this transfer.
        if (!got && dl.Left() == 0) break;
      }
      if (!got) {
        SendAbort(kAbortTimeout);
        return AbortLine(kAbortTimeout);
      }
      // d still points into f, which the wait has refilled, so it now reads the new segment.
      if (d[0] == 0x80) return AbortLine(Le32(d + 4));
      if (((d[0] >> 4) & 1) != toggle) {
        SendAbort(kAbortToggle);
        return AbortLine(kAbortToggle);
      }
      // Bits 1 to 3 count unused bytes: 0x0B gives 5, so 7 - 5 = 2 bytes are taken, and its lowest
      // bit marks the last segment.
      const size_t n = 7 - ((d[0] >> 1) & 7);
      bytes.append(reinterpret_cast<const char*>(d + 1), n);
      // Checked for every segment, since the server may announce no size or send more than it
      // announced.
      if (bytes.size() > kMaxText) {
        SendAbort(kAbortMemory);
        return AbortLine(kAbortMemory);
      }
      if (d[0] & 0x01) break;  // last segment
      toggle ^= 1;
    }
    if (!indicated) sizes_[Key(node_, index_, sub_)] = static_cast<int>(bytes.size());
  }
  if (probe) {
    // Size 0 means the upload told none; the value must then fit four bytes and is sent without an
    // indication.
    const int size = KnownSize(node_, index_, sub_);
    if (size > 4 || (size > 0 && !Fits(value_, size)) || (size == 0 && !Fits(value_, 4)))
      return RefusalLine(size ? size : 4);
    return SendDownload(size) ? FinishDownload(timeoutMs) : std::nullopt;
  }
  if (bytes.size() <= 4) {
    uint32_t v = 0;
    // The cast through uint8_t keeps bytes from 0x80 up from being sign-extended. Bytes 34 12 give
    // 0x1234, shown as 4660.
    for (size_t i = 0; i < bytes.size(); ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
    return std::to_string(v);
  }
  std::string text;
  for (char c : bytes) {
    if (c == 0) break;
    text += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '.' : c;
  }
  return text;
}

std::optional<std::string> SdoClient::FinishDownload(int32_t timeoutMs) {
  TCanFrame f{};
  if (!WaitInitiate(timeoutMs, f)) return std::nullopt;
  const uint8_t* d = f.Data;
  if (d[0] == 0x80) {
    const uint32_t code = Le32(d + 4);
    // The size we kept was wrong: learn it anew next time.
    if (SizeMismatch(code)) sizes_.erase(Key(node_, index_, sub_));
    return AbortLine(code);
  }
  if (d[0] == 0x60) return std::string("OK");
  SendAbort(kAbortCommand);
  return AbortLine(kAbortCommand);
}

}  // namespace vekcan

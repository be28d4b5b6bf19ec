/*
 * Plays the device side of a firmware download over CANopen SDO, taking one 8-byte request and
 * giving at most one answer per call. A client writes 0x1F51:1 to stop (0) and clear (3), sends
 * the image to 0x1F50:1 in expedited, segmented or block form, then writes 1 to start it.
 * HandleSdo claims the frames that belong to this and passes block traffic to Blocks, which relies
 * on the lock already being held. Both collect the image in stored_, and storedSound_ decides
 * whether a start is accepted.
 */
#include "simcan/ProgramDownload.h"

#include <cstring>

#include "shared/FirmwareImage.h"

namespace simcan {

namespace {
constexpr uint32_t kToggleNotAlternated = 0x05030000;
constexpr uint32_t kInvalidCommand = 0x05040001;
constexpr uint32_t kReadOnly = 0x06010002;
constexpr uint32_t kWriteOnly = 0x06010001;
constexpr uint32_t kNoSubIndex = 0x06090011;
constexpr uint32_t kValueRange = 0x06090030;
constexpr uint32_t kLengthMismatch = 0x06070010;
constexpr uint32_t kCannotStore = 0x08000020;
constexpr uint32_t kDeviceState = 0x08000022;

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The casts come before the shifts because a uint8_t promotes to int, where a byte of 0x80 or more
// shifted by 24 would overflow.
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
}  // namespace

ProgramSlot::ProgramSlot(uint32_t version, bool supported) : supported_(supported), version_(version) {}

ProgramSlot::Result ProgramSlot::HandleSdo(const uint8_t* d, uint8_t* a, int& restartMs) {
  std::lock_guard<std::mutex> g(m_);
  restartMs = 0;
  if (!supported_) return Result::NotMine;
  const uint8_t ccs = d[0] >> 5;
  const uint16_t index = static_cast<uint16_t>(d[1] | d[2] << 8);
  const uint8_t sub = d[3];
  // Segment frames carry data where other requests carry the index, so only an open transfer can
  // claim them; the same goes for frames arriving during a block transfer.
  const bool segment = ccs == 0 && active_;
  const bool blockInit = ccs == 6 && (d[0] & 1) == 0 && index == 0x1F50;
  const bool mine = segment || block_ != Block::Idle || blockInit || (ccs == 4 && (active_ || index == 0x1F50)) ||
                    ((ccs == 1 || ccs == 2) && (index == 0x1F50 || index == 0x1F51 || index == 0x1F56 || index == 0x1F57));
  if (!mine) return Result::NotMine;
  // Silence is checked before any processing, so a request swallowed here changes no transfer
  // state.
  if (silent_) return Result::Silent;
  std::memset(a, 0, 8);
  if (blockInit && !blocks_) {
    a[0] = 0x80;
    a[1] = d[1];
    a[2] = d[2];
    a[3] = d[3];
    Put32(a + 4, kInvalidCommand);
    return Result::Answer;
  }
  if (block_ != Block::Idle || blockInit) return Blocks(d, a);
  auto abort = [&](uint32_t code) {
    a[0] = 0x80;
    a[1] = d[1];
    a[2] = d[2];
    a[3] = d[3];
    Put32(a + 4, code);
    active_ = false;
    return Result::Answer;
  };
  if (ccs == 4) {  // the client gave up
    active_ = false;
    return Result::Silent;
  }
  if (segment) {
    // toggle_ starts at 0 and flips after each accepted segment, so a segment sent twice aborts
    // the transfer instead of being stored twice.
    if (((d[0] >> 4) & 1) != toggle_) return abort(kToggleNotAlternated);
    // Bits 1-3 count the unused bytes: 0x0B gives 7 - 5 = 2 data bytes, and its bit 0 marks the
    // last segment.
    const size_t n = 7 - ((d[0] >> 1) & 7);
    stored_.insert(stored_.end(), d + 1, d + 1 + n);
    a[0] = static_cast<uint8_t>(0x20 | toggle_ << 4);
    toggle_ ^= 1;
    if (d[0] & 1) {
      active_ = false;
      if (sized_ && stored_.size() != expected_) {
        stored_.clear();
        a[1] = d[1];
        return abort(kLengthMismatch);
      }
      const fwimage::Image img = fwimage::Parse(stored_.data(), stored_.size());
      storedSound_ = img.ok;
    }
    // With a count of 3 the third segment is still answered here, and silence begins with the next
    // request.
    if (silentAfter_ > 0 && --silentAfter_ == 0) silent_ = true;
    return Result::Answer;
  }
  a[1] = d[1];
  a[2] = d[2];
  a[3] = sub;
  if (sub != 1 && !(sub == 0 && ccs == 2)) return abort(kNoSubIndex);
  if (ccs == 2) {  // upload
    uint32_t v = 0;
    int size = 4;
    if (sub == 0) {
      v = 1;
      size = 1;
    } else if (index == 0x1F50) {
      return abort(kWriteOnly);
    } else if (index == 0x1F51) {
      v = running_ ? 1 : 0;
      size = 1;
    } else if (index == 0x1F56) {
      v = version_;
    } else {
      v = storedSound_ || running_ ? 0 : 1;
    }
    // The unused byte count goes into bits 2-3: one byte gives 0x4F, four give 0x43.
    a[0] = static_cast<uint8_t>(0x43 | (4 - size) << 2);
    Put32(a + 4, v);
    return Result::Answer;
  }
  // Download.
  if (index == 0x1F56 || index == 0x1F57) return abort(kReadOnly);
  const bool expedited = d[0] & 0x02;
  if (index == 0x1F50) {
    // cleared_ stays set until a start, so a failed download can be repeated without another
    // clear.
    if (running_ || !cleared_) return abort(kDeviceState);
    stored_.clear();
    storedSound_ = false;
    if (expedited) {
      const size_t n = (d[0] & 0x01) ? 4 - ((d[0] >> 2) & 3) : 4;
      stored_.assign(d + 4, d + 4 + n);
      storedSound_ = fwimage::Parse(stored_.data(), stored_.size()).ok;
    } else {
      // A new transfer replaces one that was left unfinished.
      active_ = true;
      toggle_ = 0;
      sized_ = d[0] & 0x01;
      expected_ = Get32(d + 4);
    }
    a[0] = 0x60;
    return Result::Answer;
  }
  if (!expedited) return abort(kInvalidCommand);
  const uint8_t v = d[4];
  switch (v) {
    case 0:  // stop: the bootloader takes over
      running_ = false;
      break;
    case 1: {  // start
      if (running_) break;
      if (!cleared_ || !storedSound_) return abort(kCannotStore);
      // Parsed again because only the verdict was kept, and the version has to come from the
      // image.
      const fwimage::Image img = fwimage::Parse(stored_.data(), stored_.size());
      if (!img.ok) return abort(kCannotStore);
      if (!keepsOld_) version_ = img.version;
      running_ = true;
      cleared_ = false;
      ++starts_;
      restartMs = restartMs_;
      break;
    }
    case 2:  // reset
      restartMs = restartMs_;
      running_ = true;
      break;
    case 3:  // clear
      if (running_) return abort(kDeviceState);
      stored_.clear();
      storedSound_ = false;
      cleared_ = true;
      break;
    default:
      return abort(kValueRange);
  }
  a[0] = 0x60;
  return Result::Answer;
}

// Block download of 1F50:01 (the caller holds the lock).
ProgramSlot::Result ProgramSlot::Blocks(const uint8_t* d, uint8_t* a) {
  // Names 1F50:01 by constants, since bytes 1-3 of the current frame may be image data.
  auto abort = [&](uint32_t code) {
    a[0] = 0x80;
    a[1] = 0x50;
    a[2] = 0x1F;
    a[3] = 1;
    Put32(a + 4, code);
    block_ = Block::Idle;
    return Result::Answer;
  };
  switch (block_) {
    case Block::Idle:
      if (running_ || !cleared_) return abort(kDeviceState);
      stored_.clear();
      storedSound_ = false;
      // The size flag is bit 1 here, while the segmented initiate has it in bit 0.
      sized_ = d[0] & 0x02;
      expected_ = Get32(d + 4);
      seq_ = 0;
      block_ = Block::Receiving;
      a[0] = 0xA0;
      a[1] = d[1];
      a[2] = d[2];
      a[3] = d[3];
      a[4] = kBlockSize;
      return Result::Answer;
    case Block::Receiving: {
      const int seqno = d[0] & 0x7F;
      if (seqno == 0) {  // an abort (or a stray request): the transfer ends
        block_ = Block::Idle;
        return Result::Silent;
      }
      const bool lost = loseSegment_ > 0 && --loseSegment_ == 0;
      // If segment 3 is lost, seq_ stays at 2 and the later ones are dropped; the acknowledgement
      // says 2, and the client resends from there, numbering from 1 again.
      if (seqno == seq_ + 1 && !lost) {
        stored_.insert(stored_.end(), d + 1, d + 8);
        seq_ = seqno;
        if (silentAfter_ > 0 && --silentAfter_ == 0) silent_ = true;
      }
      // Out of order: ignored; the acknowledgement names the last good one.
      if (!(d[0] & 0x80) && seqno < kBlockSize) return Result::Silent;
      a[0] = 0xA2;
      a[1] = static_cast<uint8_t>(seq_);
      a[2] = kBlockSize;
      // Has to precede the reset of seq_. If the last segment was not accepted, the state stays
      // Receiving so that it can be resent.
      if ((d[0] & 0x80) && seqno == seq_) block_ = Block::Ending;
      seq_ = 0;
      return silent_ ? Result::Silent : Result::Answer;
    }
    case Block::Ending: {
      block_ = Block::Idle;
      if ((d[0] & 0xE3) != 0xC1) return abort(kInvalidCommand);
      // Segments are stored as full 7 bytes, so the end frame tells how many to drop: 20 bytes
      // arrive as 21, and 0xC5 removes 1.
      const size_t unused = (d[0] >> 2) & 7;
      if (unused > stored_.size()) return abort(kLengthMismatch);
      stored_.resize(stored_.size() - unused);
      if (sized_ && stored_.size() != expected_) {
        stored_.clear();
        return abort(kLengthMismatch);
      }
      // An unsound image is still acknowledged; it shows later, when the start is refused.
      storedSound_ = fwimage::Parse(stored_.data(), stored_.size()).ok;
      a[0] = 0xA1;
      return Result::Answer;
    }
  }
  return Result::Silent;
}

uint32_t ProgramSlot::Version() const {
  std::lock_guard<std::mutex> g(m_);
  return version_;
}
bool ProgramSlot::Running() const {
  std::lock_guard<std::mutex> g(m_);
  return running_;
}
std::vector<uint8_t> ProgramSlot::Stored() const {
  std::lock_guard<std::mutex> g(m_);
  return stored_;
}
int ProgramSlot::Starts() const {
  std::lock_guard<std::mutex> g(m_);
  return starts_;
}
// 0 turns the countdown off but does not lift a silence already begun; SetSilent(false) does.
void ProgramSlot::SetSilentAfterSegments(int n) {
  std::lock_guard<std::mutex> g(m_);
  silentAfter_ = n;
}
void ProgramSlot::SetSilent(bool on) {
  std::lock_guard<std::mutex> g(m_);
  silent_ = on;
}
void ProgramSlot::SetKeepsOldFirmware(bool on) {
  std::lock_guard<std::mutex> g(m_);
  keepsOld_ = on;
}
void ProgramSlot::SetLoseSegment(int n) {
  std::lock_guard<std::mutex> g(m_);
  loseSegment_ = n;
}
void ProgramSlot::SetBlockTransfers(bool on) {
  std::lock_guard<std::mutex> g(m_);
  blocks_ = on;
}
void ProgramSlot::SetRestartMs(int ms) {
  std::lock_guard<std::mutex> g(m_);
  restartMs_ = ms;
}

}  // namespace simcan

/*
 * Plays the device side of the download protocol one byte at a time. Feed drops the bytes the
 * device could not have heard, gathers the rest in pending_ until Length says the command is
 * complete, and passes it to Command, which changes the rate or the memories and returns the
 * answer. Latch and PowerCycle act from outside and discard a half-received command when they
 * reset the device. One mutex guards the state; Feed holds it while Length and Command run, so
 * neither of them may lock it.
 */
#include "simboot/Bootloader.h"

#include <algorithm>
#include <cstring>

namespace simboot {

// Bitwise CRC, low bit first, starting at 0, so no data gives 0. The single byte 0x01 gives
// 0x9705.
uint16_t Checksum(const uint8_t* data, size_t n) {
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0x8005 : crc >> 1;
  }
  return static_cast<uint16_t>(crc);
}

Bootloader::Bootloader(const BootConfig& cfg)
    : cfg_(cfg), flash_(static_cast<size_t>(kPages) * kPageSize, 0xFF), data_(65536, 0) {
  // The speed controller's name stands at the start of its data memory.
  const char name[] = "SC3006 V2.10";
  // sizeof counts the terminating zero, so 13 bytes are copied.
  std::memcpy(data_.data(), name, sizeof name);
}

// Full command length including the command byte itself, so 'W' needs 514 bytes. 0 marks a byte
// that starts no command.
size_t Bootloader::Length(uint8_t first) const {
  switch (first) {
    case 0xAA: case 'R': case 'E': case 'C': return 1;
    case 'B': case 'P': return 2;
    case 'G': return 3;
    case 'w': return 4;
    case 'W': return 2 + kPageSize;
    case 'h': return 3 + kPageSize;
    default: return 0;
  }
}

std::string Bootloader::Feed(const uint8_t* data, size_t n, uint32_t hostBaud, Clock::time_point at,
                             Clock::time_point* readyAt) {
  std::lock_guard<std::mutex> g(m_);
  std::string out;
  // Bytes handed over while earlier ones are still on the line queue up behind them.
  Clock::time_point t = std::max(at, lineFree_);
  Clock::time_point done = t;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t rxBaud = hostBaud ? hostBaud : rate_;
    if (cfg_.pace) t += std::chrono::microseconds(ByteTimeUs(rxBaud));
    // A byte at the wrong rate, or to a device that is not listening, is lost.
    if (silent_ || (hostBaud && hostBaud != rate_) || (cfg_.needsLatchPulse && !latchOk_)) {
      // A lost byte also discards the command it belonged to, so the host has to send that command
      // again from its first byte.
      pending_.clear();
      continue;
    }
    received_ += static_cast<char>(data[i]);
    // Only the first byte is checked; inside a command every value is plain data.
    if (pending_.empty() && Length(data[i]) == 0) continue;  // noise between commands
    pending_ += static_cast<char>(data[i]);
    // The rate is compared anew for each byte, so after a rate switch the rest of the same call is
    // lost if hostBaud names the old rate.
    if (pending_.size() < Length(static_cast<uint8_t>(pending_[0]))) continue;
    const uint32_t txBaud = rate_;  // an echo of 'B' still goes out at the old rate
    std::string a = Command(pending_);
    pending_.clear();
    if (!a.empty() && extra_) a += '\0';
    // An answer starts once its command has fully arrived and the previous answer has left. At
    // 9600 a byte takes 1041 us, so 'E' is answered after 2082 us.
    if (cfg_.pace) done = std::max(done, t) + std::chrono::microseconds(ByteTimeUs(txBaud) * a.size());
    out += a;
  }
  lineFree_ = t;
  if (readyAt) *readyAt = std::max(done, t);
  return out;
}

// Expects a complete command from Feed; the fixed indexes into d rely on that length.
std::string Bootloader::Command(const std::string& c) {
  const auto* d = reinterpret_cast<const uint8_t*>(c.data());
  const auto addr = [&] { return static_cast<uint16_t>(d[1] << 8 | d[2]); };
  switch (d[0]) {
    case 0xAA:
      identified_ = true;
      return std::string{'\xDF', static_cast<char>(cfg_.idByte)};
    case 'B':
      if (!cfg_.ignoresRateSwitch && (d[1] == 0x96 || d[1] == 0x2B)) {
        rate_ = d[1] == 0x96 ? 115200 : 57600;
        return std::string(1, static_cast<char>(d[1]));
      }
      return {};
    case 'R':
      left_ = true;
      return {};
    case 'G':
      return std::string(1, static_cast<char>(data_[addr()]));
    case 'w':
      data_[addr()] = d[3];
      return std::string(1, static_cast<char>(d[3]));
    case 'W':
    case 'h': {
      // 'h' with page 5 and sub 2 addresses page 517; a sub of 4 or more lies beyond the flash and
      // gets no answer.
      const int page = d[1] + (d[0] == 'h' ? 256 * d[2] : 0);
      const uint8_t* bytes = d + (d[0] == 'h' ? 3 : 2);
      if (page >= kPages) return {};
      if (refuse_) return "x";
      std::memcpy(flash_.data() + static_cast<size_t>(page) * kPageSize, bytes, kPageSize);
      highestPage_ = std::max(highestPage_, page);
      ++pagesWritten_;
      // The page that brings the count to 0 is still stored and answered; silence begins with the
      // next byte.
      if (silentAfter_ > 0 && --silentAfter_ == 0) silent_ = true;
      return "c";
    }
    case 'E':
      std::fill(flash_.begin(), flash_.end(), 0xFF);
      highestPage_ = -1;
      ++fullErases_;
      return "R";
    case 'P':
      // highestPage_ stays, so an erased page still counts in the checksum, as 0xFF bytes.
      std::fill_n(flash_.begin() + static_cast<long>(d[1]) * kPageSize, kPageSize, 0xFF);
      return "R";
    case 'C': {
      // With nothing written highestPage_ is -1, the length is 0 and the checksum is 0.
      const uint16_t crc = Checksum(flash_.data(), static_cast<size_t>(highestPage_ + 1) * kPageSize);
      return std::string{static_cast<char>(crc & 0xFF), static_cast<char>(crc >> 8)};
    }
    default:
      return {};
  }
}

// The 6 must directly follow a 9: any other value in between disarms the pulse. An 8 makes a
// device that needs the pulse deaf again.
void Bootloader::Latch(uint8_t mask, uint8_t value) {
  std::lock_guard<std::mutex> g(m_);
  latches_.push_back(value & mask);
  const uint8_t v = value & mask & 0x0F;
  if (v == 9) {
    latchArmed_ = true;
  } else if (v == 6 && latchArmed_) {
    // The pulse resets the controller into its bootloader.
    latchArmed_ = false;
    latchOk_ = true;
    rate_ = 9600;
    pending_.clear();
  } else {
    latchArmed_ = false;
    if (v == 8) latchOk_ = false;
  }
}

// Memories, counters, logs and the fault settings survive.
void Bootloader::PowerCycle() {
  std::lock_guard<std::mutex> g(m_);
  rate_ = 9600;
  pending_.clear();
  identified_ = left_ = latchArmed_ = latchOk_ = false;
}

void Bootloader::SetSilent(bool on) {
  std::lock_guard<std::mutex> g(m_);
  silent_ = on;
}
void Bootloader::SetExtraByte(bool on) {
  std::lock_guard<std::mutex> g(m_);
  extra_ = on;
}
// Only stored pages count down, not refused ones.
void Bootloader::SetSilentAfterPages(int n) {
  std::lock_guard<std::mutex> g(m_);
  silentAfter_ = n;
}
void Bootloader::SetRefusePages(bool on) {
  std::lock_guard<std::mutex> g(m_);
  refuse_ = on;
}
uint32_t Bootloader::Rate() const {
  std::lock_guard<std::mutex> g(m_);
  return rate_;
}
bool Bootloader::Identified() const {
  std::lock_guard<std::mutex> g(m_);
  return identified_;
}
bool Bootloader::LeftBootloader() const {
  std::lock_guard<std::mutex> g(m_);
  return left_;
}
std::vector<uint8_t> Bootloader::Held() const {
  std::lock_guard<std::mutex> g(m_);
  return std::vector<uint8_t>(flash_.begin(), flash_.begin() + static_cast<long>(highestPage_ + 1) * kPageSize);
}
// Takes no lock itself, because Held does and the mutex is not recursive; the checksum runs on the
// copy.
uint16_t Bootloader::HeldChecksum() const {
  const std::vector<uint8_t> h = Held();
  return Checksum(h.data(), h.size());
}
int Bootloader::PagesWritten() const {
  std::lock_guard<std::mutex> g(m_);
  return pagesWritten_;
}
int Bootloader::FullErases() const {
  std::lock_guard<std::mutex> g(m_);
  return fullErases_;
}
std::vector<uint8_t> Bootloader::LatchWrites() const {
  std::lock_guard<std::mutex> g(m_);
  return latches_;
}
// A 16-bit address cannot leave the 64 KiB, so no range check is needed.
uint8_t Bootloader::DataByte(uint16_t address) const {
  std::lock_guard<std::mutex> g(m_);
  return data_[address];
}
void Bootloader::SetDataByte(uint16_t address, uint8_t value) {
  std::lock_guard<std::mutex> g(m_);
  data_[address] = value;
}
// Includes noise between commands but not the bytes that were lost.
std::string Bootloader::Received() const {
  std::lock_guard<std::mutex> g(m_);
  return received_;
}
void Bootloader::ClearReceived() {
  std::lock_guard<std::mutex> g(m_);
  received_.clear();
}

}  // namespace simboot

#pragma once
// A simulated controller bootloader speaking the download byte protocol:
//   0xAA            -> 0xDF, identification byte
//   'B' rate        -> rate byte echoed, then the device runs at the new rate
//                      (0x96 = 115200, 0x2B = 57600)
//   'R'             -> leaves the bootloader (the application runs)
//   'G' hi lo       -> the data byte at the address
//   'w' hi lo v     -> stores v, answers v
//   'W' page d[512] -> stores the page, answers 'c'
//   'h' page sub d[512] -> the same for page + 256 * sub
//   'E'             -> erases everything, answers 'R'
//   'P' page        -> erases the page, answers 'R'
//   'C'             -> the checksum (LSB first) over what it holds: every
//                      byte from address 0 up to the end of the highest page
//                      written since the last full erase
// Bytes sent at another rate than the device's are lost (a framing error
// on a real line). Flash is 1,024 pages of 512 bytes; data memory (G/w) is
// 64 KiB; it begins with the controller's name, "SC3006 V2.10". Thread-safe.
//
// The wire: with pacing on, every byte takes 10 bit times at the device's
// rate in each direction, so a pseudo-terminal or the simulated USB device
// shows the time a real line would take.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace simboot {

constexpr int kPageSize = 512;
constexpr int kPages = 1024;

uint16_t Checksum(const uint8_t* data, size_t n);  // the host's dlCalcCRC algorithm

struct BootConfig {
  uint8_t idByte = 0xF5;       // answered after 0xDF
  bool needsLatchPulse = false;  // A-type: answers only after the GPIO pulse 9 -> 6
  bool pace = false;           // model the line time
  bool ignoresRateSwitch = false;  // identifies, but never echoes 'B'
};

class Bootloader {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Bootloader(const BootConfig& cfg = {});

  // Bytes that arrived at `hostBaud` (0 = whatever the device runs at), at
  // time `at`. Returns the answer bytes; with pacing `readyAt` tells when
  // the last of them has left the device.
  std::string Feed(const uint8_t* data, size_t n, uint32_t hostBaud, Clock::time_point at, Clock::time_point* readyAt);
  std::string Feed(const std::string& s, uint32_t hostBaud = 0) {
    return Feed(reinterpret_cast<const uint8_t*>(s.data()), s.size(), hostBaud, Clock::now(), nullptr);
  }

  void Latch(uint8_t mask, uint8_t value);
  void PowerCycle();  // back to 9600, parser reset, latch state cleared

  // Faults.
  void SetSilent(bool on);            // stops answering (a vanished device)
  void SetExtraByte(bool on);         // every answer gets one byte more
  void SetSilentAfterPages(int n);    // answers n more pages, then falls silent (-1 = never)
  void SetRefusePages(bool on);       // answers 'x' instead of 'c'

  uint32_t Rate() const;
  bool Identified() const;            // 0xAA was answered since the last power cycle
  bool LeftBootloader() const;        // 'R' was received
  std::vector<uint8_t> Held() const;  // flash from 0 to the end of the highest page written
  uint16_t HeldChecksum() const;
  int PagesWritten() const;
  int FullErases() const;
  std::vector<uint8_t> LatchWrites() const;  // values written, in order
  uint8_t DataByte(uint16_t address) const;
  void SetDataByte(uint16_t address, uint8_t value);
  std::string Received() const;       // every byte that reached the parser
  void ClearReceived();

 private:
  std::string Command(const std::string& c);
  size_t Length(uint8_t first) const;
  uint32_t ByteTimeUs(uint32_t baud) const { return baud ? 10'000'000u / baud : 0; }

  mutable std::mutex m_;
  BootConfig cfg_;
  uint32_t rate_ = 9600;
  std::string pending_;
  std::vector<uint8_t> flash_;
  std::vector<uint8_t> data_;
  int highestPage_ = -1;
  int pagesWritten_ = 0, fullErases_ = 0;
  bool identified_ = false, left_ = false, latchArmed_ = false, latchOk_ = false;
  bool silent_ = false, extra_ = false, refuse_ = false;
  int silentAfter_ = -1;
  std::vector<uint8_t> latches_;
  std::string received_;
  Clock::time_point lineFree_{};  // when the device's receive line is next free
};

// A bootloader on the controller end of a pseudo-terminal: it reads the
// host's rate from the terminal settings and writes its answers back,
// paced when the bootloader paces.
class PtyBootloader {
 public:
  explicit PtyBootloader(Bootloader& boot) : boot_(boot) {}
  ~PtyBootloader();
  // Serves `masterFd` (not owned) on a thread of its own.
  void Start(int masterFd);
  void Stop();

 private:
  void Run();
  Bootloader& boot_;
  int fd_ = -1;
  int stopFd_ = -1;
  struct Impl;
  Impl* impl_ = nullptr;
};

}  // namespace simboot

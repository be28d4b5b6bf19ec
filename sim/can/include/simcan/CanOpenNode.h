#pragma once
// A simulated CANopen node on the simulated bus: LSS slave (CiA 305) on
// 7E5/7E4, SDO server (SdoServer.h) on 600+id/580+id over a small object
// dictionary, and automatic bit-rate detection.
//
// Object dictionary: 1000:00 device type (u32, ro), 1001:00 error register
// (u8, ro), 1008:00 device name (visible string, ro), 1017:00 heartbeat time
// (u16, rw), 1018:00-04 identity (ro), 2000:00 a free u32 (rw), 2001:00 a
// free i16 (rw), 2002:00 a free u8 (rw), 2400:00 bit-rate mode (u8, ro: 255
// while the node detects the rate itself, else the bit-timing table index);
// with the drive profile also 6041:00 statusword (u16, ro, operation
// enabled), 6060:00 modes of operation (i8, rw), 6061:00 its display (i8,
// ro, follows 6060) and 607C:00 home offset (i32, rw). A node with a motor
// (NodeConfig::motor) is a drive: the drive profile, the motion objects on a
// simulated motor, its trace and a trigger condition (CanDrive.h).
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "simcan/Bus.h"
#include "simcan/CanDrive.h"
#include "simcan/SdoServer.h"
#include "simcan/ProgramDownload.h"

namespace simcan {

struct NodeConfig {
  int nodeId = 1;           // 1-127, 255 = not configured
  int kbit = 500;           // bus rate; ignored while autoBaud
  bool autoBaud = false;    // detect the rate from the first frame heard
  uint32_t vendor = 0x000001A5;
  uint32_t product = 0x00000100;
  uint32_t revision = 0;
  uint32_t serial = 1;
  uint32_t deviceType = 0x00020192;  // CiA 402 drive
  uint8_t storeError = 0;   // error code answered to "store configuration"
  int answerDelayMs = 0;
  bool answerLss = true;    // false: hears LSS but never answers
  std::string deviceName = "KESTROWAN simulated drive";
  SdoFaults sdoFaults{};
  bool driveProfile = false;  // CiA 402 objects 6041, 6060, 6061, 607C
  bool motor = false;         // the drive profile on a simulated motor (CanDrive.h)
  uint32_t firmwareVersion = 0x00010000;  // 1F56:01
  bool programDownload = true;            // the 1F5x objects exist
};

// The bit-timing table of CiA 301 (index -> kbit/s, 0 = reserved).
SIMCAN_API int BitTimingRate(int index);
SIMCAN_API int BitTimingIndex(int kbit);  // -1 when not in the table

class SIMCAN_API CanOpenNode {
 public:
  enum class LssState { Waiting, Configuration };

  explicit CanOpenNode(const NodeConfig& cfg);
  ~CanOpenNode();
  CanOpenNode(const CanOpenNode&) = delete;
  CanOpenNode& operator=(const CanOpenNode&) = delete;

  // Joins the bus through `port` (OpenPort or Bus::Open); false without one.
  bool Start(std::shared_ptr<Port> port);
  void Stop();
  // A power cycle: the stored node-ID and bit timing become active, and a
  // configured node sends its boot-up message. NMT reset node (0x81 on
  // identifier 000) does the same; NMT reset communication (0x82) makes
  // the pending node-ID active (CiA 305). So a node-ID configured over LSS
  // takes effect only at one of these resets, or at the switch back to
  // waiting for a node that had none (it resets its communication itself).
  void PowerCycle();

  int NodeId() const;
  int PendingNodeId() const;
  int StoredNodeId() const;
  int StoredBitTiming() const;  // table index, 0xFF = automatic
  int Rate() const;             // the port's rate now
  LssState State() const;
  bool AutoBaud() const;
  // An object's value as raw bits (0 for a string or a missing object).
  uint32_t Object(uint16_t index, uint8_t sub) const;
  // The size the last landed download indicated (0 = not indicated, none).
  int LastDownloadSize() const;
  void SetStoreError(uint8_t code);
  // Every answer from now waits this long first (the config's answerDelayMs).
  void SetAnswerDelay(int ms) { answerDelayMs_.store(ms); }
  uint64_t FramesHeard() const { return heard_.load(); }
  // The program download objects (ProgramDownload.h).
  ProgramSlot& Program() { return *program_; }
  // The motor behind the drive; nullptr without NodeConfig::motor.
  CanDrive* Drive() { return drive_.get(); }

 private:
  void Run();
  void Handle(const Frame& f);
  void HandleLss(const uint8_t* d);
  void HandleSdo(const uint8_t* d);
  void HandleNmt(const uint8_t* d);
  void HandleRemote(const Frame& f);
  void DefineObjects();
  void Answer(uint32_t id, const uint8_t* d);
  void Restart(int ms);
  enum class ResetKind { PowerOn, Node, Communication };
  void Reset(ResetKind kind);
  void SendBootUp();
  bool IdentityMatches(const uint32_t* v) const;
  uint32_t IdentityPart(int sub) const;

  mutable std::mutex m_;
  NodeConfig cfg_;
  int nodeId_;
  int pendingId_;
  int storedId_;
  int pendingTiming_ = -1;
  int storedTiming_;
  LssState state_ = LssState::Waiting;
  bool autoBaud_;
  uint32_t selective_[4] = {};
  uint32_t identify_[6] = {};
  int fastscanPos_ = 0;
  SdoServer sdo_;
  std::shared_ptr<Port> port_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<uint64_t> heard_{0};
  std::atomic<int> answerDelayMs_{0};
  std::unique_ptr<ProgramSlot> program_;
  std::unique_ptr<CanDrive> drive_;
};

}  // namespace simcan

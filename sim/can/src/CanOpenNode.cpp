/*
 * Runs one simulated CANopen node on a bus port. A thread takes frames from the port and passes
 * each to the remote, LSS, NMT or SDO handler by its type and identifier; the handlers change the
 * node under m_ and send their answers after releasing it. Node-ID and bit timing exist in active,
 * pending and stored form: LSS commands write the pending values and can store them, and Reset
 * decides which of them become active. SDO requests go to the program slot first and then to the
 * object dictionary, whose callbacks bring in the optional drive.
 */
#include "simcan/CanOpenNode.h"

#include <chrono>
#include <cstring>

namespace simcan {

namespace {
constexpr uint32_t kLssMaster = 0x7E5;
constexpr uint32_t kLssSlave = 0x7E4;
// The position is the LSS table index, the value the rate in kbit/s. Index 5 has no rate; its 0
// makes BitTimingRate(5) look like an index out of range, so configuring it is refused.
constexpr int kTiming[] = {1000, 800, 500, 250, 125, 0, 50, 20, 10};

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

// Returns 0 for an index without a rate, so callers test for > 0 before they use the result.
int BitTimingRate(int index) {
  if (index < 0 || index > 8) return 0;
  return kTiming[index];
}

// Inverse of BitTimingRate: 250 gives 3, a rate outside the table gives -1. The test for 0 keeps
// the gap at index 5 from being found as a rate.
int BitTimingIndex(int kbit) {
  for (int i = 0; i <= 8; ++i)
    if (kTiming[i] == kbit && kbit != 0) return i;
  return -1;
}

CanOpenNode::CanOpenNode(const NodeConfig& cfg)
    : cfg_(cfg),
      nodeId_(cfg.nodeId),
      pendingId_(cfg.nodeId),
      storedId_(cfg.nodeId),
      storedTiming_(cfg.autoBaud ? 0xFF : BitTimingIndex(cfg.kbit)),
      autoBaud_(cfg.autoBaud),
      program_(std::make_unique<ProgramSlot>(cfg.firmwareVersion, cfg.programDownload)),
      drive_(cfg.motor ? std::make_unique<CanDrive>() : nullptr) {
  answerDelayMs_.store(cfg.answerDelayMs);
  DefineObjects();
}

// Fills the object dictionary from the configuration. The constructor calls it last because it
// needs drive_; the callbacks capture this and run with m_ held, so they must not call the locking
// getters such as NodeId().
void CanOpenNode::DefineObjects() {
  sdo_.faults = cfg_.sdoFaults;
  sdo_.Define(0x1000, 0, ObjType::U32, false, cfg_.deviceType);
  sdo_.Define(0x1001, 0, ObjType::U8, false, 0);
  sdo_.DefineString(0x1008, 0, cfg_.deviceName);
  sdo_.Define(0x1017, 0, ObjType::U16, true, 0);
  sdo_.Define(0x1018, 0, ObjType::U8, false, 4);
  for (uint8_t sub = 1; sub <= 4; ++sub) sdo_.Define(0x1018, sub, ObjType::U32, false, IdentityPart(sub - 1));
  sdo_.Define(0x2000, 0, ObjType::U32, true, 0);
  sdo_.Define(0x2001, 0, ObjType::I16, true, 0);
  sdo_.Define(0x2002, 0, ObjType::U8, true, 0);
  // The 0 is a placeholder: onRead works out the value from the current rate.
  sdo_.Define(0x2400, 0, ObjType::U8, false, 0);
  if (cfg_.driveProfile || drive_) {
    sdo_.Define(0x6041, 0, ObjType::U16, false, 0x0237);
    sdo_.Define(0x6060, 0, ObjType::I8, true, 0);
    sdo_.Define(0x6061, 0, ObjType::I8, false, 0);
    sdo_.Define(0x607C, 0, ObjType::I32, true, 0);
  }
  if (drive_) drive_->DefineObjects(sdo_);
  // Called with m_ held (HandleSdo, Object).
  sdo_.onRead = [this](uint16_t index, uint8_t sub) -> std::optional<int64_t> {
    if (index == 0x2400) return autoBaud_ ? 255 : BitTimingIndex(port_ ? port_->Rate() : cfg_.kbit);
    return drive_ ? drive_->Read(index, sub) : std::nullopt;
  };
  sdo_.onWrite = [this](uint16_t index, uint8_t sub) {
    // The mode of operation display follows a written mode at once, before the drive hears of the
    // write.
    if (index == 0x6060 && sub == 0) sdo_.SetValue(0x6061, 0, static_cast<int8_t>(sdo_.Value(0x6060, 0)));
    if (drive_) drive_->Written(sdo_, index, sub);
  };
}

CanOpenNode::~CanOpenNode() { Stop(); }

bool CanOpenNode::Start(std::shared_ptr<Port> port) {
  if (!port) return false;
  // Joins a thread left from an earlier Start; assigning to a std::thread that is still joinable
  // would terminate the process.
  Stop();
  port_ = std::move(port);
  // The rate is set before the thread starts, so the first Receive already runs with it.
  port_->SetRate(autoBaud_ ? kRateAny : cfg_.kbit);
  running_ = true;
  thread_ = std::thread([this] { Run(); });
  return true;
}

// May be called repeatedly. The port is released only after the join, because Run and the handlers
// use port_ on that thread; Run leaves its loop when it sees running_ false or the port closed.
void CanOpenNode::Stop() {
  running_ = false;
  if (drive_) drive_->Stop();
  if (port_) port_->Close();
  if (thread_.joinable()) thread_.join();
  port_.reset();
}

void CanOpenNode::PowerCycle() { Reset(ResetKind::PowerOn); }

// Power-on and reset node load the stored node-ID and bit timing; reset
// communication makes the pending node-ID active (a pending bit timing
// waits for its activation). Either ends the LSS configuration.
void CanOpenNode::Reset(ResetKind kind) {
  {
    std::lock_guard<std::mutex> lk(m_);
    // Power-on and reset node take the same path here. With stored ID 5 and pending ID 9, both
    // return to 5, while reset communication activates 9.
    const bool power = kind != ResetKind::Communication;
    if (power) {
      pendingId_ = storedId_;
      pendingTiming_ = -1;
      autoBaud_ = storedTiming_ == 0xFF;
    }
    nodeId_ = pendingId_;
    state_ = LssState::Waiting;
    std::memset(selective_, 0, sizeof selective_);
    fastscanPos_ = 0;
    // A stored index without a rate, such as the -1 from a configured rate outside the table,
    // leaves the port at its present rate.
    if (port_ && power) {
      if (autoBaud_)
        port_->SetRate(kRateAny);
      else if (BitTimingRate(storedTiming_) > 0)
        port_->SetRate(BitTimingRate(storedTiming_));
    }
  }
  // Outside the lock, because SendBootUp calls NodeId(), which takes the non-recursive m_ again.
  SendBootUp();
}

// The boot-up message of a configured node (a node still detecting the
// rate cannot send it).
void CanOpenNode::SendBootUp() {
  // Node-ID 5 sends identifier 0x705. An unconfigured node (255) fails the range test and stays
  // quiet.
  const int id = NodeId();
  if (!port_ || id < 1 || id > 127) return;
  Frame b;
  b.id = 0x700u + static_cast<uint32_t>(id);
  b.len = 1;
  port_->Send(b);
}

int CanOpenNode::NodeId() const {
  std::lock_guard<std::mutex> lk(m_);
  return nodeId_;
}
int CanOpenNode::PendingNodeId() const {
  std::lock_guard<std::mutex> lk(m_);
  return pendingId_;
}
int CanOpenNode::StoredNodeId() const {
  std::lock_guard<std::mutex> lk(m_);
  return storedId_;
}
int CanOpenNode::StoredBitTiming() const {
  std::lock_guard<std::mutex> lk(m_);
  return storedTiming_;
}
int CanOpenNode::Rate() const {
  std::lock_guard<std::mutex> lk(m_);
  return port_ ? port_->Rate() : kRateOff;
}
CanOpenNode::LssState CanOpenNode::State() const {
  std::lock_guard<std::mutex> lk(m_);
  return state_;
}
bool CanOpenNode::AutoBaud() const {
  std::lock_guard<std::mutex> lk(m_);
  return autoBaud_;
}
void CanOpenNode::SetStoreError(uint8_t code) {
  std::lock_guard<std::mutex> lk(m_);
  cfg_.storeError = code;
}

// Parts 0 to 3 follow the order of the LSS inquiries, of fastscan and of object 0x1018 sub 1 to 4.
uint32_t CanOpenNode::IdentityPart(int sub) const {
  switch (sub) {
    case 0: return cfg_.vendor;
    case 1: return cfg_.product;
    case 2: return cfg_.revision;
    default: return cfg_.serial;
  }
}

uint32_t CanOpenNode::Object(uint16_t index, uint8_t sub) const {
  std::lock_guard<std::mutex> lk(m_);
  return sdo_.Value(index, sub);
}

int CanOpenNode::LastDownloadSize() const {
  std::lock_guard<std::mutex> lk(m_);
  return sdo_.LastDownloadSize();
}

// The 100 ms timeout makes the loop look at running_ again even on a quiet bus.
void CanOpenNode::Run() {
  Frame f;
  while (running_.load()) {
    if (!port_->Receive(f, 100)) {
      if (port_->IsClosed()) break;
      continue;
    }
    ++heard_;
    // An exception that left the thread function would end the whole process; here it costs just
    // the frame that caused it.
    try {
      Handle(f);
    } catch (...) {
    }
  }
}

// A restart after a program start: deaf for a while, then the boot-up message.
void CanOpenNode::Restart(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  Frame f;
  // Discards the frames queued during the sleep, so that requests sent to the restarting node are
  // not answered late.
  while (port_->Receive(f, 0)) {
  }
  SendBootUp();
}

// Sleeps on the receiving thread, so a delay also holds up the frames behind. Call it without m_,
// or the getters would block for the whole delay.
void CanOpenNode::Answer(uint32_t id, const uint8_t* d) {
  if (const int ms = answerDelayMs_.load(); ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  Frame a;
  a.id = id;
  a.len = 8;
  std::memcpy(a.data, d, 8);
  port_->Send(a);
}

void CanOpenNode::Handle(const Frame& f) {
  {
    // autoBaud_ stays true after the lock-on: the port then has a definite rate, while object
    // 0x2400 still reads 255. Later frames leave the rate alone.
    std::lock_guard<std::mutex> lk(m_);
    // A node that detects the rate locks onto the first frame it hears.
    if (autoBaud_ && port_->Rate() == kRateAny && f.rate > 0) port_->SetRate(f.rate);
  }
  if (f.remote) {
    HandleRemote(f);
    return;
  }
  // Short requests are padded with zeros (the vendor-ID inquiry comes with
  // one data byte).
  uint8_t d[8] = {};
  std::memcpy(d, f.data, f.len < 8 ? f.len : 8);
  if (f.id == kLssMaster) {
    HandleLss(d);
  } else if (f.id == 0x000) {
    HandleNmt(d);
  } else {
    // Node 5 listens on 0x605 and answers on 0x585.
    const int id = NodeId();
    if (id >= 1 && id <= 127 && f.id == 0x600u + static_cast<uint32_t>(id)) {
      uint8_t a[8];
      int restartMs = 0;
      // The program slot sees each request first; NotMine passes it on to the object dictionary,
      // and a result other than NotMine or Answer sends nothing.
      const ProgramSlot::Result r = program_->HandleSdo(d, a, restartMs);
      if (r == ProgramSlot::Result::NotMine) {
        HandleSdo(d);
      } else if (r == ProgramSlot::Result::Answer) {
        Answer(0x580u + static_cast<uint32_t>(id), a);
        // The answer goes out before the restart, which blocks this thread and discards queued
        // frames.
        if (restartMs > 0) Restart(restartMs);
      }
    }
  }
}

bool CanOpenNode::IdentityMatches(const uint32_t* v) const {
  return v[0] == cfg_.vendor && v[1] == cfg_.product && v[2] == cfg_.revision && v[3] == cfg_.serial;
}

// Builds the answer and changes the state under m_, but sends and resets after the block: Answer
// may sleep, and Reset locks m_ itself.
void CanOpenNode::HandleLss(const uint8_t* d) {
  uint8_t a[8] = {};
  bool answer = false;
  bool resetCommunication = false;
  {
    std::lock_guard<std::mutex> lk(m_);
    const uint8_t cs = d[0];
    // The state before this command; the switch to Waiting below still needs it after state_ could
    // change.
    const bool config = state_ == LssState::Configuration;
    a[0] = cs;
    switch (cs) {
      case 0x04:  // switch state global
        if (d[1] == 1) {
          state_ = LssState::Configuration;
        } else if (d[1] == 0) {
          // A node without a node-ID that got one resets its communication
          // itself (CiA 305); any other keeps its active node-ID until an
          // NMT reset.
          resetCommunication = config && nodeId_ == 0xFF && pendingId_ != 0xFF;
          state_ = LssState::Waiting;
          std::memset(selective_, 0, sizeof selective_);
          fastscanPos_ = 0;
        }
        break;
      case 0x5A: case 0x5B: case 0x5C: case 0x5D:  // inquire identity
        if (config) {
          // 0x5A to 0x5D select parts 0 to 3: 0x5C returns the revision, low byte first, in bytes
          // 1 to 4.
          PutLe32(a + 1, IdentityPart(cs - 0x5A));
          answer = true;
        }
        break;
      case 0x5E:  // inquire node-ID
        if (config) {
          // Reports the active node-ID; a newly configured one shows here only after a reset has
          // activated it.
          a[1] = static_cast<uint8_t>(nodeId_);
          answer = true;
        }
        break;
      case 0x11:  // configure node-ID
        if (config) {
          // 0xFF is accepted too and takes the node-ID away at the next reset. A refused value
          // leaves the pending one unchanged and reports error 1.
          if ((d[1] >= 1 && d[1] <= 127) || d[1] == 0xFF) {
            pendingId_ = d[1];
          } else {
            a[1] = 1;
          }
          answer = true;
        }
        break;
      case 0x13:  // configure bit timing
        if (config) {
          // Accepts table 0 with an index that has a rate, or 0xFF for automatic detection. The
          // port keeps its rate until activation.
          if (d[1] == 0 && (d[2] == 0xFF || BitTimingRate(d[2]) > 0)) {
            pendingTiming_ = d[2];
          } else {
            a[1] = 1;
          }
          answer = true;
        }
        break;
      case 0x15:  // activate bit timing
        // Switches at once and sends no answer. The pending index is kept, so a later store
        // command can still save it.
        if (config && pendingTiming_ >= 0) {
          if (pendingTiming_ == 0xFF) {
            autoBaud_ = true;
            port_->SetRate(kRateAny);
          } else {
            autoBaud_ = false;
            port_->SetRate(BitTimingRate(pendingTiming_));
          }
        }
        break;
      case 0x17:  // store configuration
        if (config) {
          // A set store error is reported in byte 1 and nothing is stored. Without a pending
          // timing (-1), the stored timing stays as it was.
          if (cfg_.storeError == 0) {
            storedId_ = pendingId_;
            if (pendingTiming_ >= 0) storedTiming_ = pendingTiming_;
          }
          a[1] = cfg_.storeError;
          answer = true;
        }
        break;
      case 0x40: case 0x41: case 0x42:
        selective_[cs - 0x40] = Le32(d + 1);
        break;
      case 0x43:
        // The serial number comes last and triggers the comparison with all four collected parts;
        // a mismatch is silent and leaves the state alone.
        selective_[3] = Le32(d + 1);
        if (IdentityMatches(selective_)) {
          state_ = LssState::Configuration;
          a[0] = 0x44;
          answer = true;
        }
        break;
      case 0x46: case 0x47: case 0x48: case 0x49: case 0x4A:
        identify_[cs - 0x46] = Le32(d + 1);
        break;
      case 0x4B:
        // The last of six values triggers the check: vendor and product must be equal, revision
        // and serial number must lie within their inclusive ranges.
        identify_[5] = Le32(d + 1);
        if (identify_[0] == cfg_.vendor && identify_[1] == cfg_.product && identify_[2] <= cfg_.revision &&
            cfg_.revision <= identify_[3] && identify_[4] <= cfg_.serial && cfg_.serial <= identify_[5]) {
          a[0] = 0x4F;
          answer = true;
        }
        break;
      case 0x4C:  // identify non-configured remote slave
        if (nodeId_ == 0xFF) {
          a[0] = 0x50;
          answer = true;
        }
        break;
      case 0x51: {  // fastscan
        const uint32_t idNumber = Le32(d + 1);
        const int bit = d[5], sub = d[6], next = d[7];
        if (state_ != LssState::Waiting || nodeId_ != 0xFF) break;
        if (bit == 0x80) {
          fastscanPos_ = 0;
          a[0] = 0x4F;
          answer = true;
          break;
        }
        // The bit limit must come before the shift below, since shifting a 32-bit value by 32 or
        // more is undefined.
        if (bit > 31 || sub > 3 || sub != fastscanPos_) break;
        // Compares the bits from `bit` upwards. For a part 0x1A5, idNumber 0x1A0 matches with bit
        // 4 (mask 0xFFFFFFF0) but not with bit 2 (mask 0xFFFFFFFC), where the node stays silent.
        const uint32_t mask = bit == 0 ? 0xFFFFFFFFu : ~((1u << bit) - 1u);
        if (next > 3) break;
        if (((idNumber ^ IdentityPart(sub)) & mask) == 0) {
          a[0] = 0x4F;
          answer = true;
          // A complete part moves on to the next; the move back to an
          // earlier part (after the serial number) selects the node.
          if (bit == 0) {
            // Part 0 with next 1 moves on to the product; part 3 with next 0 selects the node,
            // which then ignores further fastscan requests until it is back in Waiting.
            fastscanPos_ = next;
            if (next < sub) state_ = LssState::Configuration;
          }
        }
        break;
      }
      default:
        break;
    }
    // Suppresses just the answer; state changes made above remain.
    if (!cfg_.answerLss) answer = false;
  }
  if (answer) Answer(kLssSlave, a);
  if (resetCommunication) Reset(ResetKind::Communication);
}

// NMT: reset node and reset communication, to all nodes (0) or to this
// one; a node without a node-ID takes part in LSS only. The other NMT
// states are not simulated.
void CanOpenNode::HandleNmt(const uint8_t* d) {
  if (d[0] != 0x81 && d[0] != 0x82) return;
  const int id = NodeId();
  // Byte 1 is the target: node 5 obeys 0 and 5 and ignores the rest.
  if (id < 1 || id > 127 || (d[1] != 0 && d[1] != id)) return;
  Reset(d[0] == 0x81 ? ResetKind::Node : ResetKind::Communication);
}

void CanOpenNode::HandleSdo(const uint8_t* d) {
  uint8_t a[8];
  int id;
  {
    // The lock covers the dictionary access with its callbacks and the node-ID for the answer.
    // When Handle returns false, nothing is sent.
    std::lock_guard<std::mutex> lk(m_);
    if (!sdo_.Handle(d, a)) return;
    id = nodeId_;
  }
  Answer(0x580u + static_cast<uint32_t>(id), a);
}

// Remote requests are the trace's (CanDrive.h).
void CanOpenNode::HandleRemote(const Frame& f) {
  if (drive_) drive_->Remote(f.id, NodeId(), port_);
}

}  // namespace simcan

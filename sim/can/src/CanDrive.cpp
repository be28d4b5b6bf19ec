/*
 * Keeps the simulated motor up to date on demand: status reads, downloads, trace samples and
 * Motor() first bring the model up to the current time, then use or change it. Remote requests are
 * not answered on the caller's thread; they queue due times, and a sender thread samples the motor
 * when each falls due. One mutex guards the motor, gains, trace settings and queue, and the
 * methods ending in Locked expect it to be held. DefineObjects publishes starting values, after
 * which Written carries downloads from the SDO server into the fields here.
 */
#include "simcan/CanDrive.h"

#include <algorithm>
#include <cmath>

namespace simcan {
namespace {

constexpr uint32_t kSave = 0x65766173;  // "save"
constexpr int kModePosition = 1, kModeVelocity = 3, kModeHoming = 6;
// A single-sample code tells at most this many ms; after a longer pause a
// new run of samples begins.
constexpr int kLongestCode = 31;

// Values outside the signed 24-bit range are clamped, not wrapped: 9000000 goes out as FF FF 7F,
// and -2 as FE FF FF.
void PutLe24(uint8_t* p, int32_t v) {
  const int32_t c = std::clamp<int32_t>(v, -0x800000, 0x7FFFFF);
  for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(c) >> (8 * i));
}

}  // namespace

// The thread is the last member declared, so the mutex, queue and flags it uses exist before it
// starts.
CanDrive::CanDrive() : sender_([this] { Send(); }) {}

CanDrive::~CanDrive() {
  {
    // Set under the lock so that the sender cannot miss the wake-up between testing stop_ and
    // starting to wait.
    std::lock_guard<std::mutex> lk(m_);
    stop_ = true;
  }
  cv_.notify_all();
  sender_.join();
}

void CanDrive::DefineObjects(SdoServer& sdo) {
  sdo.Define(0x1010, 1, ObjType::U32, true, 0);
  sdo.Define(0x6040, 0, ObjType::U16, true, 0);
  sdo.Define(0x6041, 0, ObjType::U16, false, 0);
  sdo.Define(0x6064, 0, ObjType::I32, false, 0);
  sdo.Define(0x606C, 0, ObjType::I32, false, 0);
  sdo.Define(0x607A, 0, ObjType::I32, true, 0);
  sdo.Define(0x607F, 0, ObjType::U32, true, static_cast<int64_t>(gains_.sp));
  sdo.Define(0x60FF, 0, ObjType::I32, true, 0);
  sdo.Define(0x60F9, 1, ObjType::U16, true, static_cast<int64_t>(gains_.por));
  sdo.Define(0x60FB, 1, ObjType::U16, true, static_cast<int64_t>(gains_.pp));
  sdo.Define(0x2100, 1, ObjType::U8, true, source1_);
  sdo.Define(0x2100, 2, ObjType::U8, true, source2_);
  sdo.Define(0x2100, 3, ObjType::U16, true, perRequest_);
  sdo.Define(0x2100, 4, ObjType::U8, true, sampleMs_);
  sdo.Define(0x2110, 1, ObjType::U8, true, 0);
  sdo.Define(0x2110, 2, ObjType::U8, true, 0);
  sdo.Define(0x2110, 3, ObjType::I32, true, 0);
}

void CanDrive::AdvanceLocked() {
  const Clock::time_point now = Clock::now();
  // After a longer gap the excess is dropped, as motorTime_ still jumps to now: 60 idle seconds
  // move the motor by 10.
  const double seconds = std::min(10.0, std::chrono::duration<double>(now - motorTime_).count());
  motorTime_ = now;
  model_.Advance(motor_, seconds, gains_);
}

std::optional<int64_t> CanDrive::Read(uint16_t index, uint8_t sub) {
  if (sub != 0 || (index != 0x6041 && index != 0x6064 && index != 0x606C)) return std::nullopt;
  std::lock_guard<std::mutex> lk(m_);
  AdvanceLocked();
  switch (index) {
    case 0x6041: return motor_.enabled ? 0x0237 : 0x0231;
    case 0x6064: return static_cast<int64_t>(std::lround(motor_.position));
    default: return static_cast<int64_t>(std::lround(model_.MeasuredSpeed()));
  }
}

void CanDrive::Written(SdoServer& sdo, uint16_t index, uint8_t sub) {
  const uint32_t raw = sdo.Value(index, sub);
  std::lock_guard<std::mutex> lk(m_);
  // The time already elapsed must run under the old gains and targets, so the motor catches up
  // before the download changes them.
  AdvanceLocked();
  const auto s32 = static_cast<int32_t>(raw);
  switch (index << 8 | sub) {
    case 0x604000: {
      // Writing 0x0F and then 0x1F starts a move; a second 0x1F does nothing until bit 4 has been
      // cleared.
      const bool edge = (raw & 0x10) && !(controlword_ & 0x10);
      controlword_ = static_cast<uint16_t>(raw);
      motor_.enabled = (raw & 0x0F) == 0x0F;
      if (edge && motor_.enabled && mode_ == kModePosition) {
        motor_.positionMode = true;
        motor_.targetPosition = targetPosition_;
      } else if (edge && motor_.enabled && mode_ == kModeHoming) {
        model_.Home(motor_);
      }
      break;
    }
    case 0x606000:
      // Without this, writing the current mode again would replace the target of a running move
      // with the actual position.
      if (static_cast<int8_t>(raw) == mode_) break;
      mode_ = static_cast<int8_t>(raw);
      // A position mode holds the axis where it is; velocity mode runs at 60FF.
      motor_.positionMode = mode_ != kModeVelocity;
      if (motor_.positionMode) motor_.targetPosition = motor_.position;
      else motor_.targetVelocity = static_cast<int32_t>(sdo.Value(0x60FF, 0));
      break;
    // Only remembered here; the motor takes it over at the next rising edge of bit 4.
    case 0x607A00: targetPosition_ = s32; break;
    case 0x60FF00:
      // In other modes the value just waits in the dictionary, where the switch to velocity mode
      // picks it up.
      if (mode_ == kModeVelocity) motor_.targetVelocity = s32;
      break;
    case 0x607F00: gains_.sp = raw; break;
    case 0x60F901: gains_.por = raw; break;
    case 0x60FB01: gains_.pp = raw; break;
    case 0x101001:
      if (raw == kSave) saved_ = gains_;
      break;
    case 0x210001: source1_ = static_cast<int>(raw); break;
    case 0x210002: source2_ = static_cast<int>(raw); break;
    case 0x210003: perRequest_ = std::max<int>(1, static_cast<int>(raw)); break;
    case 0x210004: sampleMs_ = std::max<int>(1, static_cast<int>(raw)); break;
    case 0x211001:
      triggerCode_ = static_cast<int>(raw);
      // Forgetting the last comparison makes the next sample a mere baseline, so a signal already
      // above the threshold does not fire.
      above_.reset();
      break;
    case 0x211002:
      triggerSignal_ = static_cast<int>(raw);
      above_.reset();
      break;
    case 0x211003:
      threshold_ = s32;
      above_.reset();
      break;
    default: break;
  }
}

void CanDrive::Remote(uint32_t id, int nodeId, const std::shared_ptr<Port>& port) {
  if (nodeId < 1 || nodeId > 127 || id != kTraceBase + static_cast<uint32_t>(nodeId)) return;
  {
    std::lock_guard<std::mutex> lk(m_);
    traceId_ = id;
    eventId_ = kTriggerEventBase + static_cast<uint32_t>(nodeId);
    port_ = port;
    const auto step = std::chrono::milliseconds(sampleMs_);
    const Clock::time_point now = Clock::now();
    if (perRequest_ <= 1) {
      // At most one answer per sample time; a request that comes sooner is
      // answered when the next sample is due.
      Clock::time_point at = now;
      // With a 2 ms sample time and no recent answer, three requests arriving together fall due at
      // 0, 2 and 4 ms.
      if (!due_.empty()) at = due_.back().at + step;
      else if (lastAnswer_ != Clock::time_point{}) at = std::max(now, lastAnswer_ + step);
      // Code 0 marks a single sample whose real code is worked out on sending; sampleMs_ is at
      // least 1, so the other branch never queues it.
      due_.push_back({at, 0});
    } else {
      Clock::time_point at = due_.empty() ? now : due_.back().at + step;
      if (lastAnswer_ != Clock::time_point{}) at = std::max(at, lastAnswer_ + step);
      for (int k = 0; k < perRequest_; ++k, at += step) due_.push_back({at, sampleMs_});
    }
  }
  cv_.notify_all();
}

// The sender holds the lock from taking an entry to sending it, so once this returns nothing more
// goes out until a new Remote. The thread itself keeps running.
void CanDrive::Stop() {
  std::lock_guard<std::mutex> lk(m_);
  due_.clear();
  port_.reset();
}

int32_t CanDrive::SignalLocked(int selector) { return model_.Signal(motor_, selector); }

void CanDrive::SendSampleLocked(int code) {
  const Clock::time_point now = Clock::now();
  if (code == 0) {
    // Single samples tell the ms since the previous one (fractions carry on).
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastAnswer_).count();
    if (lastAnswer_ != Clock::time_point{} && ms <= kLongestCode) {
      code = static_cast<int>(std::max<long long>(ms, 1));
      // Moves on by the reported ms rather than to now, so the codes add up to real time: answers
      // 2.7 and 5.1 ms after the first carry 2 and 3.
      lastAnswer_ += std::chrono::milliseconds(code);
    } else {
      code = std::min(sampleMs_, 255);
      lastAnswer_ = now;
    }
  } else {
    lastAnswer_ = now;
  }
  AdvanceLocked();
  const int32_t v1 = SignalLocked(source1_);
  const int32_t v2 = source2_ == 255 ? 0 : SignalLocked(source2_);
  Frame f;
  f.id = traceId_;
  f.len = 7;
  PutLe24(f.data, v1);
  PutLe24(f.data + 3, v2);
  f.data[6] = static_cast<uint8_t>(code);
  bool fire = false;
  if (triggerCode_ != 0) {
    // The watched signal as traced when it is one of the curves.
    const int32_t watched = triggerSignal_ == source1_   ? v1
                            : triggerSignal_ == source2_ ? v2
                                                         : SignalLocked(triggerSignal_);
    const bool above = watched > threshold_;
    // With threshold 100, the samples 90, 100, 101, 120 fire once, at 101.
    fire = above && above_.has_value() && !*above_;
    above_ = above;
  }
  if (!port_) return;
  port_->Send(f);
  ++answers_;
  if (fire) {
    Frame e;
    e.id = eventId_;
    e.len = 1;
    e.data[0] = static_cast<uint8_t>(triggerCode_);
    port_->Send(e);
  }
}

// Every wait is followed by a fresh look at stop_ and the queue, because Stop may have emptied it
// meanwhile.
void CanDrive::Send() {
  std::unique_lock<std::mutex> lk(m_);
  while (!stop_) {
    if (due_.empty()) {
      cv_.wait(lk);
      continue;
    }
    const Clock::time_point at = due_.front().at;
    if (Clock::now() < at) {
      cv_.wait_until(lk, at);
      continue;
    }
    const int code = due_.front().code;
    due_.pop_front();
    SendSampleLocked(code);
  }
}

sim::MotorState CanDrive::Motor() {
  std::lock_guard<std::mutex> lk(m_);
  AdvanceLocked();
  return motor_;
}

sim::MotorGains CanDrive::Gains() const {
  std::lock_guard<std::mutex> lk(m_);
  return gains_;
}

// Empty until "save" is downloaded to 1010:01; later gain changes leave this copy as it was.
std::optional<sim::MotorGains> CanDrive::SavedGains() const {
  std::lock_guard<std::mutex> lk(m_);
  return saved_;
}

// Counts trace frames handed to the port, whatever Send returned; trigger events are not included.
int CanDrive::TraceAnswers() const {
  std::lock_guard<std::mutex> lk(m_);
  return answers_;
}

}  // namespace simcan

#pragma once
// The motor behind a simulated CANopen drive (NodeConfig::motor): the motion
// objects of the drive profile on the simulated motor that the serial drive
// has too (simmotor/SimMotor.h), its trace on remote requests, and a trigger
// condition that raises the drive's trigger event.
//
// Objects (besides 6060/6061/607C of the drive profile):
//   6040:00 controlword (u16, rw): bits 0-3 set = power stage on, else off;
//           a rising edge of bit 4 starts the move to 607A in profile
//           position mode (6060 = 1) and homing in homing mode (6060 = 6:
//           the actual position becomes 0)
//   6041:00 statusword (u16, ro): 0x0237 operation enabled, 0x0231 ready
//   6064:00 actual position (i32, Inc), 606C:00 actual velocity (i32, rpm,
//           filtered), 607A:00 target position (i32), 60FF:00 target
//           velocity (i32, rpm; in profile velocity mode, 6060 = 3)
//   607F:00 maximum profile velocity (u32, rpm, the speed limit SP, 3000)
//   60F9:01 velocity-loop gain POR (u16, 20), 60FB:01 position-loop gain PP
//           (u16, 8)
//   1010:01 store parameters (u32): "save" (0x65766173) stores the gains
//   2100:01 trace source 1 (u8), 02 trace source 2 (u8, 255 = none), 03
//           samples per request (u16, 1), 04 sample time in ms (u8, 1)
//   2110:01 trigger-mode code (u8, 0 = no trigger), 02 the signal it watches
//           (u8, a trace source), 03 threshold (i32)
//
// Trace: a remote request on 280 + node-ID is answered on the same
// identifier with seven bytes: source 1 and source 2 as signed 24-bit
// little-endian values (bytes 0-2, 3-5), then the time code (byte 6). The
// signals are the serial drive's (0 filtered speed, 1 speed set point, 2
// current, 7 unfiltered speed, 200 actual position, 201 position set point;
// others 0) at its rate: with one sample per request at most one answer per
// sample time, the code the ms since the previous answer (the sample time
// after a pause of more than 31 ms); with more, that many answers one
// sample time apart, each with the sample time as its code.
//
// Trigger: each traced sample checks the watched signal; when it rises
// above the threshold (from at or below it) the drive sends one frame on
// 380 + node-ID with one byte, the trigger-mode code.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "simcan/Bus.h"
#include "simcan/SdoServer.h"
#include "simmotor/SimMotor.h"

namespace simcan {

constexpr uint32_t kTraceBase = 0x280;
constexpr uint32_t kTriggerEventBase = 0x380;

class SIMCAN_API CanDrive {
 public:
  CanDrive();
  ~CanDrive();
  CanDrive(const CanDrive&) = delete;
  CanDrive& operator=(const CanDrive&) = delete;

  void DefineObjects(SdoServer& sdo);
  // The value of an object the drive computes; nullopt for the others.
  std::optional<int64_t> Read(uint16_t index, uint8_t sub);
  // After a download to one of its objects landed.
  void Written(SdoServer& sdo, uint16_t index, uint8_t sub);
  // A remote request on `id` for the node `nodeId`; answers go out on `port`.
  void Remote(uint32_t id, int nodeId, const std::shared_ptr<Port>& port);
  // Ends the answers still due (the node leaves the bus).
  void Stop();

  sim::MotorState Motor();
  sim::MotorGains Gains() const;
  std::optional<sim::MotorGains> SavedGains() const;
  int TraceAnswers() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Due {
    Clock::time_point at;
    int code;
  };
  void AdvanceLocked();
  int32_t SignalLocked(int selector);
  void Send();
  void SendSampleLocked(int code);

  mutable std::mutex m_;
  std::condition_variable cv_;
  sim::SimMotor model_;
  sim::MotorState motor_;
  sim::MotorGains gains_;
  std::optional<sim::MotorGains> saved_;
  Clock::time_point motorTime_ = Clock::now();
  int mode_ = 0;
  uint16_t controlword_ = 0;
  int32_t targetPosition_ = 0;
  // Trace.
  int source1_ = 0, source2_ = 255, perRequest_ = 1, sampleMs_ = 1;
  uint32_t traceId_ = 0, eventId_ = 0;
  std::shared_ptr<Port> port_;
  std::deque<Due> due_;
  Clock::time_point lastAnswer_{};
  int answers_ = 0;
  // Trigger condition.
  int triggerCode_ = 0, triggerSignal_ = 0;
  int32_t threshold_ = 0;
  std::optional<bool> above_;
  bool stop_ = false;
  std::thread sender_;
};

}  // namespace simcan

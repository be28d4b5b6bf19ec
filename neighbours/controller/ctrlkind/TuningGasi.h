#pragma once
// The tuning assistant's command interface for a connected node, over the
// plug-in's command exchange with the main window.
//
// Serial drives (each command with the node prefix, answer awaited):
//   0 "EN", 1 "DI", 2 "SAVE", 3 "LA<v>" then "M", 4 "GPOS" then "LA<pos>"
//   and "M" (hold the actual position), 5 "V<v>", 6 "POR<v>", 7 "PP<v>",
//   8 "HO"; 9 and 10 are not needed (no configuration bracket).
//   Actual values: "GN", "GSP", "GPOS", "GPOR", "GPP" (a speed controller
//   has no PP: 0). Drive state: "GST" (bit 1 = enabled), limits "GLL" and
//   "GLR" (+-100000 when the drive has none), one Inc per spin step.
// CANopen drives (object reads and writes, " GOBJ"/" SOBJ <index> <sub>"):
//   0 controlword 6040 := 15, 1 6040 := 6, 2 store 1010/01 := "save",
//   3 target 607A := v, mode 6060 := 1 and 6040 := 15 then 31 (the rising
//   edge of bit 4 starts the move), 4 6060 := 1, 5 6060 := 3 and target
//   velocity 60FF := v, 6 velocity-loop gain 60F9/01, 7 position-loop gain
//   60FB/01, 8 6060 := 6 and 6040 := 15 then 31 (starts homing).
//   Actual values 606C, 607F, 6064, 60F9/01, 60FB/01; drive state from the
//   statusword 6041 (operation enabled) and the software limits 607D/01, 02.
// A value the drive does not answer makes the read fail, so a drive whose
// state cannot be read gets no assistant.
#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "tuning/TuningHost.h"

namespace ctrlkind {

inline int32_t ClampToInt32(long long v) {
  return static_cast<int32_t>(std::clamp<long long>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Sends a command and returns the drive's answer; nullopt = none.
using Exchanger = std::function<std::optional<std::string>(const std::string& command)>;

class SerialGasi : public TCmdInterfaceGasi {
 public:
  explicit SerialGasi(Exchanger exchange) : exchange_(std::move(exchange)) {}
  void Execute(int32_t code, int32_t value) override;
  bool ReadActualValues(DriveActualValues& values) override;
  bool ReadDriveState(DriveState& state) override;

 private:
  std::optional<long long> Read(const std::string& command);
  Exchanger exchange_;
};

class CANopenGasi : public TCmdInterfaceGasi {
 public:
  explicit CANopenGasi(Exchanger exchange) : exchange_(std::move(exchange)) {}
  void Execute(int32_t code, int32_t value) override;
  bool ReadActualValues(DriveActualValues& values) override;
  bool ReadDriveState(DriveState& state) override;

 private:
  std::optional<long long> Read(const char* object);
  void Write(const char* object, long long value);
  void NewSetPoint();
  Exchanger exchange_;
};

}  // namespace ctrlkind

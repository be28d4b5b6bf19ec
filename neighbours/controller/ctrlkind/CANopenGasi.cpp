// The tuning assistant's command interface of CANopen drives (TuningGasi.h).
#include <algorithm>
#include <limits>

#include "CANopenKind.h"
#include "TuningGasi.h"

namespace ctrlkind {
std::optional<long long> CANopenGasi::Read(const char* object) {
  std::optional<std::string> a = exchange_(std::string(" GOBJ ") + object);
  std::optional<long long> v = a ? CANopenKindForm::ObjectValue(*a) : std::nullopt;
  // Reads answer the bytes unsigned; positions and speeds are signed.
  return v ? std::optional<long long>(CANopenKindForm::AsObjectValue(object, *v)) : std::nullopt;
}

void CANopenGasi::Write(const char* object, long long value) {
  // The value goes out in decimal: the save code 0x65766173 is sent as 1702257011.
  exchange_(std::string(" SOBJ ") + object + " " + std::to_string(value));
}

void CANopenGasi::NewSetPoint() {
  // The drive takes a new set-point (or starts homing) on the rising edge of
  // controlword bit 4.
  Write("6040 00", 15);
  Write("6040 00", 31);
}

void CANopenGasi::Execute(int32_t code, int32_t value) {
  switch (code) {
    case kGasiEnable: Write("6040 00", 15); break;
    case kGasiDisable: Write("6040 00", 6); break;
    case kGasiSave: Write("1010 01", 0x65766173); break;  // "save"
    case kGasiMoveAbsolute:
      Write("607A 00", value);
      Write("6060 00", 1);
      NewSetPoint();
      break;
    case kGasiPositionControl: Write("6060 00", 1); break;
    case kGasiVelocity:
      Write("6060 00", 3);
      Write("60FF 00", value);
      break;
    case kGasiSetPOR: Write("60F9 01", value); break;
    case kGasiSetPP: Write("60FB 01", value); break;
    case kGasiHome:
      Write("6060 00", 6);
      NewSetPoint();
      break;
    default: break;
  }
}

bool CANopenGasi::ReadActualValues(DriveActualValues& values) {
  std::optional<long long> n = Read("606C 00"), sp = Read("607F 00"), pos = Read("6064 00"), por = Read("60F9 01");
  // These four are required, and values stays untouched if one is missing; 60FB 01 is optional and
  // reads as 0.
  if (!n || !sp || !pos || !por) return false;
  values.Speed = ClampToInt32(*n);
  values.MaxSpeed = ClampToInt32(*sp);
  values.Position = ClampToInt32(*pos);
  values.GainPOR = ClampToInt32(*por);
  values.GainPP = ClampToInt32(Read("60FB 01").value_or(0));
  return true;
}

bool CANopenGasi::ReadDriveState(DriveState& state) {
  std::optional<long long> sw = Read("6041 00");
  if (!sw) return false;
  state = DriveState{};
  // The mask skips bit 4 and everything above bit 6, so 0x0237 gives 0x27, enabled.
  state.Enabled = (*sw & 0x6F) == 0x27 ? 1 : 0;
  state.UnitsPerStep = 1;
  // A limit that can't be read falls back to 100000 either way without failing the call.
  state.LowestPosition = ClampToInt32(Read("607D 01").value_or(-100000));
  state.HighestPosition = ClampToInt32(Read("607D 02").value_or(100000));
  return true;
}

}  // namespace ctrlkind

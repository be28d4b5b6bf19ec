/*
 * Translates the tuning assistant's numbered commands and its state queries into serial text
 * commands sent through exchange_. Reads go through SerialValue, which turns a missing answer or
 * an error text into nullopt. Execute ignores the answers to what it sends, so only the two read
 * methods report failure.
 */
#include "TuningGasi.h"

#include <algorithm>
#include <limits>

#include "CtrlKindForm.h"

namespace ctrlkind {
namespace {

// The last number of an answer, but not of an error text.
std::optional<long long> SerialValue(const std::optional<std::string>& answer) {
  if (!answer) return std::nullopt;
  if (answer->find("Unknown") != std::string::npos || answer->find("Invalid") != std::string::npos) return std::nullopt;
  return CtrlKindForm::LastNumber(*answer);
}

}  // namespace

std::optional<long long> SerialGasi::Read(const std::string& command) { return SerialValue(exchange_(command)); }

void SerialGasi::Execute(int32_t code, int32_t value) {
  const std::string v = std::to_string(value);
  switch (code) {
    case kGasiEnable: exchange_("EN"); break;
    case kGasiDisable: exchange_("DI"); break;
    case kGasiSave: exchange_("SAVE"); break;
    // LA only carries the target and M follows it: value 5000 sends "LA5000", then "M".
    case kGasiMoveAbsolute:
      exchange_("LA" + v);
      exchange_("M");
      break;
    case kGasiPositionControl:
      // Without a readable position nothing is sent, so the drive gets no made-up target.
      if (std::optional<long long> p = Read("GPOS")) {
        exchange_("LA" + std::to_string(*p));
        exchange_("M");
      }
      break;
    case kGasiVelocity: exchange_("V" + v); break;
    case kGasiSetPOR: exchange_("POR" + v); break;
    case kGasiSetPP: exchange_("PP" + v); break;
    case kGasiHome: exchange_("HO"); break;
    default: break;  // no configuration bracket on a serial drive
  }
}

// The first four values are required, and values stays unchanged if one is missing. GPP is
// optional and becomes 0.
bool SerialGasi::ReadActualValues(DriveActualValues& values) {
  std::optional<long long> n = Read("GN"), sp = Read("GSP"), pos = Read("GPOS"), por = Read("GPOR");
  if (!n || !sp || !pos || !por) return false;
  std::optional<long long> pp = Read("GPP");
  values.Speed = ClampToInt32(*n);
  values.MaxSpeed = ClampToInt32(*sp);
  values.Position = ClampToInt32(*pos);
  values.GainPOR = ClampToInt32(*por);
  values.GainPP = ClampToInt32(pp.value_or(0));
  return true;
}

bool SerialGasi::ReadDriveState(DriveState& state) {
  std::optional<long long> st = Read("GST");
  if (!st) return false;
  // Reset only after GST was answered, so a failed call leaves the caller's state as it was.
  state = DriveState{};
  // Only the lowest bit counts: an answer of 5 gives enabled, 4 gives disabled.
  state.Enabled = (*st & 1) ? 1 : 0;
  state.UnitsPerStep = 1;
  state.LowestPosition = ClampToInt32(Read("GLL").value_or(-100000));
  state.HighestPosition = ClampToInt32(Read("GLR").value_or(100000));
  return true;
}

}  // namespace ctrlkind

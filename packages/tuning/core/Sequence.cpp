/*
 * Turns track-bar positions into gains, reads and limits entry values, and times the step
 * sequence. The number helpers keep no state. StepSequence needs Start() before Tick(); on Toggle
 * the caller commands the new Target1(), and a single run ends with Stop.
 */
#include "Sequence.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "StepEvaluation.h"

namespace gainpilot {

int32_t GainForPosition(int32_t reference, int32_t position) {
  const int64_t p = static_cast<int64_t>(reference) * position;
  // Ceiling of p / 75 for either sign (integer division truncates toward 0).
  int64_t q = p / 75;
  // Only a positive remainder rounds up: 10 x 80 = 800 gives 10 rest 50, so 11, while -800
  // truncates to -10, already its ceiling.
  if (p % 75 != 0 && p > 0) ++q;
  return SaturateToInt32(q);
}

int64_t EntryValue(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::size_t e = text.size();
  while (e > i && text[e - 1] == ' ') --e;
  if (i == e) return 0;
  bool neg = false;
  if (text[i] == '-' || text[i] == '+') {
    neg = text[i] == '-';
    ++i;
  }
  if (i == e) return 0;
  int64_t v = 0;
  for (; i < e; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
    // Checked before the multiplication, so v stays near 10^12 at most and cannot overflow.
    if (v > 100000000000LL) return 0;  // no field holds such a number
    v = v * 10 + (text[i] - '0');
  }
  return neg ? -v : v;
}

int32_t ClampSpeed(int64_t v, int32_t sp) {
  // Negated in 64 bits because the lowest int32_t has no positive counterpart.
  const int64_t limit = sp < 0 ? -static_cast<int64_t>(sp) : sp;
  return SaturateToInt32(std::clamp<int64_t>(v, -limit, limit));
}

int32_t ClampRelativePosition(int64_t v) { return SaturateToInt32(std::clamp<int64_t>(v, -100000, 100000)); }

bool WithinLimits(int64_t v, int32_t p, int32_t lowest, int32_t highest) {
  const int64_t target = static_cast<int64_t>(p) + v;
  return target >= lowest && target <= highest;
}

// 65436 comes back as -100.
int32_t StoredSpeed(int32_t stored) { return static_cast<int16_t>(static_cast<uint16_t>(stored & 0xFFFF)); }

int32_t UnitsPerStep(int32_t reported) { return reported < 1 ? 1 : reported; }

int32_t Saturate16(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -32768, 32767)); }

void StepSequence::Start(int32_t target1, int32_t target2, int32_t hold, bool single) {
  target1_ = target1;
  target2_ = target2;
  hold_ = hold;
  single_ = single;
  // Inside the corridor the first toggle falls on the fifth tick for any hold: with hold 4 the
  // checks see 1, 2, 3, 4, 5, and only 5 > 4.
  ticks_ = hold - 3;
  completed_ = 0;
  running_ = true;
}

StepSequence::Action StepSequence::Tick(int64_t actual) {
  if (!running_) return Action::None;
  // The live corridor is fixed at 20: the evaluation corridors do not enter here.
  const int64_t d = actual - target1_;
  const bool inCorridor = (d < 0 ? -d : d) < 20;
  Action a = Action::None;
  // Later toggles come hold + 1 ticks apart inside the corridor, or 2 x hold + 1 outside it: 5 or
  // 9 for hold 4.
  if ((inCorridor && ticks_ > hold_) || (!inCorridor && static_cast<int64_t>(ticks_) > 2LL * hold_)) {
    // A single run still holds the stepped value for a full period, then stops without swapping,
    // so Target1() stays the value last commanded.
    if (single_ && completed_ >= 1) {
      running_ = false;
      return Action::Stop;
    }
    ++completed_;
    std::swap(target1_, target2_);
    ticks_ = 0;
    a = Action::Toggle;
  }
  ++ticks_;
  return a;
}

}  // namespace gainpilot

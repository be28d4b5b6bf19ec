#pragma once
// The step-sequence state machine on the 250 ms timer, the gain formula of
// the track bars with its warning rule and the limits of the entry fields:
// no Qt, so their counts and bounds are tested directly.
#include <cstdint>
#include <string>

namespace gainpilot {

// gain := ceil(reference x position / 75), exact in integers.
int32_t GainForPosition(int32_t reference, int32_t position);

// The high-gain warning: due when a position passes the highest one so far
// by more than 20 (which then becomes the highest).
class GainWarning {
 public:
  void Reset() { highest_ = 75; }
  bool Check(int32_t position) {
    if (static_cast<int64_t>(position) - highest_ > 20) {
      highest_ = position;
      return true;
    }
    return false;
  }
  int32_t Highest() const { return highest_; }

 private:
  int32_t highest_ = 75;
};

// The numeric value of an entry field: a text that is not a number counts as 0.
int64_t EntryValue(const std::string& text);
// Speeds stay within +- SP.
int32_t ClampSpeed(int64_t v, int32_t sp);
// Relative positions stay within +- 100000; a smaller entry stays as it is.
int32_t ClampRelativePosition(int64_t v);
// Whether the axis at p, moved by the relative position v, stays within the
// drive's allowed range (computed without overflow). An entry outside it is
// not changed into one inside: that could command a move far larger than
// the step entered; the assistant says so and starts nothing.
bool WithinLimits(int64_t v, int32_t p, int32_t lowest, int32_t highest);
// A stored speed comes back as its low 16 bits, signed.
int32_t StoredSpeed(int32_t stored);
// Units per step below 1 count as 1 (the spin buttons divide by them).
int32_t UnitsPerStep(int32_t reported);
// A 32-bit difference narrowed to the 16-bit range by saturation.
int32_t Saturate16(int64_t v);

class StepSequence {
 public:
  enum class Action { None, Toggle, Stop };

  // hold: the mode's hold time in ticks; the first step comes after
  // hold - 3 ... ticks (see Tick).
  void Start(int32_t target1, int32_t target2, int32_t hold, bool single);
  // One timer tick with the actual value. Toggle: the targets have been
  // swapped and Target1() is the one to command now.
  Action Tick(int64_t actual);

  int32_t Target1() const { return target1_; }
  int32_t Target2() const { return target2_; }
  int32_t Completed() const { return completed_; }
  int32_t TickCount() const { return ticks_; }
  bool Running() const { return running_; }
  void Stop() { running_ = false; }

 private:
  int32_t target1_ = 0;
  int32_t target2_ = 0;
  int32_t hold_ = 4;
  int32_t ticks_ = 0;
  int32_t completed_ = 0;
  bool single_ = true;
  bool running_ = false;
};

}  // namespace gainpilot

/*
 * Collects the samples of a step sequence as two series on one time axis, built by adding up the
 * sample steps in ms, and has EvaluateStep() measure the last step. A run goes Prepare(),
 * SetSetPoints(), AddSample() for each sample, then Finish(), which reads the set points stored on
 * the way. Evaluated steps live in a separate list that hands out copies by index.
 */
#include "Recording.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace gainpilot {

LiveRecording::LiveRecording(zchart::TSampleTimeCalc::Clock clock)
    : sampleTime_(21, zchart::TSampleTimeCalc::Variant::Tuning, nullptr, std::move(clock)) {}

void LiveRecording::Prepare() {
  actual_.clear();
  setPoint_.clear();
  left_ = {0, 0};
  bottom_ = {0, 1000};
  elapsed_ = 0;
  maxX_ = 0;
}

void LiveRecording::SetSetPoints(int32_t setPoint1, int32_t setPoint2, int32_t hold) {
  setPoint1_ = setPoint1;
  setPoint2_ = setPoint2;
  const double lo = std::min(setPoint1, setPoint2);
  const double hi = std::max(setPoint1, setPoint2);
  // Set points 100 and 600 give a margin of 100 and an axis of 0 to 700. Subtracting as doubles
  // avoids int32 overflow.
  const double margin = 0.2 * std::fabs(static_cast<double>(setPoint2) - static_cast<double>(setPoint1));
  left_ = {lo - margin, hi + margin};
  // Scales the current maximum, so Prepare() must come first: from 1000, hold 4 gives 4000, and a
  // second call would give 16000.
  bottom_.max = static_cast<double>(hold) * bottom_.max;
}

bool LiveRecording::AddSample(int32_t actual, int32_t setPoint, int32_t code) {
  // The flag is set at construction and by Finish(), not by Prepare(); the dropped sample reaches
  // neither the clock nor the series.
  if (dropNext_) {
    dropNext_ = false;
    return false;
  }
  sampleTime_.UpdateSampleTime(code);
  const int32_t step = static_cast<int32_t>(std::trunc(sampleTime_.SampleTimeOf(code)));
  elapsed_ = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(elapsed_) + step, INT32_MIN, INT32_MAX));
  actual_.push(elapsed_, actual);
  setPoint_.push(elapsed_, setPoint);
  maxX_ = std::max(maxX_, static_cast<double>(elapsed_));
  // Keep the newest sample in view: scroll once it nears the right edge, but
  // never past the data.
  if (maxX_ > bottom_.max - 100 && bottom_.max < maxX_) {
    // Both ends move alike, so the width stays: with 0 to 4000 and a 10 ms step, the sample at
    // 4010 gives 10 to 4010.
    bottom_.min += step;
    bottom_.max += step;
  }
  return true;
}

std::optional<StepResponse> LiveRecording::Finish(int32_t porPosition, int32_t ppPosition, int32_t corridor,
                                                  const char* unit, bool position) {
  dropNext_ = true;
  StepResponse base;
  base.porPosition = porPosition;
  base.ppPosition = ppPosition;
  base.corridor = corridor;
  base.unit = unit ? unit : "";
  StepInput in;
  in.v0 = setPoint1_;
  in.v1 = setPoint2_;
  in.corridor = corridor;
  in.position = position;
  return EvaluateStep(actual_, setPoint_, in, base);
}

bool StepResponseList::Read(int index, StepResponse& out) const {
  if (index < 0 || index >= Count()) return false;
  out = *items_[static_cast<std::size_t>(index)];
  return true;
}

bool StepResponseList::Delete(int index) {
  if (index < 0 || index >= Count()) return false;
  items_.erase(items_.begin() + index);
  return true;
}

}  // namespace gainpilot

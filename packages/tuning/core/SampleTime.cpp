/*
 * Turns sample codes into steps in ms and averages them over blocks of meanCount_ samples, reading
 * the clock at each update to time code 255.
 */
#include "SampleTime.h"

#include <chrono>

namespace gainpilot {

SampleTimeCalc::SampleTimeCalc(int meanCount, Clock clock) : meanCount_(meanCount < 1 ? 1 : meanCount), clock_(std::move(clock)) {
  if (!clock_)
    clock_ = [] {
      return static_cast<int64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
    };
}

float SampleTimeCalc::SampleTimeOf(int32_t code) const {
  if (code == 255) return pcStep_ >= 255.0f ? 0.0f : pcStep_;
  return static_cast<float>(code);
}

float SampleTimeCalc::UpdateSampleTime(int32_t code) {
  const int64_t now = clock_();
  // A last_ of 0 means no earlier update, which is why a clock value of 0 or less is stored as 1.
  if (last_ > 0) pcStep_ = static_cast<float>((now - last_) / 1000000);
  last_ = now > 0 ? now : 1;
  if (code == 0) return mean_;
  const float step = SampleTimeOf(code);
  ++count_;
  sum_ += step;
  // Until the first block is full, its first step serves as the mean.
  if (mean_ == -1.0f) mean_ = step;
  if (count_ >= meanCount_) {
    mean_ = sum_ / static_cast<float>(count_);
    count_ = 0;
    sum_ = 0;
  }
  return mean_;
}

}  // namespace gainpilot

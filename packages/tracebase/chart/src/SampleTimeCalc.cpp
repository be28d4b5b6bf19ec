/*
 * Times each update and averages the sample steps in blocks. UpdateSampleTime reads the clock,
 * stores the interval, then adds the step from SampleTimeOf to the sum. The order of copying
 * pcStep_ and storing the interval makes the difference between the variants.
 */
#include "zchart/SampleTimeCalc.h"

#include <chrono>
#include <cmath>

namespace zchart {

int64_t TSampleTimeCalc::SteadyNowNs() {
  // Offset by one so a reading is never 0 (0 means "no reading yet").
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
             .count() +
         1;
}

TSampleTimeCalc::TSampleTimeCalc(int meanCount, Variant variant, float* sharedInterval, Clock clock)
    : meanCount_(meanCount > 0 ? meanCount : 1),
      variant_(variant),
      interval_(sharedInterval ? sharedInterval : &ownInterval_),
      clock_(clock ? std::move(clock) : Clock(&TSampleTimeCalc::SteadyNowNs)) {}

float TSampleTimeCalc::SampleTimeOf(int32_t code) const {
  if (code == 255) {
    if (variant_ == Variant::Tuning) return pcStep_;
    return std::round(pcStep_);
  }
  return static_cast<float>(code) * factor_;
}

float TSampleTimeCalc::UpdateSampleTime(int32_t code) {
  if (variant_ == Variant::Trace) pcStep_ = *interval_;  // the interval before this one
  currentCounter_ = clock_();
  if (lastCounter_ > 0) {
    // Whole milliseconds in 64-bit integers: no overflow for any pause.
    const int64_t ms = (currentCounter_ - lastCounter_) / 1000000;
    *interval_ = static_cast<float>(ms);
  }
  lastCounter_ = currentCounter_;
  if (variant_ == Variant::Tuning) pcStep_ = *interval_ >= 255.0f ? 0.0f : *interval_;
  // The clock was already read, so a code of 0 still renews the interval but adds no step.
  if (code == 0) return mean_;
  ++count_;
  sum_ += SampleTimeOf(code);
  // The first step serves as the mean until a block is full: with a count of 4, steps 10, 10, 20,
  // 20 return 10, 10, 10, 15.
  if (mean_ == -1.0f) mean_ = SampleTimeOf(code);
  if (count_ >= meanCount_) {
    mean_ = sum_ / static_cast<float>(count_);
    count_ = 0;
    sum_ = 0.0f;
  }
  return mean_;
}

}  // namespace zchart

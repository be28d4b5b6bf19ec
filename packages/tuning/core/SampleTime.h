#pragma once
// The assistant's own sample-time measurement: a code is the step between two
// samples in ms; code 255 stands for the PC's clock, measured at this very
// update (an interval of 255 ms or more counts as no step). Kept in the
// package, hidden, so it never binds to the trace window's variant.
#include <cstdint>
#include <functional>

namespace gainpilot {

class SampleTimeCalc {
 public:
  using Clock = std::function<int64_t()>;  // monotonic, ns
  explicit SampleTimeCalc(int meanCount = 21, Clock clock = {});
  float UpdateSampleTime(int32_t code);
  float SampleTimeOf(int32_t code) const;
  float Mean() const { return mean_; }

 private:
  int meanCount_;
  Clock clock_;
  int32_t count_ = 0;
  float sum_ = 0;
  float mean_ = -1;
  float pcStep_ = 0;
  int64_t last_ = 0;
};

}  // namespace gainpilot

#pragma once
// Cutting one step out of a recording and measuring it. Pure functions over
// plain series, so they can be tested with tables and timed without a chart.
//
// The measures are those a commissioning engineer reads off the corridors,
// not textbook ones: rise time runs from the last sample in the start
// corridor to the first sample in the target corridor (V1 +- K), settling
// time from the same start to the last entry into the target corridor, and
// overshoot is in the recording's own unit (rpm or Inc), 0 when the peak
// stays short of V1.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gainpilot {

struct Series {
  std::vector<double> x;
  std::vector<double> y;
  std::size_t size() const { return x.size(); }
  void clear() {
    x.clear();
    y.clear();
  }
  void push(double px, double py) {
    x.push_back(px);
    y.push_back(py);
  }
};

// One evaluated recording.
struct StepResponse {
  Series actual;     // X in ms from the step, Y relative for positions
  Series setPoint;
  int32_t porPosition = 75;  // track-bar positions during the recording (%)
  int32_t ppPosition = 75;
  int32_t startValue = 0;    // set point before and after the step
  int32_t endValue = 0;
  int32_t corridor = 0;      // half width of the target corridor
  int32_t riseTime = 0;      // ms, 0 = none
  int32_t settlingTime = 0;  // ms, 0 = none
  int32_t overshoot = 0;
  std::string unit;          // " rpm" or " Inc"
};

struct StepInput {
  int32_t v0 = 0;  // set point 1 (before the step)
  int32_t v1 = 0;  // set point 2 (after it)
  int32_t corridor = 0;
  bool position = false;  // positions are shown relative to the step's start
};

// Fills record.actual/setPoint, start and end value and the three measures;
// nullopt when the step's end or start cannot be found (the recording is
// dropped). The other fields of `base` are copied as they are.
std::optional<StepResponse> EvaluateStep(const Series& actual, const Series& setPoint, const StepInput& in,
                                         const StepResponse& base = {});

// Exact integer helpers.
int32_t SaturateToInt32(int64_t v);
// trunc(a - b) for the comparisons of the evaluation.
int64_t TruncDiff(double a, double b);

}  // namespace gainpilot

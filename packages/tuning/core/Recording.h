#pragma once
// The live recording of a step sequence and the list of evaluated steps,
// without the chart: the assistant pushes the series and axis ranges kept
// here to its chart on its own redraw.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "zchart/SampleTimeCalc.h"
#include "StepEvaluation.h"

namespace gainpilot {

struct AxisRange {
  double min = 0;
  double max = 0;
};

class LiveRecording {
 public:
  explicit LiveRecording(zchart::TSampleTimeCalc::Clock clock = {});

  // Clears the live series; left 0 .. 0, bottom 0 .. 1000; elapsed := 0.
  void Prepare();
  // Left axis +- 20 % of the difference around both set points; the bottom
  // axis shows hold x its maximum.
  void SetSetPoints(int32_t setPoint1, int32_t setPoint2, int32_t hold);
  // One sample; false when it was dropped (the first after a recording).
  bool AddSample(int32_t actual, int32_t setPoint, int32_t code);
  // Cuts the last step out and evaluates it; the next sample is dropped.
  std::optional<StepResponse> Finish(int32_t porPosition, int32_t ppPosition, int32_t corridor, const char* unit,
                                     bool position);

  const Series& Actual() const { return actual_; }
  const Series& SetPointSeries() const { return setPoint_; }
  AxisRange Left() const { return left_; }
  AxisRange Bottom() const { return bottom_; }
  void SetLeft(AxisRange r) { left_ = r; }
  void SetBottom(AxisRange r) { bottom_ = r; }
  int32_t Elapsed() const { return elapsed_; }
  float MeanStep() const { return sampleTime_.Mean(); }

 private:
  zchart::TSampleTimeCalc sampleTime_;
  Series actual_;
  Series setPoint_;
  int32_t setPoint1_ = 0;
  int32_t setPoint2_ = 0;
  int32_t elapsed_ = 0;
  bool dropNext_ = true;
  double maxX_ = 0;
  AxisRange left_;
  AxisRange bottom_{0, 1000};
};

// Owns the evaluated steps; reading an index outside the list fails.
class StepResponseList {
 public:
  void Add(const StepResponse& r) { items_.push_back(std::make_unique<StepResponse>(r)); }
  bool Read(int index, StepResponse& out) const;
  bool Delete(int index);
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }

 private:
  std::vector<std::unique_ptr<StepResponse>> items_;
};

}  // namespace gainpilot

#pragma once
// Turns the sample-time code of a trace sample into milliseconds and keeps a
// running mean of the steps. Code 255 stands for the PC's own clock: the step
// is the interval measured between two updates.
//
// Two variants share the class:
// - Trace: the interval measured at an update is used for the next code-255
//   sample (one behind), rounded to whole ms; the interval lives in a value
//   that all instances of one package share (the caller supplies it).
// - Tuning: the interval is kept in the instance and used at the same update,
//   without rounding; an interval of 255 ms or more counts as a step of 0.
#include <cstdint>
#include <functional>

#define ZCHART_API __attribute__((visibility("default")))

namespace zchart {

class ZCHART_API TSampleTimeCalc {
 public:
  enum class Variant { Trace, Tuning };
  // Monotonic clock in nanoseconds; tests supply their own.
  using Clock = std::function<int64_t()>;

  // sharedInterval: the package-wide last PC interval (Trace variant);
  // nullptr gives the instance a private one.
  explicit TSampleTimeCalc(int meanCount, Variant variant = Variant::Trace, float* sharedInterval = nullptr,
                           Clock clock = {});

  // Measures, accumulates and returns the current mean (ms; -1 = none yet).
  float UpdateSampleTime(int32_t code);
  // Step of one code in ms.
  float SampleTimeOf(int32_t code) const;

  float Factor() const { return factor_; }
  void SetFactor(float msPerUnit) { factor_ = msPerUnit; }
  float Mean() const { return mean_; }
  int MeanCount() const { return meanCount_; }
  // Forgets the last counter reading, so the next interval is not measured
  // across a pause (called when a new recording starts).
  void ForgetCounter() { lastCounter_ = 0; }

  static int64_t SteadyNowNs();

 private:
  int meanCount_;
  Variant variant_;
  float factor_ = 1.0f;
  int32_t count_ = 0;
  float sum_ = 0.0f;
  float mean_ = -1.0f;
  float pcStep_ = 0.0f;
  float ownInterval_ = 0.0f;
  float* interval_;
  Clock clock_;
  int64_t lastCounter_ = 0;
  int64_t currentCounter_ = 0;
};

}  // namespace zchart

#pragma once
// The recorded samples of the trace window, kept compactly: one column of
// times that both curves share (a double per sample) and one column of
// values per curve (the host's 32-bit integers), in blocks that are never
// moved or over-allocated, so a recording of tens of millions of samples
// costs 16 bytes a sample with two curves, 12 with one. Each curve also
// keeps the lowest and highest value of every 64 samples, so the chart and
// the automatic scaling find the extremes of any span without reading it
// all. The chart draws the curves from here; there is no second copy.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zchart/SeriesSource.h"

namespace scopelane {

// Values in blocks of 65,536, allocated as they are first written.
template <typename T>
class TBlockColumn {
 public:
  static constexpr std::size_t kShift = 16;
  static constexpr std::size_t kBlock = std::size_t{1} << kShift;
  static constexpr std::size_t kMask = kBlock - 1;

  std::size_t Size() const { return size_; }
  T operator[](std::size_t i) const { return blocks_[i >> kShift][i & kMask]; }
  void Set(std::size_t i, T v) { blocks_[i >> kShift][i & kMask] = v; }
  void PushBack(T v) {
    if ((size_ >> kShift) == blocks_.size()) blocks_.emplace_back(new T[kBlock]);  // not zeroed: untouched pages cost nothing
    blocks_[size_ >> kShift][size_ & kMask] = v;
    ++size_;
  }
  void Clear() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    size_ = 0;
  }
  std::size_t BytesHeld() const { return blocks_.size() * kBlock * sizeof(T); }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t size_ = 0;
};

class TSampleStore;

// One curve of the store, as the chart and the export read it. Its points
// are the samples from the one at which the curve began to the newest.
class TTraceCurve final : public zchart::SeriesSource {
 public:
  static constexpr std::size_t kBucket = 64;

  std::size_t Count() const override { return y_.Size(); }
  double X(std::size_t i) const override { return (*x_)[first_ + i]; }
  double Y(std::size_t i) const override { return y_[i]; }
  void YRange(std::size_t first, std::size_t last, double& min, double& max) const override;

  bool Empty() const { return y_.Size() == 0; }
  int32_t Value(std::size_t i) const { return y_[i]; }
  double LastX() const { return X(Count() - 1); }
  int32_t LastValue() const { return y_[Count() - 1]; }
  // Lowest and highest value of all points; false when there are none.
  bool Extremes(double& min, double& max) const;

 private:
  friend class TSampleStore;
  explicit TTraceCurve(const TBlockColumn<double>* x) : x_(x) {}
  void Clear();
  void Append(int32_t v);
  void Overwrite(std::size_t i, int32_t v);
  void RebuildBucket(std::size_t bucket);
  std::size_t BytesHeld() const;

  const TBlockColumn<double>* x_;
  std::size_t first_ = 0;  // index in the time column of the curve's first point
  TBlockColumn<int32_t> y_;
  std::vector<int32_t> bucketMin_, bucketMax_;  // per complete bucket of kBucket points
  mutable int32_t min_ = 0, max_ = 0;  // found again after an overwrite, when asked
  mutable bool extremesStale_ = false;
};

class TSampleStore {
 public:
  TSampleStore();
  TSampleStore(const TSampleStore&) = delete;
  TSampleStore& operator=(const TSampleStore&) = delete;

  // Forgets every sample and gives the memory back.
  void Clear();
  // A fixed X axis: n samples at x = 0 .. n - 1, both curves 0.
  void Prefill(std::size_t n);
  // A new sample at x (not below the newest). Curve 2 begins at the first
  // sample that brings a value for it and from then on takes one from every
  // sample (second == false after that keeps its last value).
  void Append(double x, int32_t value1, bool second, int32_t value2);
  // Overwrites the values of sample i in place (the ring of a fixed X axis).
  void Overwrite(std::size_t i, int32_t value1, bool second, int32_t value2);

  std::size_t Size() const { return x_.Size(); }
  double X(std::size_t i) const { return x_[i]; }
  const TTraceCurve& Curve(int c) const { return c == 0 ? curve1_ : curve2_; }
  // Memory the samples hold (blocks and buckets).
  std::size_t BytesHeld() const;

 private:
  TBlockColumn<double> x_;
  TTraceCurve curve1_, curve2_;
};

}  // namespace scopelane

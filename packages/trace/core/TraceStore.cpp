/*
 * TSampleStore takes every write, pushes the time into x_ and then hands the values to the curves,
 * which reach their times through a pointer to that column. Each curve answers span queries from
 * the summaries of its complete buckets and reads single values only at the edges. An append keeps
 * the cached extremes current, while an overwrite marks them stale until Extremes is next asked.
 */
#include "TraceStore.h"

#include <algorithm>

namespace scopelane {

// ---- curve ----

void TTraceCurve::YRange(std::size_t first, std::size_t last, double& min, double& max) const {
  last = std::min(last, Count());
  if (first >= last) {
    min = max = 0;
    return;
  }
  int32_t lo = y_[first], hi = lo;
  std::size_t i = first;
  // Single values up to a bucket's start, whole buckets, then the rest.
  for (; i < last && i % kBucket != 0; ++i) {
    lo = std::min(lo, y_[i]);
    hi = std::max(hi, y_[i]);
  }
  // For 60 to 200 this reads points 60..63, buckets 1 and 2 (64..191), then points 192..199. Only
  // complete buckets are touched, as last never exceeds Count().
  for (; i + kBucket <= last; i += kBucket) {
    lo = std::min(lo, bucketMin_[i / kBucket]);
    hi = std::max(hi, bucketMax_[i / kBucket]);
  }
  for (; i < last; ++i) {
    lo = std::min(lo, y_[i]);
    hi = std::max(hi, y_[i]);
  }
  min = lo;
  max = hi;
}

bool TTraceCurve::Extremes(double& min, double& max) const {
  if (Empty()) return false;
  if (extremesStale_) {
    double lo = 0, hi = 0;
    YRange(0, Count(), lo, hi);
    min_ = static_cast<int32_t>(lo);
    max_ = static_cast<int32_t>(hi);
    extremesStale_ = false;
  }
  min = min_;
  max = max_;
  return true;
}

void TTraceCurve::Clear() {
  first_ = 0;
  y_.Clear();
  bucketMin_.clear();
  bucketMin_.shrink_to_fit();
  bucketMax_.clear();
  bucketMax_.shrink_to_fit();
  min_ = max_ = 0;
  extremesStale_ = false;
}

void TTraceCurve::Append(int32_t v) {
  if (Empty()) {
    min_ = max_ = v;
  } else if (!extremesStale_) {
    min_ = std::min(min_, v);
    max_ = std::max(max_, v);
  }
  y_.PushBack(v);
  if (y_.Size() % kBucket == 0) {
    // The slots must exist before RebuildBucket writes to them; the 64th value fills bucket 0.
    bucketMin_.push_back(0);
    bucketMax_.push_back(0);
    RebuildBucket(y_.Size() / kBucket - 1);
  }
}

void TTraceCurve::Overwrite(std::size_t i, int32_t v) {
  if (i >= Count()) return;
  y_.Set(i, v);
  // The old value may have been the extreme, so comparing with the new one is not enough.
  extremesStale_ = true;
  if (i / kBucket < bucketMin_.size()) RebuildBucket(i / kBucket);
}

void TTraceCurve::RebuildBucket(std::size_t bucket) {
  const std::size_t from = bucket * kBucket;
  int32_t lo = y_[from], hi = lo;
  for (std::size_t i = from + 1; i < from + kBucket; ++i) {
    lo = std::min(lo, y_[i]);
    hi = std::max(hi, y_[i]);
  }
  bucketMin_[bucket] = lo;
  bucketMax_[bucket] = hi;
}

std::size_t TTraceCurve::BytesHeld() const {
  return y_.BytesHeld() + (bucketMin_.capacity() + bucketMax_.capacity()) * sizeof(int32_t);
}

// ---- store ----

TSampleStore::TSampleStore() : curve1_(&x_), curve2_(&x_) {}

void TSampleStore::Clear() {
  x_.Clear();
  curve1_.Clear();
  curve2_.Clear();
}

void TSampleStore::Prefill(std::size_t n) {
  Clear();
  for (std::size_t i = 0; i < n; ++i) Append(static_cast<double>(i), 0, true, 0);
}

void TSampleStore::Append(double x, int32_t value1, bool second, int32_t value2) {
  x_.PushBack(x);
  curve1_.Append(value1);
  if (curve2_.Empty()) {
    if (!second) return;
    // x_ already holds this sample: if the third one starts curve 2, first_ is 2.
    curve2_.first_ = x_.Size() - 1;
  } else if (!second) {
    value2 = curve2_.LastValue();
  }
  curve2_.Append(value2);
}

void TSampleStore::Overwrite(std::size_t i, int32_t value1, bool second, int32_t value2) {
  if (i >= Size()) return;
  curve1_.Overwrite(i, value1);
  // Samples older than curve 2's start have no point there; with first_ 2, sample 5 is point 3.
  if (second && !curve2_.Empty() && i >= curve2_.first_) curve2_.Overwrite(i - curve2_.first_, value2);
}

std::size_t TSampleStore::BytesHeld() const { return x_.BytesHeld() + curve1_.BytesHeld() + curve2_.BytesHeld(); }

}  // namespace scopelane

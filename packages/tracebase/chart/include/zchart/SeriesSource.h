#pragma once
// Points that a chart series draws straight from its owner's model, so the
// chart holds no copy of them (TChartAdapter::SetSeriesSource). X must not
// descend. No Qt here: a model implements it without widgets.
#include <algorithm>
#include <cstddef>

namespace zchart {

class SeriesSource {
 public:
  virtual ~SeriesSource() = default;
  virtual std::size_t Count() const = 0;
  virtual double X(std::size_t i) const = 0;
  virtual double Y(std::size_t i) const = 0;

  // First index whose x is not below `key` (Count() when none).
  virtual std::size_t LowerBound(double key) const {
    std::size_t lo = 0, hi = Count();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (X(mid) < key)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
  // First index whose x is above `key`.
  virtual std::size_t UpperBound(double key) const {
    std::size_t lo = 0, hi = Count();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (X(mid) <= key)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
  // Smallest and largest y of the points first .. last - 1 (first < last);
  // a model with precomputed extremes answers faster than this scan.
  virtual void YRange(std::size_t first, std::size_t last, double& min, double& max) const {
    min = max = Y(first);
    for (std::size_t i = first + 1; i < last; ++i) {
      const double y = Y(i);
      min = std::min(min, y);
      max = std::max(max, y);
    }
  }
};

}  // namespace zchart

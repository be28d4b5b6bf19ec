#include "StepEvaluation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gainpilot {

int32_t SaturateToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int64_t TruncDiff(double a, double b) {
  double d = std::trunc(a - b);
  if (!(d == d)) return 0;  // NaN
  if (d > 9.0e18) return std::numeric_limits<int64_t>::max();
  if (d < -9.0e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

namespace {

int64_t AbsDiff(double a, double b) {
  int64_t d = TruncDiff(a, b);
  return d < 0 ? (d == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -d) : d;
}

int64_t Trunc(double v) { return TruncDiff(v, 0.0); }

}  // namespace

std::optional<StepResponse> EvaluateStep(const Series& A, const Series& S, const StepInput& in,
                                         const StepResponse& base) {
  const std::size_t n = std::min(S.size(), A.size());
  int64_t v0 = in.v0;
  int64_t v1 = in.v1;
  const int64_t k = in.corridor;

  // End of the step: the last index whose 50 samples before it all lie
  // within 10 of V1.
  std::ptrdiff_t end = -1;
  for (std::ptrdiff_t e = static_cast<std::ptrdiff_t>(n) - 1; e >= 0; --e) {
    if (e - 50 < 0) return std::nullopt;
    bool settled = true;
    for (std::ptrdiff_t j = e - 50; j < e; ++j) {
      if (AbsDiff(S.y[static_cast<std::size_t>(j)], static_cast<double>(v1)) > 10) {
        settled = false;
        break;
      }
    }
    if (settled) {
      end = e;
      break;
    }
  }
  if (end < 0) return std::nullopt;

  // Start: the last set point near V0 at least 10 samples before the end.
  std::ptrdiff_t start = -1;
  for (std::ptrdiff_t m = end - 10; m >= 1; --m) {
    if (AbsDiff(S.y[static_cast<std::size_t>(m)], static_cast<double>(v0)) < 10) {
      start = m;
      break;
    }
  }
  if (start < 0) return std::nullopt;

  // Cut the step out; positions start at 0.
  const double t0 = static_cast<double>(Trunc(S.x[static_cast<std::size_t>(start)]));
  int64_t offset = 0;
  if (in.position) {
    offset = Trunc(S.y[static_cast<std::size_t>(start)]);
    v0 -= offset;
    v1 -= offset;
  }
  StepResponse r = base;
  r.actual.clear();
  r.setPoint.clear();
  const std::size_t m = static_cast<std::size_t>(end - start);
  r.actual.x.reserve(m);
  r.actual.y.reserve(m);
  r.setPoint.x.reserve(m);
  r.setPoint.y.reserve(m);
  const double off = static_cast<double>(offset);
  for (std::size_t i = static_cast<std::size_t>(start); i < static_cast<std::size_t>(end); ++i) {
    r.actual.push(A.x[i] - t0, A.y[i] - off);
    r.setPoint.push(S.x[i] - t0, S.y[i] - off);
  }
  // The overshoot is measured before the corridor clamp below, which would
  // otherwise cut a spike across the band down to the band's edge.
  std::vector<double> unclamped = r.actual.y;

  // A sample that jumped across the whole target band is put on the band's
  // edge and moved back by two thirds of the sample interval.
  std::vector<double>& ax = r.actual.x;
  std::vector<double>& ay = r.actual.y;
  const double hiBand = static_cast<double>(v1 + k);
  const double loBand = static_cast<double>(v1 - k);
  for (std::size_t i = 1; i + 2 < m; ++i) {
    bool moved = false;
    if (TruncDiff(ay[i], static_cast<double>(v1 - k)) < 0 && TruncDiff(ay[i + 1], static_cast<double>(v1 + k)) > 0) {
      ay[i + 1] = hiBand;
      moved = true;
    } else if (TruncDiff(ay[i], static_cast<double>(v1 + k)) > 0 &&
               TruncDiff(ay[i + 1], static_cast<double>(v1 - k)) < 0) {
      ay[i + 1] = loBand;
      moved = true;
    }
    if (moved) {
      const int64_t g = (TruncDiff(ax[i + 1], ax[i]) * 2) / 3;
      ax[i + 1] -= static_cast<double>(g);
      r.setPoint.x[i + 1] = ax[i + 1];
    }
  }

  // Times.
  double tLeave = 0, tEntry = 0, tSettle = 0;
  std::size_t from = 0;
  for (std::size_t i = 1; i < m; ++i) {
    if (AbsDiff(ay[i], static_cast<double>(v0)) > k) {
      tLeave = ax[i - 1];
      from = i;
      break;
    }
  }
  for (std::size_t j = from; j + 1 < m; ++j) {
    if (AbsDiff(ay[j], static_cast<double>(v1)) <= k) {
      tEntry = ax[j];
      break;
    }
  }
  for (std::ptrdiff_t kk = static_cast<std::ptrdiff_t>(m) - 2; kk >= 1; --kk) {
    std::size_t q = static_cast<std::size_t>(kk);
    if (AbsDiff(ay[q], static_cast<double>(v1)) > k && AbsDiff(ay[q + 1], static_cast<double>(v1)) <= k) {
      tSettle = ax[q + 1];
      break;
    }
  }
  const int64_t rise = std::max<int64_t>(0, TruncDiff(tEntry, tLeave));
  // Never negative: a curve that never enters the target corridor has no
  // settling time, not one before its start.
  const int64_t settling = tSettle < tEntry ? 0 : std::max<int64_t>(0, TruncDiff(tSettle, tLeave));

  // Keep 51 points after the settling time.
  std::size_t after = 0;
  for (std::size_t j = 0; j < ax.size(); ++j) {
    if (ax[j] > tSettle && ++after == 51) {
      const std::size_t keep = j + 1;
      ax.resize(keep);
      ay.resize(keep);
      r.setPoint.x.resize(keep);
      r.setPoint.y.resize(keep);
      unclamped.resize(keep);
      break;
    }
  }

  // Overshoot.
  int64_t overshoot = 0;
  if (!unclamped.empty()) {
    if (v0 < v1) {
      int64_t peak = std::numeric_limits<int64_t>::min();
      for (double y : unclamped) peak = std::max(peak, Trunc(y));
      overshoot = peak < v1 ? 0 : peak - v1;
    } else {
      int64_t peak = std::numeric_limits<int64_t>::max();
      for (double y : unclamped) peak = std::min(peak, Trunc(y));
      overshoot = peak > v1 ? 0 : v1 - peak;
    }
  }

  r.startValue = SaturateToInt32(v0);
  r.endValue = SaturateToInt32(v1);
  r.corridor = in.corridor;
  r.riseTime = SaturateToInt32(rise);
  r.settlingTime = SaturateToInt32(settling);
  r.overshoot = SaturateToInt32(overshoot);
  return r;
}

}  // namespace gainpilot

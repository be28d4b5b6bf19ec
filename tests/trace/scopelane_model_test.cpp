// The trace window's model without a window: the compact sample store and
// its extremes, the ring of a fixed X axis, and the trigger rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "TestEnv.h"
#include "TraceModel.h"
#include "TraceStore.h"

using namespace scopelane;

namespace {

// The store's extremes of a span against a plain scan of the same values.
TEST(TraceStore, ExtremesOfAnySpanMatchAScan) {
  TSampleStore store;
  std::mt19937 rng(7);
  std::vector<int32_t> v1, v2;
  for (int i = 0; i < 5000; ++i) {
    // Curve 1 stays within -10000 .. 10000 while curve 2 takes the generator's full 32 bits, so
    // both small and extreme values reach the comparison.
    v1.push_back(static_cast<int32_t>(rng() % 20001) - 10000);
    v2.push_back(static_cast<int32_t>(rng()));
    store.Append(i * 0.5, v1.back(), true, v2.back());
  }
  // The second index is exclusive, like the scan's end iterator. The spans lie on, across and
  // inside multiples of 64, and two of them end at the newest sample.
  const std::size_t spans[][2] = {{0, 1}, {0, 64}, {1, 63}, {63, 65}, {10, 4999}, {0, 5000}, {128, 192}, {4990, 5000}};
  for (const auto& sp : spans) {
    for (int c = 0; c < 2; ++c) {
      const std::vector<int32_t>& v = c == 0 ? v1 : v2;
      double lo = 0, hi = 0;
      store.Curve(c).YRange(sp[0], sp[1], lo, hi);
      const auto [mn, mx] = std::minmax_element(v.begin() + static_cast<long>(sp[0]), v.begin() + static_cast<long>(sp[1]));
      EXPECT_EQ(lo, *mn) << c << " " << sp[0] << ".." << sp[1];
      EXPECT_EQ(hi, *mx) << c << " " << sp[0] << ".." << sp[1];
    }
  }
  // The times are index * 0.5. 10.25 lies between index 20 (10.0) and 21 (10.5), so the lower
  // bound is 21; the upper bound of 10.5 steps past the equal entry at 21 and gives 22.
  EXPECT_EQ(store.Curve(0).LowerBound(10.25), 21u);
  EXPECT_EQ(store.Curve(0).UpperBound(10.5), 22u);
}

TEST(TraceStore, OverwrittenValuesMoveTheExtremes) {
  TSampleStore store;
  store.Prefill(200);
  EXPECT_EQ(store.Curve(1).Count(), 200u) << "a fixed axis pre-fills both curves";
  store.Overwrite(70, 500, false, 9);
  store.Overwrite(150, -3, true, 40);
  double lo = 0, hi = 0;
  ASSERT_TRUE(store.Curve(0).Extremes(lo, hi));
  EXPECT_EQ(hi, 500);
  EXPECT_EQ(lo, -3);
  store.Curve(0).YRange(64, 128, lo, hi);
  EXPECT_EQ(hi, 500) << "the bucket of the overwritten value";
  ASSERT_TRUE(store.Curve(1).Extremes(lo, hi));
  EXPECT_EQ(hi, 40) << "curve 2 only where it was given";
  // Taking the 500 back must lower the maximum again. Extremes that were merely widened on each
  // overwrite would still report 500 here.
  store.Overwrite(70, 0, false, 0);
  ASSERT_TRUE(store.Curve(0).Extremes(lo, hi));
  EXPECT_EQ(hi, 0);
}

TEST(TraceStore, ASecondCurveThatBeginsLaterSharesTheTimesAndMemoryIsGivenBack) {
  TSampleStore store;
  store.Append(1, 10, false, 0);
  store.Append(2, 20, false, 0);
  store.Append(3, 30, true, 300);
  store.Append(4, 40, false, 0);  // keeps curve 2's last value
  // Curve 2 starts at the third sample, so its index 0 is curve 1's index 2 and its time is 3. The
  // fourth sample carries no value for it and repeats 300.
  ASSERT_EQ(store.Curve(1).Count(), 2u);
  EXPECT_EQ(store.Curve(1).X(0), 3);
  EXPECT_EQ(store.Curve(1).Y(1), 300);
  EXPECT_GT(store.BytesHeld(), 0u);
  store.Clear();
  EXPECT_EQ(store.BytesHeld(), 0u);
  EXPECT_TRUE(store.Curve(0).Empty());
}

// Members are built in the order of declaration: the registry comes before the settings, and both
// settings and calc before the model constructed from them.
class TraceModelRules : public ::testing::Test {
 protected:
  ztest::TestEnv env;  // the settings' registry
  TTraceSettings settings;
  zchart::TSampleTimeCalc calc{21, zchart::TSampleTimeCalc::Variant::Trace, nullptr, [] { return int64_t{1}; }};
  TTraceModel model{settings, calc};
};

TEST_F(TraceModelRules, DropsTheFirstSampleAfterAResetAndAddsThePeriod) {
  // The period is the factor times the sample's time code: 0.5 * 4 = 2.0. The first kept sample
  // therefore stands at x = 2 and the next at 4.
  calc.SetFactor(0.5f);
  model.Reset();
  EXPECT_FALSE(model.Add(1, 0, 4, false));
  const auto a = model.Add(2, 0, 4, false);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->period, 2.0);
  EXPECT_EQ(a->x, 2.0);
  EXPECT_EQ(model.Add(3, 0, 4, false)->x, 4.0);
  EXPECT_TRUE(model.Curve(1).Empty());
}

TEST_F(TraceModelRules, FixedAxisRingWrapsAfterBufferSamples) {
  settings.mode.Buffer = 3;
  settings.SetFixXAxis(true);
  model.Reset();
  ASSERT_EQ(model.Curve(0).Count(), 3u);
  model.Add(0, 0, 1, false);  // dropped
  // 11, 12 and 13 fill indices 0 .. 2, then 14 wraps round and replaces 11. The next write
  // position is 1.
  for (int v : {11, 12, 13, 14}) model.Add(v, 0, 1, false);
  EXPECT_EQ(model.Curve(0).Y(0), 14);
  EXPECT_EQ(model.Curve(0).Y(2), 13);
  EXPECT_EQ(model.RingIndex(), 1);
  // With a buffer of 1 the sole valid position is 0, so the ring index of 1 has to be pulled back.
  settings.mode.Buffer = 1;
  model.ClampRing();
  EXPECT_EQ(model.RingIndex(), 0);
}

// The trigger's steps, sample by sample, on a time axis of 0 .. 300 ms.
TEST_F(TraceModelRules, TriggerStepsPerKind) {
  using Step = TTraceModel::TriggerStep;
  struct Case {
    TriggerKind kind;
    bool fixedAxis;
    bool event;  // a controller event after the second sample
    std::vector<int32_t> values;
    std::vector<Step> steps;
  };
  // Single shot needs a crossing of the threshold of 100: 50 to 150 fires, while a constant 100
  // does not. On the fixed axis the event comes after value 1, and the stop is due at value 4,
  // which fills the ring of 4.
  const std::vector<Case> cases = {
      {TriggerKind::Continuous, false, false, {50, 150, 50}, {Step::None, Step::None, Step::None}},
      {TriggerKind::SingleShot, false, false, {50, 150, 120}, {Step::None, Step::Fired, Step::None}},
      {TriggerKind::SingleShot, false, false, {100, 100, 100}, {Step::None, Step::None, Step::None}},
      {TriggerKind::ControllerEvent, false, false, {50, 150, 50}, {Step::None, Step::None, Step::None}},
      {TriggerKind::ControllerEvent, true, true, {1, 2, 3, 4}, {Step::None, Step::None, Step::None, Step::Stop}},
  };
  for (const Case& c : cases) {
    settings.trigger.kind = c.kind;
    settings.trigger.threshold = 100;
    settings.mode.Buffer = 4;
    settings.SetFixXAxis(c.fixedAxis);
    settings.mode.Triggermode = 1;
    // All cases share one model, so the reset follows the settings of the case and clears what the
    // case before left behind.
    model.Reset();
    model.Add(0, 0, 1, false);
    std::vector<Step> steps;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      // The result can be dereferenced unchecked because the sample dropped after the reset has
      // been fed already.
      const auto a = model.Add(c.values[i], 0, 1, false);
      steps.push_back(model.CheckTrigger(c.values[i], 0, static_cast<int32_t>(a->period), {0, 300}, false));
      if (c.event && i == 0) {
        EXPECT_FALSE(model.TakesEvent(2, true)) << "another mode";
        EXPECT_FALSE(model.TakesEvent(1, false)) << "not recording";
        ASSERT_TRUE(model.TakesEvent(1, true));
        EXPECT_TRUE(model.FireOnEvent({0, 300}));
        EXPECT_FALSE(model.FireOnEvent({0, 300})) << "fired already";
      }
    }
    EXPECT_EQ(steps, c.steps) << static_cast<int>(c.kind) << (c.fixedAxis ? " fixed" : " free");
  }
}

TEST_F(TraceModelRules, PointsInASpanAndThePointToCatch) {
  model.Reset();
  model.Add(0, 0, 1, false);
  for (int i = 1; i <= 100; ++i) model.Add(i, 0, 1, false);  // x 1 .. 100
  // The point at x has index x - 1, and both ends of a span count: 10 .. 20 gives 9 .. 19 with 14
  // in the middle. With no point in view, the catch falls back to the nearest end of the curve,
  // index 0 before it and 99 after it.
  struct Case {
    TimeSpan span;
    bool any;
    std::size_t first, last, middle, newest;
  } cases[] = {{{-5000, -4000}, false, 0, 0, 0, 0},
               {{200, 300}, false, 0, 0, 99, 99},
               {{10, 20}, true, 9, 19, 14, 19},
               {{95.5, 1000}, true, 95, 99, 97, 99}};
  for (const Case& c : cases) {
    const auto in = model.PointsIn(0, c.span);
    ASSERT_EQ(in.has_value(), c.any) << c.span.min;
    if (in) {
      EXPECT_EQ(in->first, c.first);
      EXPECT_EQ(in->second, c.last);
    }
    EXPECT_EQ(model.CatchPoint(0, c.span, false), c.middle) << c.span.min;
    EXPECT_EQ(model.CatchPoint(0, c.span, true), c.newest) << c.span.min;
  }
}

}  // namespace

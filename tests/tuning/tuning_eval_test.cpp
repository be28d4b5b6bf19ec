// The step-response evaluation, the sequence state machine, the gain rule
// and the entry limits as pure functions, by tables of recorded responses.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Recording.h"
#include "zchart/SampleTimeCalc.h"
#include "Sequence.h"
#include "StepEvaluation.h"

using namespace gainpilot;

namespace {

// A recording of `before` samples at v0 and `after` samples at v1, one
// sample every dt ms starting at x = dt; the actual value of sample r after
// the step's start (r = 0 is the last sample at v0) comes from `actual`.
struct Recorded {
  Series a, s;
};
Recorded Make(int v0, int v1, int before, int after, int dt, const std::function<double(int)>& actual) {
  Recorded r;
  for (int i = 0; i < before + after; ++i) {
    const double x = (i + 1) * dt;
    r.s.push(x, i < before ? v0 : v1);
    r.a.push(x, actual(i - (before - 1)));
  }
  return r;
}

// Actual values from a list for r = 1, 2, ... (r <= 0: v0; after the list: its last).
std::function<double(int)> Points(int v0, std::vector<double> p) {
  return [v0, p](int r) { return r <= 0 ? v0 : p[static_cast<size_t>(std::min<int>(r, static_cast<int>(p.size())) - 1)]; };
}

struct EvalCase {
  const char* name;
  int v0, v1, k, dt;
  std::vector<double> actual;  // from r = 1 on
  bool position;
  int rise, settling, overshoot;
};

class Evaluation : public ::testing::TestWithParam<EvalCase> {};

TEST_P(Evaluation, MeasuresTheStep) {
  const EvalCase& c = GetParam();
  Recorded rec = Make(c.v0, c.v1, 20, 200, c.dt, Points(c.v0, c.actual));
  std::optional<StepResponse> r = EvaluateStep(rec.a, rec.s, {c.v0, c.v1, c.k, c.position});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->riseTime, c.rise);
  EXPECT_EQ(r->settlingTime, c.settling);
  EXPECT_EQ(r->overshoot, c.overshoot);
  EXPECT_EQ(r->corridor, c.k);
  EXPECT_EQ(r->actual.x.front(), 0) << "the record starts at the step";
}

INSTANTIATE_TEST_SUITE_P(
    , Evaluation,
    ::testing::Values(
        // A ramp of 100 per ms: leaves after x 1, enters at x 11.
        EvalCase{"Ramp", 0, 1000, 30, 1, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}, false, 10, 10, 0},
        // Peak 1050 for V1 1000 reports 50; the last entry into the band is at x 13.
        EvalCase{"Overshoot", 0, 1000, 30, 1, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1050, 1000},
                 false, 10, 12, 50},
        EvalCase{"PeakShortOfTarget", 0, 1000, 30, 1, {0, 500, 990}, false, 2, 2, 0},
        // One sample jumping across the whole band: clamped to V1 + K for the
        // times and moved back by 2/3 of the 3 ms interval; the overshoot is
        // that of the samples themselves.
        EvalCase{"Spike", 0, 1000, 30, 3, {0, 1100, 1000}, false, 1, 1, 100},
        // Never enters the target corridor: no rise time, and no negative settling time.
        EvalCase{"NeverSettling", 0, 1000, 30, 1, {0, 500, 900}, false, 0, 0, 0},
        // Enters, then drifts away for good: the last entry counts.
        EvalCase{"EntersThenDrifts", 0, 1000, 30, 1, {0, 500, 1000, 1100, 1200}, false, 2, 2, 200},
        EvalCase{"NeverLeaving", 0, 1000, 30, 1, {0, 10, 20}, false, 0, 0, 0},
        // A falling step: the undershoot below V1 is the overshoot.
        EvalCase{"Falling", 1000, 0, 30, 1, {1000, 500, 0, -40, 0}, false, 2, 4, 40},
        EvalCase{"FallingShort", 1000, 0, 30, 1, {1000, 500, 20}, false, 2, 2, 0},
        // Positions: a step from 10000 to 12000 is shown as 0 to 2000.
        EvalCase{"Position", 10000, 12000, 20, 1, {10000, 11000, 12000, 12030, 12000}, true, 2, 4, 30}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EvaluationEdges, PositionRecordsStartAtZero) {
  Recorded rec = Make(10000, 12000, 20, 200, 1, Points(10000, {10000, 11000, 12000}));
  std::optional<StepResponse> r = EvaluateStep(rec.a, rec.s, {10000, 12000, 20, true});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->startValue, 0);
  EXPECT_EQ(r->endValue, 2000);
  EXPECT_EQ(r->actual.y.front(), 0);
  EXPECT_EQ(r->setPoint.y.back(), 2000);
}

TEST(EvaluationEdges, SpikeIsClampedAndMovedBack) {
  Recorded rec = Make(0, 1000, 20, 200, 3, Points(0, {0, 1100, 1000}));
  std::optional<StepResponse> r = EvaluateStep(rec.a, rec.s, {0, 1000, 30, false});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->actual.y[2], 1030);
  EXPECT_EQ(r->actual.x[2], 4) << "6 - trunc(3 x 2 / 3)";
  EXPECT_EQ(r->setPoint.x[2], 4);
}

TEST(EvaluationEdges, FewerThan51SetPointSamplesAreDiscarded) {
  Recorded rec = Make(0, 1000, 10, 40, 1, Points(0, {500, 1000}));
  EXPECT_FALSE(EvaluateStep(rec.a, rec.s, {0, 1000, 30, false}));
}

TEST(EvaluationEdges, NoStartInTheRecordingFails) {
  Recorded rec = Make(1000, 1000, 20, 200, 1, Points(1000, {1000}));
  EXPECT_FALSE(EvaluateStep(rec.a, rec.s, {0, 1000, 30, false}));
}

TEST(EvaluationEdges, KeepsFiftyOnePointsAfterSettling) {
  Recorded rec = Make(0, 1000, 20, 500, 1, Points(0, {500, 1000}));
  std::optional<StepResponse> r = EvaluateStep(rec.a, rec.s, {0, 1000, 30, false});
  ASSERT_TRUE(r);
  // Settled at x 2: points with x 0 .. 2, then 51 more.
  EXPECT_EQ(r->actual.size(), 3u + 51u);
  EXPECT_EQ(r->setPoint.size(), r->actual.size());
}

TEST(EvaluationEdges, TenThousandSamplesFromTheLastStep) {
  // A continuous recording: the last step from V0 to V1 is the one cut out.
  Series a, s;
  for (int i = 0; i < 10000; ++i) {
    const int phase = (i / 1000) % 2;  // 1000 samples per step
    const double target = phase ? 1000 : 0;
    s.push(i + 1, target);
    const int since = i % 1000;
    a.push(i + 1, phase ? std::min(1000.0, since * 50.0) : std::max(0.0, 1000.0 - since * 50.0));
  }
  std::optional<StepResponse> r = EvaluateStep(a, s, {0, 1000, 30, false});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->riseTime, 20);
  EXPECT_EQ(r->overshoot, 0);
}

// ---------------------------------------------------------------- sequence

struct TickCase {
  const char* name;
  int hold;
  bool single;
  bool inCorridor;
  std::vector<int> toggles;  // tick numbers (from 1) with a toggle
  int stopAt;                // tick with the stop, 0 = none within 40
};

class Sequence : public ::testing::TestWithParam<TickCase> {};

TEST_P(Sequence, TogglesAndStopsAtTheTicks) {
  const TickCase& c = GetParam();
  StepSequence seq;
  seq.Start(0, 1000, c.hold, c.single);
  std::vector<int> toggles;
  int stop = 0;
  for (int tick = 1; tick <= 40 && !stop; ++tick) {
    const int64_t actual = c.inCorridor ? seq.Target1() + 5 : seq.Target1() + 500;
    switch (seq.Tick(actual)) {
      case StepSequence::Action::Toggle: toggles.push_back(tick); break;
      case StepSequence::Action::Stop: stop = tick; break;
      default: break;
    }
  }
  EXPECT_EQ(toggles, c.toggles);
  EXPECT_EQ(stop, c.stopAt);
}

INSTANTIATE_TEST_SUITE_P(, Sequence,
                         ::testing::Values(TickCase{"SingleInCorridor", 4, true, true, {5}, 10},
                                           TickCase{"SingleNeverInCorridor", 4, true, false, {9}, 18},
                                           TickCase{"ContinuousInCorridor", 4, false, true, {5, 10, 15, 20, 25, 30, 35, 40}, 0},
                                           // A drive that never reaches the corridor still toggles after 2 x hold + 1 ticks.
                                           TickCase{"ContinuousNeverInCorridor", 4, false, false, {9, 18, 27, 36}, 0},
                                           TickCase{"LongHold", 8, true, true, {5}, 14}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SequenceTargets, ToggleSwapsTheTargets) {
  StepSequence seq;
  seq.Start(100, 200, 4, false);
  for (int i = 0; i < 5; ++i) seq.Tick(seq.Target1());
  EXPECT_EQ(seq.Target1(), 200);
  EXPECT_EQ(seq.Target2(), 100);
  EXPECT_EQ(seq.Completed(), 1);
}

// ---------------------------------------------------------------- gains and entries

TEST(Gain, CeilingOfReferenceTimesPositionOver75) {
  EXPECT_EQ(GainForPosition(40, 150), 80);
  EXPECT_EQ(GainForPosition(40, 1), 1);
  EXPECT_EQ(GainForPosition(40, 75), 40);
  EXPECT_EQ(GainForPosition(20, 76), 21);
  EXPECT_EQ(GainForPosition(-40, 1), 0) << "ceiling for negative references too";
  EXPECT_EQ(GainForPosition(2000000000, 150), INT32_MAX) << "saturates instead of wrapping";
}

TEST(Gain, WarningWhenPassingTheHighestByMoreThan20) {
  GainWarning w;
  EXPECT_FALSE(w.Check(95));
  EXPECT_TRUE(w.Check(96));
  EXPECT_FALSE(w.Check(110));
  EXPECT_TRUE(w.Check(117));
  w.Reset();
  EXPECT_FALSE(w.Check(90));
}

TEST(Entries, LimitsAndParsing) {
  EXPECT_EQ(EntryValue("12-3"), 0);
  EXPECT_EQ(EntryValue("-250"), -250);
  EXPECT_EQ(EntryValue(""), 0);
  EXPECT_EQ(EntryValue("99999999999999999999"), 0);
  EXPECT_EQ(ClampSpeed(5000, 3000), 3000);
  EXPECT_EQ(ClampSpeed(-5000, 3000), -3000);
  EXPECT_EQ(ClampRelativePosition(200000), 100000);
  EXPECT_EQ(ClampRelativePosition(-200000), -100000);
  EXPECT_EQ(ClampRelativePosition(500), 500);
  EXPECT_TRUE(WithinLimits(200, 1000, -100000, 1200));
  EXPECT_FALSE(WithinLimits(500, 1000, -100000, 1200));
  EXPECT_FALSE(WithinLimits(-500, 1000, 800, 100000));
  EXPECT_FALSE(WithinLimits(0, 476945, -100000, 100000)) << "the axis itself lies outside";
  // Far positions: no int32 overflow in P + v.
  EXPECT_FALSE(WithinLimits(100000, INT32_MAX - 10, INT32_MIN, INT32_MAX));
  EXPECT_TRUE(WithinLimits(-100000, INT32_MIN + 100000, INT32_MIN, INT32_MAX));
}

TEST(Entries, StoredSpeedsAreSignedLow16Bits) {
  EXPECT_EQ(StoredSpeed(70000), 4464);
  EXPECT_EQ(StoredSpeed(-1000), -1000) << "a stored negative speed keeps its direction";
  EXPECT_EQ(StoredSpeed(65535), -1);
  EXPECT_EQ(UnitsPerStep(0), 1);
  EXPECT_EQ(UnitsPerStep(-3), 1);
  EXPECT_EQ(UnitsPerStep(4), 4);
  EXPECT_EQ(Saturate16(1000000), 32767) << "saturated, not wrapped to 16960";
  EXPECT_EQ(Saturate16(-1000000), -32768);
}

// ---------------------------------------------------------------- recording

TEST(SampleTime, TuningVariantUsesTheIntervalOfThisUpdate) {
  int64_t now = 1000000000;
  zchart::TSampleTimeCalc calc(21, zchart::TSampleTimeCalc::Variant::Tuning, nullptr, [&] { return now; });
  calc.UpdateSampleTime(255);
  now += 254 * 1000000LL;
  calc.UpdateSampleTime(255);
  EXPECT_FLOAT_EQ(calc.SampleTimeOf(255), 254.0f);
  now += 255 * 1000000LL;
  calc.UpdateSampleTime(255);
  EXPECT_FLOAT_EQ(calc.SampleTimeOf(255), 0.0f) << "255 ms or more counts as no step";
  EXPECT_FLOAT_EQ(calc.SampleTimeOf(4), 4.0f);
}

TEST(LiveRecordingTest, DropsTheFirstSampleAndAddsTheSteps) {
  LiveRecording live([] { return int64_t{1}; });
  live.Prepare();
  live.SetSetPoints(0, 1000, 4);
  EXPECT_EQ(live.Left().min, -200);
  EXPECT_EQ(live.Left().max, 1200);
  EXPECT_EQ(live.Bottom().max, 4000);
  EXPECT_FALSE(live.AddSample(5, 0, 2)) << "the first sample is dropped";
  EXPECT_TRUE(live.AddSample(7, 0, 2));
  EXPECT_TRUE(live.AddSample(9, 1000, 3));
  EXPECT_EQ(live.Actual().x, (std::vector<double>{2, 5}));
  EXPECT_EQ(live.Actual().y, (std::vector<double>{7, 9})) << "the samples as sent";
}

TEST(StepList, ReadAndDeleteCheckTheIndex) {
  StepResponseList list;
  StepResponse r;
  r.riseTime = 5;
  list.Add(r);
  StepResponse out;
  EXPECT_FALSE(list.Read(1, out));
  EXPECT_FALSE(list.Read(-1, out));
  EXPECT_TRUE(list.Read(0, out));
  EXPECT_EQ(out.riseTime, 5);
  EXPECT_FALSE(list.Delete(3)) << "a stale index deletes nothing";
  EXPECT_EQ(list.Count(), 1);
  EXPECT_TRUE(list.Delete(0));
  EXPECT_FALSE(list.Delete(0));
}

}  // namespace

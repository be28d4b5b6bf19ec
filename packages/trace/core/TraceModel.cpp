/*
 * Places samples on the time axis and decides after each one whether the recording fires, runs on
 * or stops. Reset comes first, then Add for a sample, then CheckTrigger, which relies on the x and
 * ring position Add has just left. A free axis adds points behind the last one, while a fixed axis
 * overwrites prefilled points in a ring. The trigger state lives in the settings, which the model
 * holds by reference, as it does the time calculator; both must outlive it.
 */
#include "TraceModel.h"

#include <algorithm>
#include <cmath>

namespace scopelane {

namespace {
double Trunc(double v) { return std::isfinite(v) ? std::trunc(v) : 0; }
}  // namespace

TTraceModel::TTraceModel(TTraceSettings& settings, zchart::TSampleTimeCalc& calc) : settings_(settings), calc_(calc) {}

void TTraceModel::Reset() {
  store_.Clear();
  settings_.trigger.Clear();
  dropNext_ = true;
  // A new recording measures its first interval afresh, not across the pause.
  calc_.ForgetCounter();
  lastX_ = 0;
  if (settings_.FixXAxis) {
    ring_ = 0;
    store_.Prefill(static_cast<std::size_t>(std::clamp(settings_.mode.Buffer, 1, kBufferLimit)));
  }
}

void TTraceModel::ClampRing() {
  if (ring_ >= settings_.mode.Buffer) ring_ = 0;
}

std::optional<TTraceModel::Added> TTraceModel::Add(int32_t value1, int32_t value2, int32_t code, bool curve2Active) {
  // The dropped sample returns before the calculator sees its code, so interval measuring starts
  // with the sample after it.
  if (dropNext_) {
    dropNext_ = false;  // the first sample after every reset is never plotted
    return std::nullopt;
  }
  calc_.UpdateSampleTime(code);
  Added a;
  a.period = calc_.SampleTimeOf(code);
  if (settings_.FixXAxis) {
    const std::size_t n = store_.Size();
    if (n > 0) {
      const std::size_t i = static_cast<std::size_t>(std::clamp(ring_, 0, static_cast<int>(n) - 1));
      store_.Overwrite(i, value1, curve2Active, value2);
      a.x = lastX_ = store_.X(i);
    }
    // ">=": a ring that shrank under the index wraps instead of running past it.
    if (ring_ + 1 >= settings_.mode.Buffer || ring_ + 1 >= static_cast<int>(n))
      ring_ = 0;
    else
      ++ring_;
  } else {
    const TTraceCurve& c1 = store_.Curve(0);
    // Example: with steps of 10 ms the first point of an empty curve lies at 10, the next at 20.
    a.x = (c1.Empty() ? 0 : c1.LastX()) + a.period;
    store_.Append(a.x, value1, curve2Active, value2);
    lastX_ = a.x;
  }
  return a;
}

TTraceModel::TriggerStep TTraceModel::CheckTrigger(int32_t value1, int32_t value2, int32_t period, TimeSpan axis,
                                                   bool curve2Active) {
  TTriggerSettings& t = settings_.trigger;
  if (t.kind == TriggerKind::Continuous) return TriggerStep::None;
  // Looks one step ahead: with the newest point at 990, a step of 10 and a stop time of 1000, the
  // recording stops now.
  const double x = (store_.Curve(0).Empty() ? 0 : lastX_) + period;
  if (t.kind == TriggerKind::SingleShot) {
    if (!t.fired) {
      if (!t.Crossing(value1, value2, curve2Active)) return TriggerStep::None;
      t.Fire(axis.min, axis.max);
      return TriggerStep::Fired;
    }
    return t.StopTest(Trunc(x)) ? TriggerStep::Stop : TriggerStep::None;
  }
  if (t.kind != TriggerKind::ControllerEvent || !t.fired) return TriggerStep::None;
  // On a fixed X axis the run-on is one turn of the ring; the stop then
  // clears the fired trigger.
  if (settings_.FixXAxis) return ring_ == 0 ? TriggerStep::Stop : TriggerStep::None;
  return t.StopTest(Trunc(x)) ? TriggerStep::Stop : TriggerStep::None;
}

bool TTraceModel::TakesEvent(int32_t code, bool recording) const {
  return settings_.trigger.kind == TriggerKind::ControllerEvent && recording && code == settings_.mode.Triggermode;
}

bool TTraceModel::FireOnEvent(TimeSpan axis) {
  TTriggerSettings& t = settings_.trigger;
  // A second event must not push the stop time further out.
  if (t.fired) return false;
  t.Fire(axis.min, axis.max);
  return true;
}

std::optional<std::pair<std::size_t, std::size_t>> TTraceModel::PointsIn(int c, TimeSpan span) const {
  const TTraceCurve& curve = store_.Curve(c);
  const std::size_t first = curve.LowerBound(span.min);
  const std::size_t end = curve.UpperBound(span.max);
  // This test also keeps end - 1 from wrapping below zero.
  if (first >= end) return std::nullopt;
  return std::make_pair(first, end - 1);
}

std::optional<std::size_t> TTraceModel::CatchPoint(int c, TimeSpan span, bool recording) const {
  const TTraceCurve& curve = store_.Curve(c);
  if (curve.Empty()) return std::nullopt;
  const std::size_t n = curve.Count();
  std::size_t first = std::min(curve.LowerBound(span.min), n - 1);
  std::size_t last = curve.UpperBound(span.max);
  if (last > 0) --last;
  last = std::max(last, first);
  // Example: points at 10, 20, 30, 40, 50 and a span of 20 to 40 give first 1 and last 3, so index
  // 3 while recording, else 2.
  return recording ? last : (first + last) / 2;
}

}  // namespace scopelane

#pragma once
// The trace window's model, without widgets: the recorded samples (the
// compact store), the ring of a fixed X axis, the sample dropped after each
// reset, and the trigger rules that decide when a recording fires and ends.
// The window feeds it the host's samples and events and gives it the time
// axis's current range; it moves the axes and the chart by what comes back.
#include <cstdint>
#include <optional>
#include <utility>

#include "TraceSettings.h"
#include "TraceStore.h"
#include "zchart/SampleTimeCalc.h"

namespace scopelane {

// The range the time axis shows, in ms.
struct TimeSpan {
  double min = 0;
  double max = 0;
};

class TTraceModel {
 public:
  TTraceModel(TTraceSettings& settings, zchart::TSampleTimeCalc& calc);

  const TSampleStore& Store() const { return store_; }
  const TTraceCurve& Curve(int c) const { return store_.Curve(c); }
  int RingIndex() const { return ring_; }

  // The chart's reset (start, settings accepted, a controller trigger on a
  // fixed X axis): no points, no trigger, the next sample dropped, the
  // first interval measured afresh; a fixed X axis gets its Buffer points.
  void Reset();
  // A host narrowed the buffer under a running ring.
  void ClampRing();

  // A plotted sample: its step in ms and its time.
  struct Added {
    double period = 0;
    double x = 0;
  };
  // Takes a sample of a running recording (the caller stops on code 0):
  // nothing when it is the one dropped after a reset.
  std::optional<Added> Add(int32_t value1, int32_t value2, int32_t code, bool curve2Active);

  enum class TriggerStep { None, Fired, Stop };
  // The trigger rules after a sample's points were added, with the time
  // axis as it shows now.
  TriggerStep CheckTrigger(int32_t value1, int32_t value2, int32_t period, TimeSpan axis, bool curve2Active);
  // Whether a controller event is for this recording.
  bool TakesEvent(int32_t code, bool recording) const;
  // Fires on a controller event; false when the trigger had fired already.
  bool FireOnEvent(TimeSpan axis);

  // Indexes first .. last of the curve's points inside the span; nothing
  // when none is.
  std::optional<std::pair<std::size_t, std::size_t>> PointsIn(int c, TimeSpan span) const;
  // The point that "Autofang" brings into view: the newest one in view
  // while recording, else the middle one (the nearest when none is in view).
  std::optional<std::size_t> CatchPoint(int c, TimeSpan span, bool recording) const;

 private:
  TTraceSettings& settings_;
  zchart::TSampleTimeCalc& calc_;
  TSampleStore store_;
  int ring_ = 0;
  bool dropNext_ = true;
  double lastX_ = 0;  // x of the newest plotted point of curve 1
};

}  // namespace scopelane

/*
 * Keeps the trace options in memory, mirrors them to the registry and works out when a triggered
 * recording ends. Construction loads and destruction saves, both through the local Store helper,
 * which turns values into text and back and supplies defaults for unreadable ones. Numbers that
 * size the buffer or an axis span are brought into range while loading, and the host's range
 * setters correct the current request. For a trigger the order is Clear, then Crossing or an
 * outside event, then Fire, then StopTest until it answers true.
 */
#include "TraceSettings.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <cmath>

#include "TraceText.h"
#include "platform/Registry.h"

namespace scopelane {

const char* TTraceSettings::kKey = "Software\\Kestrowan\\Axiscope\\4.0\\TraceSettings";

// ---- trigger ----

TTriggerSettings::TTriggerSettings(double xMin, double xMax) : xMinRange(xMin), xMaxRange(xMax) {
  // Fire passes both limits to std::clamp, which requires the lower one not to exceed the upper.
  if (xMin > xMax)
    throw std::runtime_error(std::string("TTriggerSettings::TTriggerSettings! ") + kLfCr +
                             "xAxisMinRange must be less or equal than xAxisMaxRange!");
}

void TTriggerSettings::Clear() {
  above = below = fired = false;
  // With stopTime at 0, Finished() is false again, so the state text returns to the trigger kind.
  stopTime = 0;
}

// The two flags stay set between calls until Clear, so the direction of the crossing does not
// matter. A value equal to the threshold sets neither: with threshold 100, the values 90, 100, 110
// cross at 110. Source 2 cannot cross while curve 2 is inactive.
bool TTriggerSettings::Crossing(int32_t value1, int32_t value2, bool curve2Active) {
  auto watch = [&](int32_t v) {
    if (v > threshold) above = true;
    if (v < threshold) below = true;
  };
  if (source == 1) watch(value1);
  if (source == 2 && curve2Active) watch(value2);
  return above && below;
}

void TTriggerSettings::Fire(double axisMin, double axisMax) {
  // The recording runs on for two thirds of the visible span. Example: an axis of 0 to 9000 gives
  // a run-on of 6000 and a stop time of 15000. The clamp keeps an extreme zoom from making the
  // run-on tiny or endless.
  const double span = std::clamp(axisMax - axisMin, xMinRange, xMaxRange);
  const double runOn = span * 2.0 / 3.0;
  const double stop = std::trunc(axisMax + runOn);
  // Clamped before the cast, because converting a double outside the int32_t range is undefined
  // behaviour.
  stopTime = static_cast<int32_t>(std::clamp(stop, -2147483648.0, 2147483647.0));
  fired = true;
}

bool TTriggerSettings::StopTest(double x) {
  if (x >= stopTime) {
    // stopTime is kept on purpose of Finished(), which recognises an ended recording by a positive
    // stop time without fired.
    fired = false;
    return true;
  }
  return false;
}

QString TTriggerSettings::StateText() const {
  // The literals are lookup keys in the TTraceForm translation context; a changed text no longer
  // finds its translation.
  const auto tr = [](const char* s) { return QCoreApplication::translate("TTraceForm", s); };
  const QString s = tr("Triggermode: ");
  if (fired) return s + tr("Aufzeichnung");
  if (Finished()) return s + tr("Aufzeichnung beendet");
  switch (kind) {
    case TriggerKind::Continuous: return s + tr("Kontinuierlich");
    case TriggerKind::SingleShot: return s + tr("Single Shot");
    case TriggerKind::ControllerEvent: return s + tr("Triggerereignis");
  }
  return s;
}

// ---- settings ----

namespace {

// One registry session for loading or saving. A key that did not open yields empty texts.
struct Store {
  zplat::TRegistry reg{zplat::RegRoot::CurrentUser};
  bool open = false;
  explicit Store(bool write) {
    open = write ? reg.OpenKey(TTraceSettings::kKey, true) : reg.OpenKeyReadOnly(TTraceSettings::kKey);
  }
  QString Text(const char* section, const char* name) const {
    if (!open) return QString();
    // The fallback text is a control character, which is no number, so a missing value ends in the
    // caller's default.
    return QString::fromStdString(reg.ReadString(section, name, std::string("\x01")));
  }
  int32_t Int(const char* section, const char* name, int32_t def) const {
    return ParseInt(Text(section, name)).value_or(def);
  }
  bool Bool(const char* section, const char* name, bool def) const {
    auto v = ParseInt(Text(section, name));
    return v ? *v != 0 : def;
  }
  double Float(const char* section, const char* name, double def) const {
    auto v = ParseFloat(Text(section, name));
    // NaN fails this comparison too. The limit leaves room to double a value or subtract two of
    // them without overflowing to infinity.
    return v && std::fabs(*v) <= kFinite ? *v : def;
  }
  bool Put(const char* section, const char* name, const QString& v) {
    return reg.WriteString(section, name, v.toStdString());
  }
  bool PutInt(const char* section, const char* name, int32_t v) { return Put(section, name, QString::number(v)); }
  bool PutBool(const char* section, const char* name, bool v) { return Put(section, name, v ? "1" : "0"); }
  bool PutFloat(const char* section, const char* name, double v) { return Put(section, name, FormatFloat("0", v)); }
};

bool YSpanOk(double min, double max) {
  const double span = max - min;
  return min <= max && span >= kYSpanMin && span <= kYSpanMax;
}

double RoundHalfAway(double v) { return std::round(v); }

// Takes a host's range for one value of the request; a value outside it
// becomes the range's lowest.
int32_t TakeRange(const char* setter, int32_t min, int32_t max, int32_t& lo, int32_t& hi, int32_t& value) {
  // Checked before anything is written, so a rejected range leaves the old range and value in
  // place.
  if (max < min)
    throw std::runtime_error(std::string("Error in TTraceSettings::") + setter + "! " + kLfCr +
                             "Parameter minVal is greater than maxVal!");
  lo = min;
  hi = max;
  if (value < min || value > max) value = min;
  return value;
}

// A finite Y range, corrected to the allowed spans; anything else is ignored.
void TakeYRange(double min, double max, double& lo, double& hi) {
  if (!std::isfinite(min) || !std::isfinite(max)) return;
  TTraceSettings::CorrectYRange(min, max);
  lo = min;
  hi = max;
}

}  // namespace

TTraceSettings::TTraceSettings(bool loadAll) { LoadSettings(loadAll); }

// Saving happens for an object built with loadAll false as well, which then stores the defaults it
// took.
TTraceSettings::~TTraceSettings() { SaveSettings(); }

void TTraceSettings::SetDefaults() {
  TTraceMode fresh;
  // SamplePeriod is carried over the reset of the request. Window placement, the host's ranges and
  // the trigger's fired state are not touched here either.
  const double period = mode.SamplePeriod;
  mode = fresh;
  mode.SamplePeriod = period;
  Y1Maximum = 3000;
  Y1Minimum = 0;
  AutoscaleCurve1 = false;
  Y1ZeroPointMovement = -1;
  Y2Maximum = 3000;
  Y2Minimum = 0;
  AutoscaleCurve2 = false;
  Y2ZeroPointMovement = -1;
  XMaximum = 10000;
  XMinimum = 0;
  AutoscaleX = false;
  FixXAxis = false;
  BufferCurveValuesLimit = 50000;
  trigger.kind = TriggerKind::Continuous;
  trigger.source = 1;
  trigger.threshold = 0;
}

void TTraceSettings::ReadFreeXRange() {
  Store s(false);
  double xmin = s.Float("Scale", "XMinimum", 0);
  double xmax = s.Float("Scale", "XMaximum", 10000);
  // The stored range is moved to start at 0 and keeps its length: 2000 to 7000 becomes 0 to 5000.
  // A length outside 50 to 120000 gives 0 to 10000.
  xmax -= xmin;
  xmin = 0;
  if (xmax < 0 || xmax < kXSpanMin || xmax > kXSpanMax) {
    xmin = 0;
    xmax = 10000;
  }
  XMinimum = xmin;
  XMaximum = xmax;
}

void TTraceSettings::LoadSettings(bool loadAll) {
  Store s(false);
  GraphWinLeft = s.Int("Window", "GraphWinLeft", 0);
  GraphWinTop = s.Int("Window", "GraphWinTop", 0);
  GraphWinWidth = std::clamp(s.Int("Window", "GraphWinWidth", 630), 100, 20000);
  GraphWinHeight = std::clamp(s.Int("Window", "GraphWinHeight", 360), 100, 20000);
  ToolbarGeneralLeft = s.Int("Window", "ToolbarGeneralLeft", 11);
  ToolbarGeneralWinTop = s.Int("Window", "ToolbarGeneralWinTop", 2);
  ToolbarCurvesSelectLeft = s.Int("Window", "ToolbarCurvesSelectLeft", 11);
  ToolbarCurvesSelectTop = s.Int("Window", "ToolbarCurvesSelectTop", 28);
  // The window placement above is read in both cases; loadAll decides about the rest.
  if (!loadAll) {
    SetDefaults();
    return;
  }
  mode.Source1 = std::clamp(s.Int("TraceMode", "Source1", 0), 0, 65535);
  mode.Source2 = std::clamp(s.Int("TraceMode", "Source2", 255), 0, 65535);
  // Must be read before the X axis below, since a fixed axis takes its length from it.
  mode.Buffer = std::clamp(s.Int("TraceMode", "Buffer", 1), 1, kBufferLimit);
  mode.Sampletime = std::max(1, s.Int("TraceMode", "Sampletime", 1));
  mode.Triggermode = std::clamp(s.Int("TraceMode", "Triggermode", 0), 0, 65535);
  mode.Triggerdelay = std::clamp(s.Int("TraceMode", "Triggerdelay", 0), 0, 32767);
  mode.Running = s.Bool("TraceMode", "Running", false) ? 1 : 0;

  auto loadY = [&](const std::string& n, double& max, double& min, bool& automatic, int32_t& offset) {
    max = s.Float("Scale", ("Y" + n + "Maximum").c_str(), 3000);
    min = s.Float("Scale", ("Y" + n + "Minimum").c_str(), 0);
    // Both bounds fall back together, because one stored bound with one default could again make a
    // bad span.
    if (!YSpanOk(min, max)) {
      max = 3000;
      min = 0;
    }
    automatic = s.Bool("Scale", ("AutoscaleCurve" + n).c_str(), false);
    offset = s.Int("Scale", ("Y" + n + "ZeroPointMovement").c_str(), -1);
  };
  loadY("1", Y1Maximum, Y1Minimum, AutoscaleCurve1, Y1ZeroPointMovement);
  loadY("2", Y2Maximum, Y2Minimum, AutoscaleCurve2, Y2ZeroPointMovement);

  FixXAxis = s.Bool("Scale", "FixXAxis", false);
  if (FixXAxis) {
    XMinimum = 0;
    XMaximum = mode.Buffer;
  } else {
    ReadFreeXRange();
  }
  AutoscaleX = s.Bool("Scale", "AutoscaleX", false);
  BufferCurveValuesLimit = std::max(100, s.Int("Scale", "BufferCurveValuesLimit", 50000));

  const int32_t kind = s.Int("Trigger", "TriggerKind", 1);
  // Tested before the cast, so a stored number such as 7 becomes Continuous instead of an enum
  // value no branch knows.
  trigger.kind = kind >= 1 && kind <= 3 ? static_cast<TriggerKind>(kind) : TriggerKind::Continuous;
  const int32_t source = s.Int("Trigger", "TriggerSource", 1);
  trigger.source = static_cast<uint8_t>(source >= 1 && source <= 2 ? source : 1);
  trigger.threshold = s.Int("Trigger", "TriggerThreshold", 0);
}

bool TTraceSettings::SaveSettings() {
  zplat::TRegistryBatch batch(zplat::RegRoot::CurrentUser);
  Store s(true);
  bool ok = s.open;
  // The &= form still runs the write after an earlier failure, where && would skip it; one failed
  // value does not cost the others.
  ok &= s.PutInt("Window", "GraphWinLeft", GraphWinLeft);
  ok &= s.PutInt("Window", "GraphWinTop", GraphWinTop);
  ok &= s.PutInt("Window", "GraphWinWidth", GraphWinWidth);
  ok &= s.PutInt("Window", "GraphWinHeight", GraphWinHeight);
  ok &= s.PutInt("Window", "ToolbarGeneralLeft", ToolbarGeneralLeft);
  ok &= s.PutInt("Window", "ToolbarGeneralWinTop", ToolbarGeneralWinTop);
  ok &= s.PutInt("Window", "ToolbarCurvesSelectLeft", ToolbarCurvesSelectLeft);
  ok &= s.PutInt("Window", "ToolbarCurvesSelectTop", ToolbarCurvesSelectTop);
  ok &= s.PutInt("TraceMode", "Source1", mode.Source1);
  ok &= s.PutInt("TraceMode", "Source2", mode.Source2);
  ok &= s.PutInt("TraceMode", "Buffer", mode.Buffer);
  ok &= s.PutInt("TraceMode", "Sampletime", mode.Sampletime);
  ok &= s.PutInt("TraceMode", "Triggermode", mode.Triggermode);
  ok &= s.PutInt("TraceMode", "Triggerdelay", mode.Triggerdelay);
  ok &= s.PutBool("TraceMode", "Running", mode.Running == 1);
  ok &= s.PutFloat("Scale", "Y1Maximum", Y1Maximum);
  ok &= s.PutFloat("Scale", "Y1Minimum", Y1Minimum);
  ok &= s.PutBool("Scale", "AutoscaleCurve1", AutoscaleCurve1);
  ok &= s.PutInt("Scale", "Y1ZeroPointMovement", Y1ZeroPointMovement);
  ok &= s.PutFloat("Scale", "Y2Maximum", Y2Maximum);
  ok &= s.PutFloat("Scale", "Y2Minimum", Y2Minimum);
  ok &= s.PutBool("Scale", "AutoscaleCurve2", AutoscaleCurve2);
  ok &= s.PutInt("Scale", "Y2ZeroPointMovement", Y2ZeroPointMovement);
  // On a fixed axis the bounds are 0 and Buffer. Leaving them out keeps the last free range in the
  // registry, where ReadFreeXRange finds it when the axis is freed.
  if (!FixXAxis) {
    ok &= s.PutFloat("Scale", "XMaximum", XMaximum);
    ok &= s.PutFloat("Scale", "XMinimum", XMinimum);
  }
  ok &= s.PutBool("Scale", "AutoscaleX", AutoscaleX);
  ok &= s.PutBool("Scale", "FixXAxis", FixXAxis);
  ok &= s.PutInt("Scale", "BufferCurveValuesLimit", BufferCurveValuesLimit);
  ok &= s.PutInt("Trigger", "TriggerKind", static_cast<int32_t>(trigger.kind));
  ok &= s.PutInt("Trigger", "TriggerSource", trigger.source);
  ok &= s.PutInt("Trigger", "TriggerThreshold", trigger.threshold);
  // Commit stands first so that it runs even when a single write failed.
  return batch.Commit() && ok;
}

int32_t TTraceSettings::SetBufferRange(int32_t min, int32_t max) {
  return TakeRange("SetBufferRange", min, max, bufferMin, bufferMax, mode.Buffer);
}

int32_t TTraceSettings::SetSampleTimeRange(int32_t min, int32_t max) {
  return TakeRange("SetSampleTimeRange", min, max, sampleTimeMin, sampleTimeMax, mode.Sampletime);
}

void TTraceSettings::SetTriggerDelayMax(int32_t max) {
  if (max < 0)
    throw std::runtime_error(std::string("Error in TTraceSettings::SetTriggerDelayMax! ") + kLfCr +
                             "Parameter maxVal is less than DelayMin!");
  trigger.delayMax = max;
  // A delay that no longer fits drops to 0, not to the new maximum: 150 with a maximum of 100
  // becomes 0.
  if (mode.Triggerdelay < 0 || mode.Triggerdelay > max) mode.Triggerdelay = 0;
}

void TTraceSettings::CorrectYRange(double& min, double& max) {
  const double span = max - min;
  if (span > kYSpanMax) {
    // Too wide: the excess is cut evenly from both ends and the lower bound is rounded to
    // hundreds. Example: 0 to 20000000 becomes 5000000 to 15000000.
    min = RoundHalfAway((min + (span - kYSpanMax) / 2) / 100) * 100;
    max = min + kYSpanMax;
  } else if (span < kYSpanMin) {
    // Too narrow: widened around the middle to whole numbers. Example: 10 to 12 gives 8.5, rounded
    // to 9, so 9 to 14. Swapped bounds have a negative span, land here too and come out in order.
    min = RoundHalfAway(min + (span - kYSpanMin) / 2);
    max = min + kYSpanMin;
  }
}

void TTraceSettings::SetY1Range(double min, double max) { TakeYRange(min, max, Y1Minimum, Y1Maximum); }

void TTraceSettings::SetY2Range(double min, double max) { TakeYRange(min, max, Y2Minimum, Y2Maximum); }

bool TTraceSettings::YMayDouble(double min, double max) {
  // A span of up to 5000000 still fits after doubling, and the bounds themselves stay finite.
  return max - min <= kYSpanMax / 2 && std::fabs(min) <= kFinite && std::fabs(max) <= kFinite;
}
// Half of 10 is 5, the smallest span allowed.
bool TTraceSettings::YMayHalve(double min, double max) { return max - min >= 10; }
bool TTraceSettings::XMayDouble(double min, double max) {
  // Twice 60000 is 120000, the largest X span; halving below stops at 100 for the smallest, 50.
  return max - min <= 60000 && std::fabs(min) <= kFinite && std::fabs(max) <= kFinite;
}
bool TTraceSettings::XMayHalve(double min, double max) { return max - min >= 100; }

// The right edge stays and the left one moves: 5000 to 10000 becomes 0 to 10000, and the left edge
// may turn negative. Neither this nor HalveX checks limits, unlike the Y versions, which pass
// through CorrectYRange; ask XMayDouble or XMayHalve first.
void TTraceSettings::DoubleX() {
  const double span = XMaximum - XMinimum;
  XMinimum = XMaximum - 2 * span;
}
void TTraceSettings::HalveX() {
  const double span = XMaximum - XMinimum;
  XMinimum = XMaximum - span / 2;
}

void TTraceSettings::SetFixXAxis(bool on) {
  if (on) {
    XMinimum = 0;
    XMaximum = mode.Buffer;
  } else if (FixXAxis) {
    ReadFreeXRange();
  }
  FixXAxis = on;
}

void TTraceSettings::SetAutoscaleX(bool on) {
  AutoscaleX = on;
  // While recording, the recording's own copy follows the option; otherwise it waits for
  // SetRunning.
  if (Running()) recordingAutoscaleX = on;
}

void TTraceSettings::SetRunning(bool on) {
  // The copy is taken at the start and is left as it is on stopping.
  if (on) recordingAutoscaleX = AutoscaleX;
  mode.Running = on ? 1 : 0;
}

}  // namespace scopelane

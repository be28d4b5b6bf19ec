#pragma once
// Every option of the trace window: the recording request that goes to the
// host, the trigger, the host's ranges, the axes and the window placement.
// Loaded from the per-user registry key
// "Software\Kestrowan\Axiscope\4.0\TraceSettings" (one subkey per section,
// every value text) and written back when the window goes away.
//
// Stored numbers are outside input: they are parsed strictly ("nan", "inf",
// hex are unreadable and fall back to the default) and Buffer is kept
// within 1 .. kBufferLimit, because a fixed X axis pre-fills that many
// points.
#include <QString>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "shared/TraceMode.h"

namespace scopelane {

inline constexpr int32_t kBufferLimit = 1000000;
inline constexpr double kYSpanMin = 5, kYSpanMax = 10000000;
inline constexpr double kXSpanMin = 50, kXSpanMax = 120000;
inline constexpr double kFinite = 8.5e307;

// How a recording ends. The numbers are those stored as "TriggerKind".
enum class TriggerKind : uint8_t {
  Continuous = 1,       // "Kontinuierlich": until stopped
  SingleShot = 2,       // "Single Shot": a threshold crossing in the window
  ControllerEvent = 3,  // "Triggerereignis": an event the controller reports
};

class TTriggerSettings {
 public:
  TTriggerSettings(double xMinRange, double xMaxRange);

  TriggerKind kind = TriggerKind::Continuous;
  uint8_t source = 1;  // single shot: 1 curve 1, 2 curve 2
  int32_t threshold = 0;
  int32_t delayMax = 0;
  double xMinRange;
  double xMaxRange;
  bool above = false;
  bool below = false;
  bool fired = false;
  int32_t stopTime = 0;

  void Clear();
  bool Crossing(int32_t value1, int32_t value2, bool curve2Active);
  void Fire(double axisMin, double axisMax);
  bool StopTest(double x);
  bool Finished() const { return !fired && stopTime > 0; }
  // "Triggermode: " + the state, in the program's language.
  QString StateText() const;
};

class TTraceSettings {
 public:
  explicit TTraceSettings(bool loadAll = true);
  ~TTraceSettings();
  TTraceSettings(const TTraceSettings&) = delete;
  TTraceSettings& operator=(const TTraceSettings&) = delete;

  TTraceMode mode;
  TTriggerSettings trigger{50, 120000};
  int32_t bufferMin = 1, bufferMax = 1;
  int32_t sampleTimeMin = 1, sampleTimeMax = 1;
  double Y1Maximum = 3000, Y1Minimum = 0;
  bool AutoscaleCurve1 = false;
  int32_t Y1ZeroPointMovement = -1;
  double Y2Maximum = 3000, Y2Minimum = 0;
  bool AutoscaleCurve2 = false;
  int32_t Y2ZeroPointMovement = -1;
  double XMaximum = 10000, XMinimum = 0;
  bool AutoscaleX = false;
  bool recordingAutoscaleX = false;
  bool zoomMode = false;
  bool FixXAxis = false;
  int32_t BufferCurveValuesLimit = 50000;
  int32_t GraphWinLeft = 0, GraphWinTop = 0, GraphWinWidth = 630, GraphWinHeight = 360;
  int32_t ToolbarGeneralLeft = 11, ToolbarGeneralWinTop = 2;
  int32_t ToolbarCurvesSelectLeft = 11, ToolbarCurvesSelectTop = 28;

  void LoadSettings(bool loadAll);
  // false when the registry could not be written.
  bool SaveSettings();
  void SetDefaults();

  int32_t SetBufferRange(int32_t min, int32_t max);
  int32_t SetSampleTimeRange(int32_t min, int32_t max);
  void SetTriggerDelayMax(int32_t max);

  void SetY1Range(double min, double max);
  void SetY2Range(double min, double max);
  static void CorrectYRange(double& min, double& max);

  static bool YMayDouble(double min, double max);
  static bool YMayHalve(double min, double max);
  static bool XMayDouble(double min, double max);
  static bool XMayHalve(double min, double max);
  bool Y1MayDouble() const { return YMayDouble(Y1Minimum, Y1Maximum); }
  bool Y1MayHalve() const { return YMayHalve(Y1Minimum, Y1Maximum); }
  bool Y2MayDouble() const { return YMayDouble(Y2Minimum, Y2Maximum); }
  bool Y2MayHalve() const { return YMayHalve(Y2Minimum, Y2Maximum); }
  void DoubleY1() { SetY1Range(Y1Minimum * 2, Y1Maximum * 2); }
  void HalveY1() { SetY1Range(Y1Minimum * 0.5, Y1Maximum * 0.5); }
  void DoubleY2() { SetY2Range(Y2Minimum * 2, Y2Maximum * 2); }
  void HalveY2() { SetY2Range(Y2Minimum * 0.5, Y2Maximum * 0.5); }
  void DoubleX();
  void HalveX();

  void SetFixXAxis(bool on);
  void SetAutoscaleX(bool on);
  void SetRunning(bool on);
  bool Running() const { return mode.IsRunning(); }

  static const char* kKey;

 private:
  void ReadFreeXRange();
};

}  // namespace scopelane

#pragma once
// TTraceForm, the trace window: records up to two drive signals that the
// host passes one sample at a time, plots them against time in ms on the
// chart adapter, scales, shifts and zooms the axes, exports and prints.
//
// The samples live in the window's own model (one vector pair per curve);
// while recording they are pushed to the chart on the 100 ms redraw tick
// only, so a sample costs an append and the chart draws once a tick.
#include <QPoint>
#include <memory>
#include <vector>

#include "TraceSettings.h"
#include "Validator.h"
#include "tracebase/TraceBasisForm.h"
#include "zchart/ChartAdapter.h"
#include "zchart/SampleTimeCalc.h"

class QAction;
class QComboBox;
class QSpinBox;
class QTimer;
class QToolBar;
class QPrinter;

namespace scopelane {

struct TraceCurve {
  std::vector<double> x, y;
  double min = 0, max = 0;  // extremes of y (valid when not empty and not stale)
  bool extremesStale = false;
  std::size_t pushed = 0;   // points the chart has
  // Min/max per bucket of kBucket points, built as points arrive: what the
  // chart gets instead of the points when far more are in view than pixels.
  static constexpr std::size_t kBucket = 64;
  std::vector<double> bx, by;
  std::size_t bucketed = 0;  // points covered by complete buckets
  bool chartDecimated = false;
  std::size_t chartDecimatedFor = 0;  // size of the curve when last pushed decimated
  void UpdateBuckets();
  std::size_t dirtyLo = SIZE_MAX, dirtyHi = 0;  // overwritten in place since the last push
  bool pushAll = true;
  void Clear() {
    x.clear();
    y.clear();
    min = max = 0;
    extremesStale = false;
    pushed = 0;
    dirtyLo = SIZE_MAX;
    dirtyHi = 0;
    pushAll = true;
    bx.clear();
    by.clear();
    bucketed = 0;
    chartDecimated = false;
    chartDecimatedFor = 0;
  }
  bool Empty() const { return y.empty(); }
  void Extremes();
};

class TTraceForm : public TTraceBasisForm {
  Q_OBJECT
 public:
  explicit TTraceForm(QWidget* owner = nullptr);
  ~TTraceForm() override;

  // ---- host operations ----
  void SetHostWindow(ZHWND host, bool reset) override;
  void GetTraceMode(TTraceMode& mode) override;
  void NewSample(int32_t value1, int32_t value2, int32_t timeCode) override;
  void SetTriggerDelayMax(int32_t max) override;
  void SetBufferRange(int32_t min, int32_t max) override;
  void SetSampleTimeRange(int32_t min, int32_t max) override;
  void SetSampleTime(float msPerUnit) override;
  void TriggerEvent(int32_t triggerMode) override;

  // ---- for tests, benchmarks and the dialog ----
  TTraceSettings& Settings() { return *settings_; }
  zchart::TChartAdapter* Chart() const { return chart_; }
  const TraceCurve& Curve(int i) const { return i == 0 ? curve1_ : curve2_; }
  const zchart::TSampleTimeCalc& SampleTimeCalc() const { return *calc_; }
  bool Recording() const;
  int RingIndex() const { return ring_; }
  // One tick of the redraw timer.
  void Redraw();
  void Start();
  void Stop();

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildUi();
  QAction* MakeAction(const char* name, const QString& text, const QString& hint = QString(), bool checkable = false);
  void ResetChart();
  void TimerControl();
  void AddPoint(int curve, double value, double period);
  void TriggerCheck(int32_t v1, int32_t v2, int32_t period);
  void PushData();
  void ApplyY(int curve);
  void ApplyY1();
  void ApplyY2();
  void ApplyYAxes();
  void ApplyX(bool full);
  void ApplyAllAxes(bool fullX);
  void ShiftAxis(zchart::Axis axis, int32_t offset, double span);
  void OffsetFromAxis(int curve);
  void UpdateActions();
  void ShowTrigger();
  void FillCurveBoxes();
  void ShowSource(int box);
  void ApplyCurveBox(int box);
  void CurveTitles();
  bool BoxEditing(QComboBox* box) const;
  void SetBoxEditing(QComboBox* box, bool on);
  bool VisibleIndexRange(const TraceCurve& c, std::size_t& first, std::size_t& last) const;
  void PlaceWindow();
  void StorePlacement();
  bool Source2Active() const { return settings_->mode.Source2 != 255; }
  bool Y1Enabled() const { return !settings_->AutoscaleCurve1 && !settings_->zoomMode; }
  bool Y2Enabled() const { return !settings_->AutoscaleCurve2 && !settings_->zoomMode && Source2Active(); }
  bool PanVerticalAllowed() const;
  bool PanHorizontalAllowed() const;

  // actions
  void OnAutoY(int curve, bool on);
  void OnAutoX(bool on);
  void OnScaleY(int curve, bool doubling);
  void OnScaleX(bool doubling);
  void OnAutofang(int curve);
  void OnZoom(bool on);
  void OnOffsetChanged(int curve, int value);
  void OnMouseMoved(QPoint pos, Qt::MouseButtons buttons);
  void OnMouseReleased(QPoint pos, Qt::MouseButton button);
  void OnMouseLeft();
  void OnSettings();
  void OnSaveCsv(bool all);
  void OnSavePicture();
  void OnPrint();
  void WithTitleAndLegend(const std::function<void()>& f);

  std::unique_ptr<TTraceSettings> settings_;
  std::unique_ptr<zchart::TSampleTimeCalc> calc_;
  TIntMinMaxValidator curveCodeValidator_{0, 65535};
  TIntMinMaxValidator offsetValidator_{INT32_MIN, INT32_MAX};
  QPoint lastMouse_{-1, -1};
  bool mouseDown_ = false;
  bool dropNext_ = true;
  int ring_ = 0;
  double lastX_ = 0;   // x of the newest plotted point of curve 1
  bool firstActivation_ = true;
  bool applying_ = false;

  zchart::TChartAdapter* chart_ = nullptr;
  int series1_ = 0, series2_ = 1;
  TraceCurve curve1_, curve2_;
  QTimer* timerDrawChart_ = nullptr;
  QToolBar* toolBarGeneral_ = nullptr;
  QToolBar* toolBarCurveTypes_ = nullptr;
  QComboBox* comboCurve_[2] = {};
  QSpinBox* spinOffset_[2] = {};

 public:
  QAction *acGrafikStart = nullptr, *acGrafikStop = nullptr, *acEinstellungen = nullptr;
  QAction *acSkalCurve1Autom = nullptr, *acSkalCurve2Autom = nullptr, *acSkalXAutom = nullptr;
  QAction *acSkalY1Plus = nullptr, *acSkalY1Minus = nullptr, *acSkalY2Plus = nullptr, *acSkalY2Minus = nullptr;
  QAction *acSkalXPlus = nullptr, *acSkalXMinus = nullptr;
  QAction *acAutofCurve1 = nullptr, *acAutofCurve2 = nullptr, *acAutofCurveBoth = nullptr;
  QAction* acZoom = nullptr;
  QAction *acSpeichernBitmap = nullptr, *acSpeichernAllASCII = nullptr, *acSpeichernCurrentViewASCII = nullptr;
  QAction *acPrintDlg = nullptr, *acBeenden = nullptr;
};

// The package-wide last PC interval of the sample-time measurement.
float& PackageLastInterval();

// Chooses the printer for "D&rucken...": the platform's print dialog, which a
// person answers, or a script or test with a PDF path.
bool ChoosePrinter(QPrinter& printer, QWidget* parent);

}  // namespace scopelane

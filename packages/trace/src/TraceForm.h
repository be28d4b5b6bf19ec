#pragma once
// TTraceForm, the trace window: records up to two drive signals that the
// host passes one sample at a time, plots them against time in ms on the
// chart adapter, scales, shifts and zooms the axes, exports and prints.
//
// The samples live in the window's model (TraceModel.h), which the chart
// draws from; while recording the chart redraws on the 100 ms tick only, so
// a sample costs an append and the chart draws once a tick.
#include <QPoint>
#include <memory>
#include <vector>

#include "TraceModel.h"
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
  const TTraceModel& Model() const { return *model_; }
  const TTraceCurve& Curve(int i) const { return model_->Curve(i); }
  const zchart::TSampleTimeCalc& SampleTimeCalc() const { return *calc_; }
  bool Recording() const;
  int RingIndex() const { return model_->RingIndex(); }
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
  void StopRecording(bool tellHost);
  void ResetChart();
  void TimerControl();
  void FollowNewPoint(double x);
  void HandleTrigger(TTraceModel::TriggerStep step);
  TimeSpan TimeAxis() const;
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
  std::unique_ptr<TTraceModel> model_;
  TIntMinMaxValidator curveCodeValidator_{0, 65535};
  TIntMinMaxValidator offsetValidator_{INT32_MIN, INT32_MAX};
  QPoint lastMouse_{-1, -1};
  bool mouseDown_ = false;
  bool firstActivation_ = true;
  bool applying_ = false;

  zchart::TChartAdapter* chart_ = nullptr;
  int series1_ = 0, series2_ = 1;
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

/*
 * Runs the trace window: the host feeds samples into NewSample, the model stores them in two
 * curves, and the chart draws from those curves. User actions go through Guarded handlers that
 * change settings_, push the result to the chart with ApplyX and ApplyY, and refresh the buttons
 * through UpdateActions. settings_ is the shared state of window, model and dialog, so it is
 * changed before the calls that read it. While recording, a timer redraws the chart; otherwise the
 * handlers replot at once. PostTraceRequest follows changes of source, visibility or running
 * state.
 */
#include "TraceForm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QComboBox>
#include <QDate>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QSpinBox>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "FormTraceSettings.h"
#include "TraceExport.h"
#include "TraceText.h"
#include "platform/BusyCursor.h"
#include "platform/Codec1252.h"
#include "platform/Dialogs.h"
#include "platform/Guarded.h"

namespace scopelane {

using zchart::Axis;

namespace {
const QColor kWindowColour(Qt::white);
const QColor kEditColour(0xBF, 0xCD, 0xDB);  // the inactive caption colour

using zplat::Guarded;

// Drops the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2. NaN and infinity give 0,
// which keeps NaN away from the clamp in ToInt.
double Trunc(double v) { return std::isfinite(v) ? std::trunc(v) : 0; }
// The window's texts through the program's language module.
QString Tr(const char* s) { return QCoreApplication::translate("TTraceForm", s); }
// The clamp comes before the cast because converting a double outside the int32 range is
// undefined. 3e9 gives 2147483647, while infinity has already become 0 in Trunc.
int32_t ToInt(double v) { return static_cast<int32_t>(std::clamp(Trunc(v), -2147483648.0, 2147483647.0)); }
}  // namespace

// One value shared by all trace windows. The constructor hands its address to the sample time
// calculator, so the storage has to outlive every window; a function-local static does.
float& PackageLastInterval() {
  static float interval = 0;
  return interval;
}

// ---------------------------------------------------------------------------

TTraceForm::TTraceForm(QWidget* owner)
    : TTraceBasisForm(owner),
      settings_(std::make_unique<TTraceSettings>(true)),
      calc_(std::make_unique<zchart::TSampleTimeCalc>(21, zchart::TSampleTimeCalc::Variant::Trace,
                                                      &PackageLastInterval())),
      model_(std::make_unique<TTraceModel>(*settings_, *calc_)) {
  setObjectName(QStringLiteral("TraceForm"));
  setWindowTitle(Tr("Grafische Analyse der Antriebsparameter"));
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // Creates the chart, the timer, the actions and the boxes. Every call below uses them, so
  // nothing that touches the chart may move above this line.
  BuildUi();
  resize(628, 431);
  // Initialisation: zoom with Shift + left button, pan with the left button,
  // title and legend hidden, axes applied, chart reset, timer off.
  chart_->SetTitle(Str(10211));
  chart_->SetTitleVisible(false);
  chart_->SetLegendVisible(false);
  ApplyAllAxes(false);
  // Comes after ApplyAllAxes(false), which does not load the stored X range: this call gives a
  // free time axis its first range, starting at 0.
  ResetChart();
  UpdateActions();
}

// Members such as model_ are destroyed before the QObject base deletes the child widgets. Without
// taking back the two sources, the chart would still hold pointers to curves that no longer exist.
TTraceForm::~TTraceForm() {
  timerDrawChart_->stop();
  // The chart outlives the model by a little (children go with the base).
  chart_->SetSeriesSource(series1_, nullptr);
  chart_->SetSeriesSource(series2_, nullptr);
  // The settings object writes the registry when it goes.
}

// The action is a child of the window, which deletes it. Without a hint the tips stay unset, and
// Qt then derives the tool tip from the caption.
QAction* TTraceForm::MakeAction(const char* name, const QString& text, const QString& hint, bool checkable) {
  auto* a = new QAction(text, this);
  a->setObjectName(QString::fromLatin1(name));
  if (!hint.isEmpty()) {
    a->setToolTip(hint);
    a->setStatusTip(hint);
  }
  a->setCheckable(checkable);
  return a;
}

// Builds everything once, from the constructor. The actions come first because menu and tool bars
// share the same objects: one setEnabled or setChecked in UpdateActions changes both places.
void TTraceForm::BuildUi() {
  const auto U = Tr;
  acGrafikStart = MakeAction("acGrafikStart", U("&Start"), U("Grafikanzeige starten"), true);
  acGrafikStart->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
  acGrafikStop = MakeAction("acGrafikStop", U("Sto&p"), U("Grafikanzeige stoppen"), true);
  acGrafikStop->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
  // An action group is exclusive by default, so Start and Stop act as a pair of which one is
  // checked. The window begins with Stop.
  auto* group = new QActionGroup(this);
  group->addAction(acGrafikStart);
  group->addAction(acGrafikStop);
  acGrafikStop->setChecked(true);
  acEinstellungen = MakeAction("acEinstellungen", U("&Einstellungen..."));
  acSkalCurve1Autom = MakeAction("acSkalCurve1Autom", U("&Automatisch"), U("Automatische Skalierung Y1"), true);
  acSkalCurve2Autom = MakeAction("acSkalCurve2Autom", U("A&utomatisch"), U("Automatische Skalierung Y2"), true);
  acSkalXAutom = MakeAction("acSkalXAutom", U("Au&tomatisch"), U("Automatische Skalierung X"), true);
  acSkalY1Plus = MakeAction("acSkalY1Plus", U("&Skalierung Y1+"), U("Skalierung Y1+"));
  acSkalY1Minus = MakeAction("acSkalY1Minus", U("S&kalierung Y1-"), U("Skalierung Y1-"));
  acSkalY2Plus = MakeAction("acSkalY2Plus", U("Ska&lierung Y2+"), U("Skalierung Y2+"));
  acSkalY2Minus = MakeAction("acSkalY2Minus", U("Ska&lierung Y2-"), U("Skalierung Y2-"));
  acSkalXPlus = MakeAction("acSkalXPlus", U("Skalierung X+"), U("Skalierung X+"));
  acSkalXMinus = MakeAction("acSkalXMinus", U("Skalierung X-"), U("Skalierung X-"));
  acAutofCurve1 = MakeAction("acAutofCurve1", U("&Kurve 1"));
  acAutofCurve2 = MakeAction("acAutofCurve2", U("K&urve 2"));
  acAutofCurveBoth = MakeAction("acAutofCurveBoth", U("&Beide Kurve"));
  acZoom = MakeAction("acZoom", U("&Zoom"), U("Zoomen mit Shift + Ziehen mit der Maus"), true);
  acSpeichernBitmap = MakeAction("acSpeichernBitmap", U("als &Bitmap"));
  acSpeichernAllASCII = MakeAction("acSpeichernAllASCII", U("&Alles als ASCII-Tabelle"));
  acSpeichernCurrentViewASCII = MakeAction("acSpeichernCurrentViewASCII", U("&Fensterinhalt als ASCII-Tabelle"));
  acPrintDlg = MakeAction("acPrintDlg", U("D&rucken..."));
  acBeenden = MakeAction("acBeenden", U("B&eenden"));
  // Short texts on the tool bar, so it shows whole; the menu keeps the
  // captions and the tips say what each button does.
  acSkalCurve1Autom->setIconText(U("Auto Y1"));
  acSkalCurve2Autom->setIconText(U("Auto Y2"));
  acSkalXAutom->setIconText(U("Auto X"));
  acSkalY1Plus->setIconText(U("Y1+"));
  acSkalY1Minus->setIconText(U("Y1-"));
  acSkalY2Plus->setIconText(U("Y2+"));
  acSkalY2Minus->setIconText(U("Y2-"));
  acSkalXPlus->setIconText(U("X+"));
  acSkalXMinus->setIconText(U("X-"));

  // Handlers on "triggered": setting a checked state in code runs none.
  connect(acGrafikStart, &QAction::triggered, this, [this] { Guarded("start", [this] { Start(); }); });
  connect(acGrafikStop, &QAction::triggered, this, [this] { Guarded("stop", [this] { Stop(); }); });
  connect(acEinstellungen, &QAction::triggered, this, [this] { Guarded("settings", [this] { OnSettings(); }); });
  // For a checkable action, triggered passes the new state, so the handler gets the value the user
  // has just switched to.
  connect(acSkalCurve1Autom, &QAction::triggered, this, [this](bool on) { Guarded("auto", [&] { OnAutoY(0, on); }); });
  connect(acSkalCurve2Autom, &QAction::triggered, this, [this](bool on) { Guarded("auto", [&] { OnAutoY(1, on); }); });
  connect(acSkalXAutom, &QAction::triggered, this, [this](bool on) { Guarded("auto", [&] { OnAutoX(on); }); });
  connect(acSkalY1Plus, &QAction::triggered, this, [this] { Guarded("scale", [&] { OnScaleY(0, true); }); });
  connect(acSkalY1Minus, &QAction::triggered, this, [this] { Guarded("scale", [&] { OnScaleY(0, false); }); });
  connect(acSkalY2Plus, &QAction::triggered, this, [this] { Guarded("scale", [&] { OnScaleY(1, true); }); });
  connect(acSkalY2Minus, &QAction::triggered, this, [this] { Guarded("scale", [&] { OnScaleY(1, false); }); });
  connect(acSkalXPlus, &QAction::triggered, this, [this] { Guarded("scale", [&] { OnScaleX(true); }); });
  connect(acSkalXMinus, &QAction::triggered, this, [this] { Guarded("scale", [&] { OnScaleX(false); }); });
  connect(acAutofCurve1, &QAction::triggered, this, [this] { Guarded("autofang", [&] { OnAutofang(0); }); });
  connect(acAutofCurve2, &QAction::triggered, this, [this] { Guarded("autofang", [&] { OnAutofang(1); }); });
  connect(acAutofCurveBoth, &QAction::triggered, this, [this] {
    Guarded("autofang", [&] {
      OnAutofang(0);
      OnAutofang(1);
    });
  });
  connect(acZoom, &QAction::triggered, this, [this](bool on) { Guarded("zoom", [&] { OnZoom(on); }); });
  connect(acSpeichernBitmap, &QAction::triggered, this, [this] { Guarded("save", [&] { OnSavePicture(); }); });
  connect(acSpeichernAllASCII, &QAction::triggered, this, [this] { Guarded("save", [&] { OnSaveCsv(true); }); });
  connect(acSpeichernCurrentViewASCII, &QAction::triggered, this,
          [this] { Guarded("save", [&] { OnSaveCsv(false); }); });
  connect(acPrintDlg, &QAction::triggered, this, [this] { Guarded("print", [&] { OnPrint(); }); });
  // Ends in closeEvent, which hides the window and keeps the object.
  connect(acBeenden, &QAction::triggered, this, [this] { close(); });

  // Menu "&Trace".
  QMenu* menu = menuBar()->addMenu(U("&Trace"));
  menu->setObjectName("MenuTrace");
  menu->addAction(acGrafikStart);
  menu->addAction(acGrafikStop);
  menu->addSeparator();
  menu->addAction(acEinstellungen);
  menu->addSeparator();
  menu->addAction(acSkalCurve1Autom);
  menu->addAction(acSkalY1Plus);
  menu->addAction(acSkalY1Minus);
  menu->addAction(acSkalCurve2Autom);
  menu->addAction(acSkalY2Plus);
  menu->addAction(acSkalY2Minus);
  menu->addAction(acSkalXAutom);
  menu->addAction(acSkalXPlus);
  menu->addAction(acSkalXMinus);
  QMenu* fang = menu->addMenu(U("Auto&fang"));
  fang->addAction(acAutofCurve1);
  fang->addAction(acAutofCurve2);
  fang->addAction(acAutofCurveBoth);
  menu->addAction(acZoom);
  menu->addSeparator();
  QMenu* save = menu->addMenu(U("Sp&eichern"));
  save->addAction(acSpeichernBitmap);
  save->addAction(acSpeichernAllASCII);
  save->addAction(acSpeichernCurrentViewASCII);
  menu->addAction(acPrintDlg);
  menu->addSeparator();
  menu->addAction(acBeenden);

  toolBarGeneral_ = new QToolBar(U("ToolBarGeneral"), this);
  toolBarGeneral_->setObjectName("ToolBarGeneral");
  toolBarGeneral_->addAction(acGrafikStart);
  toolBarGeneral_->addAction(acGrafikStop);
  toolBarGeneral_->addSeparator();
  toolBarGeneral_->addAction(acSkalCurve1Autom);
  toolBarGeneral_->addAction(acSkalY1Plus);
  toolBarGeneral_->addAction(acSkalY1Minus);
  // The tool bar order is Y1 buttons, Y1 offset, Y2 buttons, Y2 offset. The first pass therefore
  // also adds the buttons of the second curve, after its own box.
  for (int i = 0; i < 2; ++i) {
    spinOffset_[i] = new QSpinBox(this);
    spinOffset_[i]->setObjectName(i == 0 ? "SpinOffsetY1" : "SpinOffsetY2");
    spinOffset_[i]->setRange(INT_MIN, INT_MAX);
    spinOffset_[i]->setMinimumWidth(60);
    spinOffset_[i]->setMaximumWidth(80);  // offsets are a few label steps, not the int32 range the box allows
    spinOffset_[i]->installEventFilter(this);
    // valueChanged also fires when code sets a new value. OffsetFromAxis and OnAutofang rely on
    // that; ApplyY and SetHostWindow block the signal because they set the axis themselves.
    connect(spinOffset_[i], qOverload<int>(&QSpinBox::valueChanged), this,
            [this, i](int v) { Guarded("offset", [&] { OnOffsetChanged(i, v); }); });
    if (i == 0) {
      toolBarGeneral_->addWidget(spinOffset_[0]);
      toolBarGeneral_->addSeparator();
      toolBarGeneral_->addAction(acSkalCurve2Autom);
      toolBarGeneral_->addAction(acSkalY2Plus);
      toolBarGeneral_->addAction(acSkalY2Minus);
    } else {
      toolBarGeneral_->addWidget(spinOffset_[1]);
    }
  }
  toolBarGeneral_->addSeparator();
  toolBarGeneral_->addAction(acSkalXAutom);
  toolBarGeneral_->addAction(acSkalXPlus);
  toolBarGeneral_->addAction(acSkalXMinus);
  toolBarGeneral_->addSeparator();
  toolBarGeneral_->addAction(acZoom);
  toolBarGeneral_->addAction(acPrintDlg);
  addToolBar(Qt::TopToolBarArea, toolBarGeneral_);

  toolBarCurveTypes_ = new QToolBar(U("ToolBarCurveTypes"), this);
  toolBarCurveTypes_->setObjectName("ToolBarCurveTypes");
  for (int i = 0; i < 2; ++i) {
    toolBarCurveTypes_->addWidget(new QLabel(i == 0 ? U("Kurve 1:") : U("Kurve 2:"), this));
    auto* box = new QComboBox(this);
    box->setObjectName(i == 0 ? "Combo_Curve1" : "Combo_Curve2");
    box->setEditable(true);
    // A typed code is applied by ApplyCurveBox and must not become a new list entry, because the
    // entries carry the codes as item data.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumWidth(150);
    box->lineEdit()->installEventFilter(this);
    SetBoxEditing(box, false);
    // activated comes from a choice by the user, not from setCurrentIndex, so ShowSource can
    // change the box without starting ApplyCurveBox again.
    connect(box, qOverload<int>(&QComboBox::activated), this, [this, i](int) {
      Guarded("curve", [&] {
        SetBoxEditing(comboCurve_[i], false);
        ApplyCurveBox(i);
      });
    });
    comboCurve_[i] = box;
    toolBarCurveTypes_->addWidget(box);
  }
  addToolBarBreak(Qt::TopToolBarArea);
  addToolBar(Qt::TopToolBarArea, toolBarCurveTypes_);

  chart_ = new zchart::TChartAdapter(this);
  chart_->SetObjectName(QStringLiteral("ChartTrace"));
  series1_ = chart_->AddSeries(U("Kurve 1"), Qt::red, Axis::Left);
  series2_ = chart_->AddSeries(U("Kurve 2"), Qt::darkGreen, Axis::Right);
  chart_->SetSeriesSource(series1_, &model_->Curve(0));
  chart_->SetSeriesSource(series2_, &model_->Curve(1));
  chart_->SetAxisTitle(Axis::Bottom, U("ms"));
  chart_->SetLegendAtBottom(true);
  // Gives true for a range that ends at or before the newest point of the first curve. With a last
  // X of 500, the range 100 to 400 gives true and 200 to 600 gives false; an empty curve gives
  // false.
  chart_->SetHorizontalPanVeto([this](const zchart::Range& r) {
    return !Curve(0).Empty() && r.max <= Curve(0).LastX();
  });
  chart_->Widget()->setMouseTracking(true);
  connect(chart_, &zchart::TChartAdapter::MouseMoved, this,
          [this](QPoint p, Qt::MouseButtons b) { Guarded("mouse", [&] { OnMouseMoved(p, b); }); });
  connect(chart_, &zchart::TChartAdapter::MousePressed, this, [this](QPoint, Qt::MouseButton b, Qt::KeyboardModifiers) {
    if (b == Qt::LeftButton) mouseDown_ = true;
  });
  connect(chart_, &zchart::TChartAdapter::MouseReleased, this,
          [this](QPoint p, Qt::MouseButton b) { Guarded("mouse", [&] { OnMouseReleased(p, b); }); });
  connect(chart_, &zchart::TChartAdapter::MouseLeft, this, [this] { OnMouseLeft(); });
  // The chart draws the model for the new view.
  auto viewChanged = [this] {
    // Nothing is drawn here during a recording, since the next timer tick shows the new view
    // anyway.
    Guarded("view", [&] {
      if (!Recording()) chart_->Replot(true);
    });
  };
  connect(chart_, &zchart::TChartAdapter::Zoomed, this, viewChanged);
  connect(chart_, &zchart::TChartAdapter::AxisDragged, this, viewChanged);
  // The start of a manual Y axis is its offset times the label increment, so the ranges are worked
  // out again for the new chart size.
  connect(chart_, &zchart::TChartAdapter::Resized, this, [this] { Guarded("resize", [&] { ApplyYAxes(); }); });
  setCentralWidget(chart_->Widget());

  timerDrawChart_ = new QTimer(this);
  timerDrawChart_->setObjectName("TimerDrawChart");
  // Ten redraws a second at most, however fast the samples come: NewSample changes model and axes
  // but leaves the drawing to this timer.
  timerDrawChart_->setInterval(100);
  connect(timerDrawChart_, &QTimer::timeout, this, [this] { Guarded("redraw", [&] { Redraw(); }); });
}

// ---- host operations ----

void TTraceForm::SetHostWindow(ZHWND host, bool reset) {
  TTraceBasisForm::SetHostWindow(host, reset);
  acGrafikStop->setChecked(true);
  acGrafikStart->setChecked(false);
  settings_->SetRunning(false);
  if (reset) settings_->SetDefaults();
  PlaceWindow();
  FillCurveBoxes();
  CurveTitles();
  acSkalCurve1Autom->setChecked(settings_->AutoscaleCurve1);
  acSkalCurve2Autom->setChecked(settings_->AutoscaleCurve2);
  acSkalXAutom->setChecked(settings_->AutoscaleX);
  for (int i = 0; i < 2; ++i) {
    spinOffset_[i]->setRange(INT_MIN, INT_MAX);
    // Blocked because OnOffsetChanged would shift the axis by its present span, before
    // ApplyAllAxes below has loaded the stored range.
    QSignalBlocker b(spinOffset_[i]);
    spinOffset_[i]->setValue(i == 0 ? settings_->Y1ZeroPointMovement : settings_->Y2ZeroPointMovement);
  }
  // Has to come before ApplyAllAxes(true). For a free axis with a stored range of 200 to 700 this
  // call shows 0 to 500, and ApplyX(true) then sets 200 to 700.
  ResetChart();
  ApplyAllAxes(true);
  UpdateActions();
  ShowTrigger();
  lastMouse_ = QPoint(-1, -1);
  TimerControl();
}

// Running is taken from Recording and not from the stored flag, so a hidden window reports 0 even
// while its recording is still switched on.
void TTraceForm::GetTraceMode(TTraceMode& mode) {
  mode = settings_->mode;
  mode.Running = Recording() ? 1 : 0;
  mode.SamplePeriod = static_cast<double>(calc_->Factor());
}

void TTraceForm::SetTriggerDelayMax(int32_t max) {
  // The parameter is an int32 but only the range of a short is accepted: 32767 passes, 32768
  // throws. The check comes first, so a refused value changes nothing.
  if (max < -32768 || max > 32767)
    throw std::runtime_error(std::string("Error in TTraceForm::SetTriggerDelayMax! ") + kLfCr +
                             "Parameter maxVal is not in range of short!");
  settings_->SetTriggerDelayMax(max);
}

void TTraceForm::SetBufferRange(int32_t min, int32_t max) {
  // Only the upper end is capped at kBufferLimit; the lower end is passed on as given. The
  // settings change before ClampRing, because the model works on the same settings object.
  settings_->SetBufferRange(min, std::min(max, kBufferLimit));
  model_->ClampRing();
}

void TTraceForm::SetSampleTimeRange(int32_t min, int32_t max) { settings_->SetSampleTimeRange(min, max); }

void TTraceForm::SetSampleTime(float msPerUnit) {
  // The factor is held twice, in the calculator and in the mode record. Both are set together so
  // that they agree.
  calc_->SetFactor(msPerUnit);
  settings_->mode.SamplePeriod = static_cast<double>(msPerUnit);
}

// A hidden window does not count as recording, although its Running flag stays set. That is why
// showEvent and hideEvent have to adjust the timer and post a request again.
bool TTraceForm::Recording() const { return isVisible() && settings_->Running(); }

// Entry point for each sample of the host. A time code of 0 ends the recording, and a sample that
// arrives while stopped calls Stop as well, which posts the request again so the host hears the
// state.
void TTraceForm::NewSample(int32_t value1, int32_t value2, int32_t timeCode) {
  Guarded("sample", [&] {
    if (!settings_->Running() || timeCode == 0) {
      Stop();
      return;
    }
    const std::optional<TTraceModel::Added> added = model_->Add(value1, value2, timeCode, Source2Active());
    // The model may take no point from a sample; axis and trigger are then left alone.
    if (!added) return;
    // The axis moves before the trigger is checked, because CheckTrigger is given the visible time
    // span and that should already include the new point.
    FollowNewPoint(added->x);
    HandleTrigger(model_->CheckTrigger(value1, value2, ToInt(added->period), TimeAxis(), Source2Active()));
  });
}

// The time range now visible, in the form the model takes for the trigger, for catching a point
// and for the export of the current view.
TimeSpan TTraceForm::TimeAxis() const {
  const zchart::Range r = chart_->AxisRange(Axis::Bottom);
  return {r.min, r.max};
}

void TTraceForm::FollowNewPoint(double x) {
  // A free time axis follows the newest point (or spans all of them).
  if (!settings_->FixXAxis && !Curve(0).Empty()) {
    // Scrolling by the distance to the right edge keeps the span and puts the newest point on that
    // edge: with 0 to 500 shown, a point at 520 moves the view to 20 to 520. With automatic
    // scaling the axis runs from the first point to this one.
    if (!settings_->AutoscaleX)
      chart_->ScrollAxis(Axis::Bottom, x - chart_->AxisRange(Axis::Bottom).max);
    else
      chart_->SetAxisRange(Axis::Bottom, Curve(0).X(0), x);
  }
  for (int c = 0; c < 2; ++c) {
    const bool autoY = c == 0 ? settings_->AutoscaleCurve1 : settings_->AutoscaleCurve2;
    if (c == 1 && !Source2Active()) continue;
    double lo = 0, hi = 0;
    // The margin of 1 on each side keeps the axis from shrinking to nothing on a constant signal:
    // a curve that is 5 throughout gets 4 to 6.
    if (autoY && Curve(c).Extremes(lo, hi)) chart_->SetAxisRange(c == 0 ? Axis::Left : Axis::Right, lo - 1, hi + 1);
  }
}

void TTraceForm::HandleTrigger(TTraceModel::TriggerStep step) {
  switch (step) {
    case TTraceModel::TriggerStep::None:
      return;
    case TTraceModel::TriggerStep::Fired:
      ShowTrigger();
      return;
    case TTraceModel::TriggerStep::Stop:
      Stop();
      // Stop refreshes the trigger display only if the trigger had fired, so it is shown here in
      // any case.
      ShowTrigger();
      return;
  }
}

void TTraceForm::TriggerEvent(int32_t triggerMode) {
  Guarded("trigger event", [&] {
    // The model decides, from the event's mode and the recording state, whether this event counts
    // at all.
    if (!model_->TakesEvent(triggerMode, Recording())) return;
    // On a fixed axis a new trace starts from the left edge. The reset comes before FireOnEvent
    // because that call receives the time span, which the reset may have changed.
    if (settings_->FixXAxis) ResetChart();
    if (model_->FireOnEvent(TimeAxis())) ShowTrigger();
  });
}

// ---- recording cycle ----

void TTraceForm::Start() {
  // A second start during a recording returns here, so the points recorded so far are kept.
  if (settings_->Running()) return;
  acGrafikStart->setChecked(true);
  acGrafikStop->setChecked(false);
  // Set before ResetChart and TimerControl, which both ask Recording. In a hidden window the flag
  // is set but the timer stays off until showEvent.
  settings_->SetRunning(true);
  ResetChart();
  TimerControl();
  UpdateActions();
  ShowTrigger();
  PostTraceRequest();
}

void TTraceForm::Stop() { StopRecording(true); }

// Common end of a recording for Stop and OnSettings. It runs in full even if nothing was
// recording; tellHost is false when the caller posts its own request afterwards.
void TTraceForm::StopRecording(bool tellHost) {
  acGrafikStop->setChecked(true);
  acGrafikStart->setChecked(false);
  settings_->SetRunning(false);
  TTriggerSettings& t = settings_->trigger;
  if (t.fired) {
    t.Clear();
    ShowTrigger();
  }
  // The axis has scrolled along with the samples, so the view reached is stored and a later
  // ApplyX(true) brings it back. An automatic or fixed range is not stored, as it would overwrite
  // the range meant for the free axis.
  if (!settings_->AutoscaleX && !settings_->FixXAxis) {
    const zchart::Range r = chart_->AxisRange(Axis::Bottom);
    settings_->XMaximum = r.max;
    settings_->XMinimum = r.min;
  }
  if (tellHost) PostTraceRequest();
  // Needs the cleared Running flag. If the timer was on, it is stopped and one last redraw shows
  // the samples since the last tick.
  TimerControl();
  ApplyX(false);
  UpdateActions();
  if (settings_->AutoscaleX) Redraw();
}

// Empties the model, leaves zoom mode and puts the time axis at its start. The stored settings
// keep their ranges; only the zoom flag is cleared.
void TTraceForm::ResetChart() {
  model_->Reset();
  ClearValue2();
  if (settings_->zoomMode) {
    settings_->zoomMode = false;
    acZoom->setChecked(false);
    chart_->SetZoomEnabled(false);
    chart_->UndoZoom();
  }
  // Skipped for a free axis with automatic scaling, which takes its range from the points.
  // Otherwise the axis starts at 0 with the stored span, and a fixed axis is then set to the
  // buffer length by ApplyX.
  if (!(settings_->AutoscaleX && !settings_->FixXAxis))
    chart_->SetAxisRange(Axis::Bottom, 0, settings_->XMaximum - settings_->XMinimum);
  if (settings_->FixXAxis) ApplyX(true);
  if (!Recording()) chart_->Replot();
}

// Makes the timer match Recording and can be called at any time. A running timer is not started
// again, since that would restart its interval and delay the next redraw.
void TTraceForm::TimerControl() {
  const bool recording = Recording();
  const bool wasOn = timerDrawChart_->isActive();
  if (recording) {
    if (!wasOn) timerDrawChart_->start();
  } else {
    timerDrawChart_->stop();
    if (wasOn) Redraw();
  }
}

void TTraceForm::Redraw() {
  if (!Curve(0).Empty()) ShowValue1(Curve(0).LastValue());
  if (Source2Active() && !Curve(1).Empty()) ShowValue2(Curve(1).LastValue());
  ShowSampleTime(calc_->Mean());
  chart_->Replot();
}

// ---- axes ----

void TTraceForm::ShiftAxis(Axis axis, int32_t offset, double span) {
  // The offset counts label steps, not units. With an increment of 50, an offset of -3 and a span
  // of 400 the axis becomes -150 to 250. The increment is read before the range changes.
  const double inc = chart_->LabelIncrement(axis);
  const double min = static_cast<double>(offset) * inc;
  chart_->SetAxisRange(axis, min, min + span);
}

// An automatic axis fits its points, or stays as it is when there are none. A manual axis is
// rebuilt from the settings, where minimum and maximum supply only the span and the offset decides
// the start.
void TTraceForm::ApplyY(int curve) {
  TTraceSettings& st = *settings_;
  const Axis axis = curve == 0 ? Axis::Left : Axis::Right;
  const bool automatic = curve == 0 ? st.AutoscaleCurve1 : st.AutoscaleCurve2;
  const double min = curve == 0 ? st.Y1Minimum : st.Y2Minimum, max = curve == 0 ? st.Y1Maximum : st.Y2Maximum;
  const int32_t offset = curve == 0 ? st.Y1ZeroPointMovement : st.Y2ZeroPointMovement;
  if (automatic) {
    double lo = 0, hi = 0;
    if (Curve(curve).Extremes(lo, hi)) chart_->SetAxisRange(axis, lo - 1, hi + 1);
  } else {
    // Set first so that ShiftAxis reads the label increment of this span. With -100 to 300, an
    // increment of 50 and an offset of -1, the final range is -50 to 350.
    chart_->SetAxisRange(axis, min, max);
    ShiftAxis(axis, offset, max - min);
  }
  // Without the block, setting the box would call OnOffsetChanged, which shifts the axis a second
  // time, even an automatic one.
  QSignalBlocker b(spinOffset_[curve]);
  spinOffset_[curve]->setValue(offset);
}

void TTraceForm::ApplyY1() { ApplyY(0); }

void TTraceForm::ApplyY2() {
  ApplyY(1);
  chart_->SetSeriesVisible(series2_, Source2Active());
  // Without a second curve the right axis has nothing to label.
  chart_->SetAxisLabelsVisible(Axis::Right, Source2Active());
  // The value display follows the second source: without one, or without points, an old value is
  // removed.
  if (!Curve(1).Empty() && Source2Active())
    ShowValue2(Curve(1).LastValue());
  else
    ClearValue2();
}

void TTraceForm::ApplyYAxes() {
  ApplyY1();
  ApplyY2();
  if (!Recording()) chart_->Replot();
}

// With full set, a free axis loads the stored range; without it, the visible range stays.
// Automatic scaling overrides both as soon as there are points. The timer pauses meanwhile and
// goes on only if it was running before.
void TTraceForm::ApplyX(bool full) {
  const bool wasOn = timerDrawChart_->isActive();
  timerDrawChart_->stop();
  if (settings_->FixXAxis) {
    // The points are sample indices; the labels show them in ms.
    chart_->SetAxisLabelScale(Axis::Bottom, calc_->SampleTimeOf(settings_->mode.Sampletime), 2);
    // The indices run from 0, so a buffer of 1000 gives 0 to 999. The lower bound of 1 keeps a
    // buffer of 0 from producing an end of -1.
    chart_->SetAxisRange(Axis::Bottom, 0, std::max(1, settings_->mode.Buffer) - 1);
  } else {
    // Takes back the ms per index factor that a fixed axis puts on the labels.
    chart_->SetAxisLabelScale(Axis::Bottom, 1, -1);
    if (full) chart_->SetAxisRange(Axis::Bottom, settings_->XMinimum, settings_->XMaximum);
    if (settings_->AutoscaleX && !Curve(0).Empty()) chart_->SetAxisRange(Axis::Bottom, Curve(0).X(0), Curve(0).LastX());
  }
  if (wasOn) timerDrawChart_->start();
  if (!Recording()) chart_->Replot();
}

void TTraceForm::ApplyAllAxes(bool fullX) {
  ApplyX(fullX);
  ApplyYAxes();
}

// The reverse of ShiftAxis, for an axis that was dragged or newly scaled. A minimum of -160 with
// an increment of 50 gives round(-3.2) = -3, and the change handler then moves the axis to -150,
// so it always ends on a label step. An unchanged value emits no signal, hence the direct call.
void TTraceForm::OffsetFromAxis(int curve) {
  const Axis axis = curve == 0 ? Axis::Left : Axis::Right;
  const double inc = chart_->LabelIncrement(axis);
  const double min = chart_->AxisRange(axis).min;
  // With an increment near zero the minimum itself is used, which avoids a division by zero; the
  // clamp then keeps the cast within int.
  const double v = inc > 1e-12 ? std::round(min / inc) : min;
  const int value = static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
  if (spinOffset_[curve]->value() == value)
    OnOffsetChanged(curve, value);  // the change handler runs once in any case
  else
    spinOffset_[curve]->setValue(value);
}

// Stores the offset and moves the axis while keeping its span. Runs for input in the box as well
// as for values set by OffsetFromAxis and OnAutofang.
void TTraceForm::OnOffsetChanged(int curve, int value) {
  if (curve == 0) {
    settings_->Y1ZeroPointMovement = value;
    ShiftAxis(Axis::Left, value, chart_->AxisRange(Axis::Left).Span());
  } else {
    settings_->Y2ZeroPointMovement = value;
    ShiftAxis(Axis::Right, value, chart_->AxisRange(Axis::Right).Span());
  }
  if (!Recording()) chart_->Replot();
}

// Switching automatic scaling off needs a manual range to go on with. If the other curve is
// already manual and has the same unit, its range and offset are copied so that both curves share
// one scale; otherwise the range now visible is kept.
void TTraceForm::OnAutoY(int curve, bool on) {
  if (curve == 0) {
    settings_->AutoscaleCurve1 = on;
    if (!on) {
      // The axis titles hold the units set by CurveTitles, so equal titles mean equal units. Two
      // empty units count as equal too.
      const bool equalUnits = Source2Active() && chart_->AxisTitle(Axis::Left) == chart_->AxisTitle(Axis::Right);
      if (!settings_->AutoscaleCurve2 && Source2Active() && equalUnits) {
        settings_->Y1Minimum = settings_->Y2Minimum;
        settings_->Y1Maximum = settings_->Y2Maximum;
        settings_->Y1ZeroPointMovement = settings_->Y2ZeroPointMovement;
      } else {
        const zchart::Range r = chart_->AxisRange(Axis::Left);
        settings_->SetY1Range(r.min, r.max);
        // The axis is set from the stored values and not from r, so that chart and settings agree
        // before the offset is derived from the axis.
        chart_->SetAxisRange(Axis::Left, settings_->Y1Minimum, settings_->Y1Maximum);
        OffsetFromAxis(0);
      }
    }
  } else {
    settings_->AutoscaleCurve2 = on;
    if (!on) {
      const bool equalUnits = chart_->AxisTitle(Axis::Left) == chart_->AxisTitle(Axis::Right);
      if (!settings_->AutoscaleCurve1 && Source2Active() && equalUnits) {
        settings_->Y2Minimum = settings_->Y1Minimum;
        settings_->Y2Maximum = settings_->Y1Maximum;
        settings_->Y2ZeroPointMovement = settings_->Y1ZeroPointMovement;
      } else {
        const zchart::Range r = chart_->AxisRange(Axis::Right);
        settings_->SetY2Range(r.min, r.max);
        chart_->SetAxisRange(Axis::Right, settings_->Y2Minimum, settings_->Y2Maximum);
        OffsetFromAxis(1);
      }
    }
  }
  ApplyYAxes();
  UpdateActions();
}

void TTraceForm::OnAutoX(bool on) {
  // Taken before SetAutoscaleX, so that the test below sees the state from before the switch.
  const bool wasRecordingAuto = settings_->recordingAutoscaleX;
  settings_->SetAutoscaleX(on);
  ApplyX(true);
  if (!on && wasRecordingAuto && !settings_->Running() && !Curve(0).Empty()) {
    const zchart::Range r = chart_->AxisRange(Axis::Bottom);
    // ApplyX has just loaded the stored range, which may lie far from the data. Scrolling keeps
    // its span and puts the last point on the right edge: 0 to 500 with a last X of 1200 becomes
    // 700 to 1200.
    chart_->ScrollAxis(Axis::Bottom, Curve(0).LastX() - r.max);
  }
  UpdateActions();
  if (!Recording()) chart_->Replot();
}

// The visible range becomes the base for scaling, and it stays unchanged where the limit forbids
// the step. The offset is kept as a count of label steps: at an offset of -2, a step that grows
// from 50 to 100 moves the start from -100 to -200.
void TTraceForm::OnScaleY(int curve, bool doubling) {
  const zchart::Range r = chart_->AxisRange(curve == 0 ? Axis::Left : Axis::Right);
  if (curve == 0) {
    settings_->SetY1Range(r.min, r.max);
    if (doubling ? settings_->Y1MayDouble() : settings_->Y1MayHalve()) doubling ? settings_->DoubleY1() : settings_->HalveY1();
  } else {
    settings_->SetY2Range(r.min, r.max);
    if (doubling ? settings_->Y2MayDouble() : settings_->Y2MayHalve()) doubling ? settings_->DoubleY2() : settings_->HalveY2();
  }
  ApplyX(false);
  ApplyYAxes();
  UpdateActions();
}

// Works like OnScaleY for the time axis. The visible range is stored in any case, so ApplyX(true)
// reloads either the scaled range or the one already shown.
void TTraceForm::OnScaleX(bool doubling) {
  const zchart::Range r = chart_->AxisRange(Axis::Bottom);
  settings_->XMinimum = r.min;
  settings_->XMaximum = r.max;
  if (doubling ? TTraceSettings::XMayDouble(r.min, r.max) : TTraceSettings::XMayHalve(r.min, r.max))
    doubling ? settings_->DoubleX() : settings_->HalveX();
  ApplyX(true);
  UpdateActions();
}

void TTraceForm::OnAutofang(int curve) {
  // The model picks the point for the visible time span; without one the axis stays where it is.
  const std::optional<std::size_t> i = model_->CatchPoint(curve, TimeAxis(), settings_->Running());
  if (!i) return;
  const Axis axis = curve == 0 ? Axis::Left : Axis::Right;
  const zchart::Range r = chart_->AxisRange(axis);
  const double inc = chart_->LabelIncrement(axis);
  // Centres the point: for a value of 1000, a span of 400 and an increment of 50, (1000 - 200) /
  // 50 = 16 steps, so the axis runs from 800 to 1200. The fraction is cut off, so the point can
  // lie up to one step from the middle.
  const double v = inc > 1e-12 ? (Curve(curve).Y(*i) - r.Span() / 2) / inc : 0;
  const int offset = static_cast<int>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
  // In zoom mode only the axis moves, since leaving the zoom reloads the stored settings.
  // Otherwise the offset box stores the value and moves the axis through its handler.
  if (settings_->zoomMode)
    ShiftAxis(axis, offset, r.Span());
  else
    spinOffset_[curve]->setValue(offset);
  if (!Recording()) chart_->Replot();
}

void TTraceForm::OnZoom(bool on) {
  if (settings_->Running()) {
    // The click has already checked the action, so it has to be taken back when zooming is refused
    // during a recording.
    acZoom->setChecked(false);
    return;
  }
  settings_->zoomMode = on;
  chart_->SetZoomEnabled(on);
  if (!on) {
    // Zooming changed only the axes. After the undo, the stored ranges and offsets are applied
    // again.
    chart_->UndoZoom();
    ApplyAllAxes(true);
  }
  UpdateActions();
}

// Dragging concerns both Y axes, so one automatic axis is enough to forbid it; the second counts
// only while it has a source. In zoom mode dragging is always allowed, because nothing of it is
// stored.
bool TTraceForm::PanVerticalAllowed() const {
  if (settings_->zoomMode) return true;
  return !(settings_->AutoscaleCurve1 || (Source2Active() && settings_->AutoscaleCurve2));
}

// A running recording, automatic scaling or a fixed axis sets the time range itself and would undo
// a drag.
bool TTraceForm::PanHorizontalAllowed() const {
  if (settings_->zoomMode) return true;
  return !(settings_->AutoscaleX || settings_->Running() || settings_->FixXAxis);
}

// Derives every enabled and checked state from the settings and the visible ranges, so it has to
// run after each change of either. setChecked does not emit triggered, so no handler is called
// from here.
void TTraceForm::UpdateActions() {
  TTraceSettings& s = *settings_;
  const bool zoom = s.zoomMode, rec = s.Running();
  const zchart::Range y1 = chart_->AxisRange(Axis::Left), y2 = chart_->AxisRange(Axis::Right),
                      x = chart_->AxisRange(Axis::Bottom);
  acSkalCurve1Autom->setEnabled(!zoom);
  acSkalCurve1Autom->setChecked(s.AutoscaleCurve1);
  // Reads the enabled state set two lines above, so the order matters. The same holds for the
  // second curve, the X axis and the entry for both curves.
  const bool y1On = !s.AutoscaleCurve1 && acSkalCurve1Autom->isEnabled();
  acSkalY1Plus->setEnabled(y1On && TTraceSettings::YMayDouble(y1.min, y1.max));
  acSkalY1Minus->setEnabled(y1On && TTraceSettings::YMayHalve(y1.min, y1.max));
  spinOffset_[0]->setEnabled(y1On);
  acAutofCurve1->setEnabled(!s.AutoscaleCurve1 && (rec || !Curve(0).Empty()));
  acSkalCurve2Autom->setEnabled(Source2Active() && !zoom);
  acSkalCurve2Autom->setChecked(s.AutoscaleCurve2);
  const bool y2On = !s.AutoscaleCurve2 && acSkalCurve2Autom->isEnabled();
  acSkalY2Plus->setEnabled(y2On && TTraceSettings::YMayDouble(y2.min, y2.max));
  acSkalY2Minus->setEnabled(y2On && TTraceSettings::YMayHalve(y2.min, y2.max));
  spinOffset_[1]->setEnabled(y2On);
  acAutofCurve2->setEnabled(!s.AutoscaleCurve2 && Source2Active() && (rec || !Curve(1).Empty()));
  acAutofCurveBoth->setEnabled(acAutofCurve1->isEnabled() && acAutofCurve2->isEnabled());
  acSkalXAutom->setEnabled(!s.FixXAxis && !zoom);
  acSkalXAutom->setChecked(s.AutoscaleX);
  const bool xOn = !s.AutoscaleX && acSkalXAutom->isEnabled();
  acSkalXPlus->setEnabled(xOn && TTraceSettings::XMayDouble(x.min, x.max));
  acSkalXMinus->setEnabled(xOn && TTraceSettings::XMayHalve(x.min, x.max));
  acZoom->setEnabled(!rec);
  acZoom->setChecked(zoom);
  // Dragging in the chart follows the same settings as the buttons and is updated with them.
  chart_->SetPanning(PanHorizontalAllowed(), PanVerticalAllowed());
}

void TTraceForm::ShowTrigger() { ShowTriggerState(zplat::ToAnsi(settings_->trigger.StateText())); }

// ---- curve boxes ----

void TTraceForm::FillCurveBoxes() {
  for (int b = 0; b < 2; ++b) {
    QSignalBlocker block(comboCurve_[b]);
    comboCurve_[b]->clear();
    for (int i = 0; i < CurveTypes().Count(); ++i) {
      const TCurveType* t = CurveTypes().Objects(i);
      // The entry with code 255 is offered for the second curve only.
      if (t->code == 255 && b == 0) continue;
      comboCurve_[b]->addItem(zplat::FromAnsi(t->name), t->code);
    }
    // clear() also dropped the displayed text, so the box is set to the stored source again.
    ShowSource(b);
  }
}

// Shows the stored source, never the other way round. A code from the list appears by name; any
// other code appears as a number with index -1, which leaves title and unit empty in CurveTitles.
void TTraceForm::ShowSource(int box) {
  QComboBox* c = comboCurve_[box];
  const int32_t source = box == 0 ? settings_->mode.Source1 : settings_->mode.Source2;
  QSignalBlocker block(c);
  const int i = c->findData(source);
  if (i >= 0) {
    c->setCurrentIndex(i);
    // If the index has not changed, setCurrentIndex does nothing and a half typed text would stay
    // in the box.
    c->setEditText(c->itemText(i));
  } else {
    c->setCurrentIndex(-1);
    c->setEditText(QString::number(source));
  }
}

bool TTraceForm::BoxEditing(QComboBox* box) const { return box->property("editing").toBool(); }

// The state is kept as a property on the box itself. The changed background shows that the typed
// text has not been applied yet, and leaving the box applies it only in this state.
void TTraceForm::SetBoxEditing(QComboBox* box, bool on) {
  box->setProperty("editing", on);
  QPalette p = box->lineEdit() ? box->lineEdit()->palette() : box->palette();
  p.setColor(QPalette::Base, on ? kEditColour : kWindowColour);
  if (box->lineEdit()) box->lineEdit()->setPalette(p);
}

// Turns the content of the box into a source code. A valid number comes first, then a text that
// matches a list entry, then the entry selected last. If nothing fits and no entry is selected,
// the source stays as it was and ShowSource displays it again.
void TTraceForm::ApplyCurveBox(int box) {
  QComboBox* c = comboCurve_[box];
  int32_t& source = box == 0 ? settings_->mode.Source1 : settings_->mode.Source2;
  const QString text = c->currentText();
  const int idx = c->findText(text);
  if (auto code = ParseInt(text); code && curveCodeValidator_.IsValid(text)) {
    source = *code;
  } else if (idx >= 0) {
    source = c->itemData(idx).toInt();
  } else if (c->currentIndex() < 0) {
    if (c->count() > 0) {
      QSignalBlocker b(c);
      c->setCurrentIndex(0);
    }
  } else {
    source = c->itemData(c->currentIndex()).toInt();
  }
  // Cleared so that a focus change that follows does not apply the same text a second time.
  SetBoxEditing(c, false);
  ShowSource(box);
  if (box == 1) ApplyY2();
  // Points of the old and the new signal must not end up in one curve, so a recording stops here;
  // the next Start empties the model.
  if (settings_->Running()) {
    Stop();
    chart_->Replot();
  }
  CurveTitles();
  UpdateActions();
  PostTraceRequest();
}

// Looks up name and unit by the code of the selected entry. Without a selection both stay empty.
// The unit becomes the axis title, which OnAutoY compares, so this has to follow each change of
// the boxes.
void TTraceForm::CurveTitles() {
  for (int b = 0; b < 2; ++b) {
    const int i = comboCurve_[b]->currentIndex();
    QString name, unit;
    if (i >= 0) {
      const int32_t code = comboCurve_[b]->itemData(i).toInt();
      for (int k = 0; k < CurveTypes().Count(); ++k)
        if (CurveTypes().Objects(k)->code == code) {
          name = zplat::FromAnsi(CurveTypes().Objects(k)->name);
          unit = zplat::FromAnsi(CurveTypes().Objects(k)->unit);
          break;
        }
    }
    chart_->SetSeriesTitle(b == 0 ? series1_ : series2_, name);
    chart_->SetAxisTitle(b == 0 ? Axis::Left : Axis::Right, unit);
  }
}

bool TTraceForm::eventFilter(QObject* watched, QEvent* e) {
  for (int b = 0; b < 2; ++b) {
    QComboBox* box = comboCurve_[b];
    // The filter is installed while the boxes are still being built, so events can arrive before
    // the array holds a box.
    if (!box || watched != box->lineEdit()) continue;
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      QLineEdit* le = box->lineEdit();
      if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        Guarded("curve", [&] { ApplyCurveBox(b); });
        // Returning true keeps the key from the line edit and the combo box, so the text is
        // applied once.
        return true;
      }
      // Deleting is let through unchecked and only marks the box as being edited; the text is
      // checked when it is applied.
      if (k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Delete) {
        SetBoxEditing(box, true);
        return false;
      }
      // Keys without printable text, such as the arrows, go to the line edit as usual.
      if (k->text().isEmpty() || !k->text()[0].isPrint()) return false;
      if (!BoxEditing(box)) {
        SetBoxEditing(box, true);
        // The first key replaces a displayed name, since digits added to a name give no code. A
        // text that is already a valid code stays and can be extended.
        if (!curveCodeValidator_.IsValid(le->text())) le->clear();
      }
      // Builds the text as it would look after the key and checks that: 5 typed into 12 behind the
      // 1 gives 152. Selected text is taken out first, as the line edit would do.
      QString next = le->text();
      const int at = le->hasSelectedText() ? le->selectionStart() : le->cursorPosition();
      if (le->hasSelectedText()) next.remove(le->selectionStart(), le->selectedText().size());
      next.insert(at, k->text());
      return !curveCodeValidator_.IsValidInput(next);  // an invalid key is dropped
    }
    // Leaving the box applies what was typed. The event still goes on to the line edit because the
    // filter returns false.
    if (e->type() == QEvent::FocusOut && BoxEditing(box)) Guarded("curve", [&] { ApplyCurveBox(b); });
    return false;
  }
  for (int i = 0; i < 2; ++i) {
    // The offset boxes check each printable key in the same way, against offsetValidator_.
    if (!spinOffset_[i] || watched != spinOffset_[i] || e->type() != QEvent::KeyPress) continue;
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->text().isEmpty() || !k->text()[0].isPrint()) return false;
    QLineEdit* le = spinOffset_[i]->findChild<QLineEdit*>();
    if (!le) return false;
    if (!offsetValidator_.IsValid(le->text())) le->setText(QStringLiteral("0"));
    QString next = le->text();
    next.insert(le->cursorPosition(), k->text());
    return !offsetValidator_.IsValidInput(next);
  }
  return TTraceBasisForm::eventFilter(watched, e);
}

// ---- mouse ----

void TTraceForm::OnMouseMoved(QPoint pos, Qt::MouseButtons buttons) {
  const QRect area = chart_->PlotArea();
  if (!area.contains(pos)) {
    OnMouseLeft();
    return;
  }
  // With a button held the pointer is dragging or zooming, so there is no readout.
  if (buttons != Qt::NoButton) return;
  chart_->Widget()->setCursor(Qt::CrossCursor);
  // The readout waits until the pointer is almost at rest. From a remembered position of (10, 10),
  // a move to (12, 11) shows the values, while (13, 10) is only remembered. A negative x means
  // that no position is known yet.
  if (lastMouse_.x() < 0 || std::abs(pos.x() - lastMouse_.x()) > 2 || std::abs(pos.y() - lastMouse_.y()) > 2) {
    lastMouse_ = pos;
    return;
  }
  // The values are cut to whole numbers, so 3.9 is shown as 3.
  const double y1 = Trunc(chart_->ValueAtPixel(Axis::Left, pos.y()));
  const double y2 = Trunc(chart_->ValueAtPixel(Axis::Right, pos.y()));
  const double x = Trunc(chart_->ValueAtPixel(Axis::Bottom, pos.x()));
  QString text = QStringLiteral("Y1 = ") + FormatFloat("0.#", y1);
  if (Source2Active()) text += QString::fromLatin1(kLfCr) + QStringLiteral("Y2 = ") + FormatFloat("0.#", y2);
  text += QString::fromLatin1(kLfCr) + QStringLiteral("X = ") + FormatFloat("0.#", x);
  StatusBar()->showMessage(text);
}

// Also called when the pointer is still over the chart but outside the plot area. Forgetting the
// position makes the readout start anew on the next entry.
void TTraceForm::OnMouseLeft() {
  StatusBar()->clearMessage();
  chart_->Widget()->unsetCursor();
  lastMouse_ = QPoint(-1, -1);
}

void TTraceForm::OnMouseReleased(QPoint, Qt::MouseButton button) {
  if (button != Qt::LeftButton) return;
  mouseDown_ = false;
  // A zoomed view is temporary, so its ranges do not reach the settings.
  if (settings_->zoomMode) return;
  if (PanVerticalAllowed()) {
    // Takes a vertical drag into the settings and, through the change handler, snaps each axis to
    // a whole label step.
    OffsetFromAxis(0);
    if (Source2Active()) OffsetFromAxis(1);
  }
  if (PanHorizontalAllowed()) {
    const zchart::Range r = chart_->AxisRange(Axis::Bottom);
    // Without this, the next ApplyX(true) would jump back to the range from before the drag.
    settings_->XMaximum = r.max;
    settings_->XMinimum = r.min;
  }
  UpdateActions();
}

// ---- window events ----

void TTraceForm::PlaceWindow() {
  move(settings_->GraphWinLeft, settings_->GraphWinTop);
  // Never narrower than the tool bars: their buttons would hide behind the
  // overflow.
  const int bars = std::max(toolBarGeneral_->sizeHint().width(), toolBarCurveTypes_->sizeHint().width());
  // Without a layout the margins count as zero. With a stored width of 400 and tool bars of 600,
  // the window becomes 604 wide.
  const QMargins m = layout() ? layout()->contentsMargins() : QMargins();
  resize(std::max(settings_->GraphWinWidth, bars + m.left() + m.right() + 4), settings_->GraphWinHeight);
}

// Copies the geometry into the settings object only. closeEvent calls it before hiding the window.
void TTraceForm::StorePlacement() {
  settings_->GraphWinLeft = x();
  settings_->GraphWinTop = y();
  settings_->GraphWinWidth = width();
  settings_->GraphWinHeight = height();
  settings_->ToolbarGeneralLeft = toolBarGeneral_->x();
  settings_->ToolbarGeneralWinTop = toolBarGeneral_->y();
  settings_->ToolbarCurvesSelectLeft = toolBarCurveTypes_->x();
  settings_->ToolbarCurvesSelectTop = toolBarCurveTypes_->y();
}

void TTraceForm::showEvent(QShowEvent* e) {
  TTraceBasisForm::showEvent(e);
  Guarded("show", [&] {
    UpdateActions();
    // Visibility is part of Recording, so showing the window can resume a recording that was still
    // switched on: the timer starts and the host is told. hideEvent is the counterpart.
    TimerControl();
    ApplyAllAxes(false);
    PostTraceRequest();
  });
}

void TTraceForm::hideEvent(QHideEvent* e) {
  TTraceBasisForm::hideEvent(e);
  Guarded("hide", [&] {
    TimerControl();
    PostTraceRequest();
  });
}

// Closing only hides the window. The ignored event keeps Qt from finishing the close, so curves
// and settings remain for the next time it is shown.
void TTraceForm::closeEvent(QCloseEvent* e) {
  StorePlacement();
  hide();
  e->ignore();
}

bool TTraceForm::event(QEvent* e) {
  // Only the first activation applies the axes again; later ones keep the view as the user left
  // it.
  if (e->type() == QEvent::WindowActivate && firstActivation_) {
    firstActivation_ = false;
    Guarded("activate", [&] { ApplyAllAxes(false); });
  } else if (e->type() == QEvent::WindowDeactivate) {
    chart_->Widget()->unsetCursor();
  }
  return TTraceBasisForm::event(e);
}

// ---- settings dialog ----

void TTraceForm::OnSettings() {
  // The dialog takes effect only through WriteSettings. Cancelling returns below, before anything
  // is stopped or reset, so a running recording goes on.
  TFormTraceSettings dlg(this, calc_->Factor(), *settings_, TriggerModes());
  if (dlg.exec() != QDialog::Accepted) return;
  // Stop first, so its capture of the X range sees the axis as it was and
  // not a fixed range the dialog just switched off. The host hears of the
  // new request once, below.
  StopRecording(false);
  dlg.WriteSettings();
  // Runs after WriteSettings so that the emptied model and the axis start from the new values; the
  // stored ranges are applied right after.
  ResetChart();
  ApplyAllAxes(true);
  UpdateActions();
  ShowTrigger();
  PostTraceRequest();
}

// ---- export and printing ----

void TTraceForm::WithTitleAndLegend(const std::function<void()>& f) {
  const bool legend = chart_->LegendVisible();
  chart_->SetTitleVisible(true);
  chart_->SetLegendVisible(true);
  // The destructor puts title and legend back even if f throws. Both get the state the legend had
  // before, since they are shown and hidden together.
  struct Restore {
    zchart::TChartAdapter* c;
    bool v;
    ~Restore() {
      c->SetTitleVisible(v);
      c->SetLegendVisible(v);
      c->Replot();
    }
  } restore{chart_, legend};
  chart_->Replot();
  f();
}

void TTraceForm::OnSaveCsv(bool all) {
  // Stopped before the dialog opens, so no new points change the curves while a name is being
  // chosen.
  if (settings_->Running()) Stop();
  QString name = zplat::GetSaveFileName(Tr("Analysegrafik als CSV-Datei speichern"), Tr("CSV-Datei (*.csv)|*.csv"),
                                        QString(), QString(), this);
  if (name.isEmpty()) return;
  // Only a name without a suffix is extended: run1 becomes run1.csv, run1.txt stays.
  if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".csv");
  repaint();
  zplat::BusyCursorScope busy;
  if (comboCurve_[0]->currentIndex() < 0) {
    zplat::MessageBox(Tr("Für Kurve 1 ist keine Signalart gewählt: es wurde nichts gespeichert."),
                      zplat::MsgIcon::Warning, zplat::MsgButtons::OK, windowTitle(), 0, this);
    return;
  }
  CsvInput in;
  in.curve1 = &Curve(0);
  in.curve2 = &Curve(1);
  in.name1 = comboCurve_[0]->currentText();
  in.curve2Selected = comboCurve_[1]->currentIndex() >= 0;
  in.name2 = comboCurve_[1]->currentText();
  in.source2None = !Source2Active();
  const QLocale loc = QLocale::system();
  in.date = loc.toString(QDate::currentDate(), QLocale::ShortFormat);
  QString timeFormat = loc.timeFormat(QLocale::LongFormat);
  // In a Qt time format the letter t stands for the time zone, which a plain QTime does not have.
  // HH:mm:ss t becomes HH:mm:ss once the blank left over is trimmed.
  timeFormat.remove(QChar('t')).replace(QStringLiteral("  "), QStringLiteral(" "));
  in.time = QTime::currentTime().toString(timeFormat.trimmed());
  in.fixedAxis = settings_->FixXAxis;
  in.period = calc_->SampleTimeOf(settings_->mode.Sampletime);
  in.first = 0;
  // The end is exclusive, so the count covers all points.
  in.last = Curve(0).Count();
  if (!all) {
    // The points in view, the last visible one included (it is shown);
    // none in view writes none.
    const auto shown = model_->PointsIn(0, TimeAxis());
    // PointsIn names the last visible point itself, hence the 1 added to the end: points 10 to 20
    // give 10 and 21. Without visible points both ends are 0 and the range is empty.
    in.first = shown ? shown->first : 0;
    in.last = shown ? shown->second + 1 : 0;
  }
  std::string bytes;
  // The lines are converted to the ANSI code page and end in CR LF. The file is opened without
  // text mode, so these bytes are written unchanged.
  for (const QString& line : BuildCsv(in)) bytes += zplat::ToAnsi(line) + "\r\n";
  // QSaveFile writes to a temporary file and replaces the target only on commit. If opening,
  // writing or committing fails, an existing file keeps its old content.
  QSaveFile f(name);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
      !f.commit()) {
    // Read before cancelWriting, so that the message reports the failure itself.
    const QString err = f.errorString();
    f.cancelWriting();
    zplat::MessageBox(Tr("Die Datei \"%1\" konnte nicht gespeichert werden:\n%2").arg(name, err),
                      zplat::MsgIcon::Error, zplat::MsgButtons::OK, windowTitle(), 0, this);
  }
}

void TTraceForm::OnSavePicture() {
  if (settings_->Running()) Stop();
  QString name = zplat::GetSaveFileName(Tr("Analysegrafik speichern unter"),
                                        Tr("Bitmaps (*.bmp)|*.bmp|SVG-Grafik (*.svg)|*.svg"), QString(), QString(), this);
  if (name.isEmpty()) return;
  repaint();
  zplat::BusyCursorScope busy;
  const QString ext = QFileInfo(name).suffix().toLower();
  // Any other suffix is kept and .bmp is added, so plot.png becomes plot.png.bmp. The file dialog
  // has not seen this new name, so an existing file needs its own question here.
  if (ext != QLatin1String("bmp") && ext != QLatin1String("svg")) {
    name += QStringLiteral(".bmp");
    if (QFileInfo::exists(name)) {
      QString q = Str(10210);
      q.replace(QLatin1String("%s"), name);
      if (zplat::MessageBox(q, zplat::MsgIcon::Warning, zplat::MsgButtons::YesNo, windowTitle(), 0, this) != zplat::IDYES)
        return;
    }
  }
  bool ok = false;
  QString err;
  const bool bmp = name.toLower().endsWith(QLatin1String(".bmp"));
  // The name now ends in .bmp or .svg, and that ending picks the exporter. Title and legend are
  // visible only while it runs.
  WithTitleAndLegend([&] { ok = bmp ? chart_->ExportBmp(name, &err) : chart_->ExportVector(name, &err); });
  if (!ok)
    zplat::MessageBox(Tr("Die Datei \"%1\" konnte nicht gespeichert werden:\n%2").arg(name, err),
                      zplat::MsgIcon::Error, zplat::MsgButtons::OK, windowTitle(), 0, this);
}

bool ChoosePrinter(QPrinter& printer, QWidget* parent) {
  // A script or test answers with a PDF path; a person gets the print dialog.
  const std::optional<QString> answer = zplat::CallerDialog(
      zplat::DialogKind::Print, Tr("Drucken"),
      [&printer](QWidget* owner) -> std::optional<QString> {
        QPrintDialog dlg(&printer, owner);
        dlg.setOption(QAbstractPrintDialog::PrintSelection, true);
        dlg.setPrintRange(QAbstractPrintDialog::Selection);
        if (dlg.exec() != QDialog::Accepted) return std::nullopt;
        return QStringLiteral("OK");
      },
      parent);
  // No answer means the user cancelled. The text OK, in any case, means the dialog has already set
  // up the printer; every other text is taken as the path of a PDF file.
  if (!answer) return false;
  if (answer->compare(QLatin1String("OK"), Qt::CaseInsensitive) != 0) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(*answer);
  }
  return true;
}

void TTraceForm::OnPrint() {
  if (settings_->Running()) Stop();
  QPrinter printer(QPrinter::HighResolution);
  if (!ChoosePrinter(printer, this)) return;
  repaint();
  zplat::BusyCursorScope busy;
  printer.setDocName(Str(10212));
  printer.setCreator(Str(10212));
  const QSize chart = chart_->ChartSize();
  // The target is worked out from the size of the page and the size of the chart, both read after
  // the printer was chosen, because the choice decides the page.
  const QRect target = PrintRect(printer.width(), printer.height(), chart.width(), chart.height());
  bool ok = false;
  QString err;
  WithTitleAndLegend([&] { ok = chart_->RenderInto(&printer, target, &err); });
  // Rendering can report success although the printer has failed, so its state is checked as well.
  if (ok && printer.printerState() == QPrinter::Error) {
    ok = false;
    err = QStringLiteral("printer error");
  }
  if (!ok) {
    // Drops the job before the message appears, so that an incomplete page is not sent on.
    printer.abort();
    zplat::MessageBox(Tr("Der Druck ist fehlgeschlagen: %1").arg(err), zplat::MsgIcon::Error,
                      zplat::MsgButtons::OK, windowTitle(), 0, this);
  }
}

}  // namespace scopelane

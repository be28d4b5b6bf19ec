/*
 * Builds and runs the modal window that tunes a drive's velocity and position gains by step
 * responses. RunWizard reads the drive state, ApplyDriveState loads it into the widgets, and
 * OnStart sends the first target, after which the 250 ms timer calls OnTick to send further
 * targets or end the run. Samples enter through NewSample into live_, a 50 ms timer draws them,
 * and StopRecording turns them into a StepResponse in list_ for the analysis page. Pages, timers
 * and host callbacks share mode_, running_ and actual_, so running_ must be set before recording
 * starts and cleared before it stops. Gains are computed from the values found at opening, and any
 * configuration bracket opened there is closed again in done.
 */
#include "GainAssistForm.h"

#include <QCoreApplication>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Dialogs.h"
#include "SpinButton.h"
#include "Strings.h"
#include "TuningChart.h"
#include "platform/Dialogs.h"
#include "shared/Messages.h"

// The window's texts; the program's language module translates them.
static QString Tx(const char* s) { return QCoreApplication::translate("TGainAssistForm", s); }

namespace gainpilot {
namespace {

// Live and stored curves share one chart. RestoreLiveView and ShowStepResponse switch between the
// pairs by visibility, so the live data stays loaded while a stored step is being looked at.
constexpr int kLiveActual = 0, kLiveSetPoint = 1, kStepActual = 2, kStepSetPoint = 3;
// Series 4-7: corridors V0 + K, V0 - K, V1 + K, V1 - K.
constexpr int kCorridor[4] = {4, 5, 6, 7};
// Ticks of the 250 ms timer without a sample before a running sequence counts
// the drive as gone.
constexpr int kLostTicks = 12;

QLabel* Label(const QString& text, QWidget* parent, const char* name = nullptr) {
  auto* l = new QLabel(text, parent);
  if (name) l->setObjectName(name);
  return l;
}

QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit("0", parent);
  e->setObjectName(name);
  e->setMaximumWidth(80);
  return e;
}

QString Num(int64_t v) { return QString::number(v); }


}  // namespace

TGainAssistForm::TGainAssistForm(QWidget* owner) : TGainAssistBase(owner) {
  setObjectName("GainAssistForm");
  setWindowTitle(Tx("Regler-Tuning-Assistent"));
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setModal(true);
  setProperty("HelpContext", 52);
  auto* root = new QVBoxLayout(this);

  ToolBar = new QToolBar(this);
  ToolBar->setObjectName("ActionToolBar1");
  ActionEnable = ToolBar->addAction(Tx("Ein"));
  ActionEnable->setObjectName("ActionEnable");
  ActionEnable->setToolTip(Tx("Endstufe des Antriebs einschalten"));
  ActionEnable->setCheckable(true);
  ActionDisable = ToolBar->addAction(Tx("Aus"));
  ActionDisable->setObjectName("ActionDisable");
  ActionDisable->setToolTip(Tx("Endstufe des Antriebs ausschalten"));
  ActionDisable->setCheckable(true);
  ActionKonfig = ToolBar->addAction(Tx("Einstellungen"));
  ActionKonfig->setObjectName("ActionKonfig");
  ActionInfo = ToolBar->addAction(Tx("Hilfe"));
  ActionInfo->setObjectName("ActionInfo");
  root->addWidget(ToolBar);

  auto* middle = new QHBoxLayout;
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->setFixedWidth(270);
  middle->addWidget(PageControl1);
  chart_ = new TuningChart(this);
  middle->addWidget(chart_->Widget(), 1);
  root->addLayout(middle, 1);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  ButtonClose = new QPushButton(Tx("Schließen"), this);
  ButtonClose->setObjectName("ButtonClose");
  // A push button in a dialog is an auto-default button unless told otherwise, so Enter pressed in
  // a value edit could otherwise trigger this one and close the window.
  ButtonClose->setAutoDefault(false);
  bottom->addWidget(ButtonClose);
  root->addLayout(bottom);

  BuildVelocityPage();
  BuildPositionPage();
  BuildAnalysisPage();
  // The analysis page stays hidden until StopRecording has put at least one response into list_.
  SetAnalysisVisible(false);

  TimerSequence = new QTimer(this);
  TimerSequence->setObjectName("TimerSequence");
  TimerSequence->setInterval(250);
  redraw_ = new QTimer(this);
  redraw_->setInterval(50);
  connect(redraw_, &QTimer::timeout, this, &TGainAssistForm::RedrawLive);

  chart_->SetVisible(kStepActual, false);
  chart_->SetVisible(kStepSetPoint, false);
  chart_->SetRange(ChartAxis::Left, 0, 0);
  chart_->SetRange(ChartAxis::Bottom, 0, 1000);

  // Actions run on triggered only: setting their checked state must send nothing.
  connect(ActionEnable, &QAction::triggered, this, [this] { RunAlone(&TGainAssistForm::OnEnable); });
  connect(ActionDisable, &QAction::triggered, this, [this] { RunAlone(&TGainAssistForm::OnDisable); });
  connect(ActionKonfig, &QAction::triggered, this, [this] { RunAlone(&TGainAssistForm::OnSettings); });
  connect(ActionInfo, &QAction::triggered, this, &TGainAssistForm::OnHelp);
  // QDialog::reject ends in the virtual done below, so this button, Escape and the title bar all
  // go through the same clean-up there.
  connect(ButtonClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(TimerSequence, &QTimer::timeout, this, [this] { RunAlone(&TGainAssistForm::OnTick); });
  connect(PageControl1, &QTabWidget::currentChanged, this, &TGainAssistForm::OnPageChanged);
  // The wheel only changes the chart's view. The zoomed range survives a visit to the analysis
  // page because SaveLiveView stores it first.
  connect(chart_, &TuningChart::Wheel, this, [this](int delta) {
    chart_->ZoomByPercent(delta < 0 ? 95.0 : 105.0);
    chart_->Replot();
  });
  resize(729, 521);
}

TGainAssistForm::~TGainAssistForm() = default;

// Builds the start/stop box for one page and hands the new widgets back through the reference
// parameters, which are the form's own fields. The suffix keeps object names distinct between the
// two pages.
QGroupBox* TGainAssistForm::SequenceGroup(QWidget* page, const QString& suffix, QPushButton*& start,
                                          QPushButton*& stop, QRadioButton*& single, QRadioButton*& continued) {
  auto* seq = new QGroupBox(Tx("Sequenz"), page);
  auto* sl = new QHBoxLayout(seq);
  start = new QPushButton("Start", seq);
  start->setObjectName("ButtonStartSequence" + suffix);
  stop = new QPushButton("Stop", seq);
  stop->setObjectName("ButtonStopSequence" + suffix);
  stop->hide();
  sl->addWidget(start);
  sl->addWidget(stop);
  auto* dur = new QGroupBox(Tx("Dauer"), seq);
  // Radio buttons exclude each other among siblings of one parent. Since each page gets its own
  // box, choosing a duration on one page leaves the other page's choice alone.
  auto* dl = new QVBoxLayout(dur);
  single = new QRadioButton(Tx("Eine Sprungantwort"), dur);
  single->setObjectName("rbSingleStep" + suffix);
  single->setChecked(true);
  continued = new QRadioButton(Tx("Kontinuierlich"), dur);
  continued->setObjectName("rbContinued" + suffix);
  dl->addWidget(single);
  dl->addWidget(continued);
  sl->addWidget(dur);
  return seq;
}

// The caption is created by the caller without a parent and is adopted here, so the group box owns
// and deletes it. The slider pointer and the percent label are returned through the references.
QGroupBox* TGainAssistForm::GainGroup(QWidget* page, QLabel* caption, const char* percentName, QLabel*& percent,
                                      const char* barName, QSlider*& bar) {
  auto* gain = new QGroupBox(Tx("Reglerverstärkung"), page);
  auto* gl = new QGridLayout(gain);
  caption->setParent(gain);
  percent = Label("", gain, percentName);
  bar = new QSlider(Qt::Horizontal, gain);
  bar->setObjectName(barName);
  // The range begins at 1, so the slider cannot select position 0. The value is set before the
  // caller connects valueChanged, so building the page sends no gain.
  bar->setRange(1, 150);
  bar->setValue(75);
  bar->setTickInterval(10);
  bar->setTickPosition(QSlider::TicksBelow);
  gl->addWidget(caption, 0, 0);
  gl->addWidget(percent, 0, 1);
  gl->addWidget(bar, 1, 0, 1, 2);
  return gain;
}

void TGainAssistForm::BuildVelocityPage() {
  TabSheetVelocity = new QWidget;
  TabSheetVelocity->setObjectName("TabSheetVelocity");
  auto* l = new QVBoxLayout(TabSheetVelocity);
  auto* range = new QGroupBox(Tx("Drehzahlbereich"), TabSheetVelocity);
  auto* g = new QGridLayout(range);
  EditV1 = Edit(range, "EditV1");
  EditV2 = Edit(range, "EditV2");
  SpinV1 = new SpinButton(range);
  SpinV1->setObjectName("SpinV1");
  SpinV2 = new SpinButton(range);
  SpinV2->setObjectName("SpinV2");
  LabelRpm1 = Label("rpm", range);
  LabelRpm2 = Label("rpm", range);
  g->addWidget(Label(String(12512), range, "LabelV1"), 0, 0);
  g->addWidget(EditV1, 0, 1);
  g->addWidget(SpinV1, 0, 2);
  g->addWidget(LabelRpm1, 0, 3);
  g->addWidget(Label(String(12513), range, "LabelV2"), 1, 0);
  g->addWidget(EditV2, 1, 1);
  g->addWidget(SpinV2, 1, 2);
  g->addWidget(LabelRpm2, 1, 3);
  l->addWidget(range);
  auto* sp = new QGroupBox(Tx("Maximaldrehzahl (SP)"), TabSheetVelocity);
  auto* spl = new QHBoxLayout(sp);
  LabelSP = Label("0", sp, "LabelSP");
  LabelSPUnit = Label("rpm", sp, "LabelSPUnit");
  spl->addWidget(LabelSP);
  spl->addWidget(LabelSPUnit);
  spl->addStretch();
  l->addWidget(sp);
  l->addWidget(SequenceGroup(TabSheetVelocity, "V", ButtonStartSequenceV, ButtonStopSequenceV, rbSingleStepV,
                             rbContinuedV));
  LabelPOR = Label("POR:", nullptr, "LabelPOR");
  l->addWidget(GainGroup(TabSheetVelocity, LabelPOR, "LabelPOR_Percent", LabelPOR_Percent, "TrackBarPOR", TrackBarPOR));
  l->addStretch();
  PageControl1->addTab(TabSheetVelocity, Tx("Drehzahlregler"));

  // Leaving an edit, or pressing Enter in it, replaces the text with the value that will really be
  // used. While typing, the text is left alone and only the spin button follows it.
  for (QLineEdit* e : {EditV1, EditV2}) {
    e->installEventFilter(this);
    connect(e, &QLineEdit::editingFinished, this, [this, e] { ClampedSpeed(e); });
  }
  TieSpeedSpin(EditV1, SpinV1);
  TieSpeedSpin(EditV2, SpinV2);
  connect(ButtonStartSequenceV, &QPushButton::clicked, this, [this] { RunAlone(&TGainAssistForm::OnStart); });
  connect(ButtonStopSequenceV, &QPushButton::clicked, this, [this] { RunAlone(&TGainAssistForm::StopSequence); });
  // valueChanged fires for setValue in code as well as for the mouse. OnApply relies on this to
  // send stored gains, and ApplyDriveState has to block it.
  connect(TrackBarPOR, &QSlider::valueChanged, this, [this](int p) { OnGainBar(true, p); });
}

void TGainAssistForm::BuildPositionPage() {
  TabSheetPosition = new QWidget;
  TabSheetPosition->setObjectName("TabSheetPosition");
  auto* l = new QVBoxLayout(TabSheetPosition);
  auto* range = new QGroupBox(Tx("Positionierung (relativ zur Istposition)"), TabSheetPosition);
  auto* g = new QGridLayout(range);
  EditPos1 = Edit(range, "EditPos1");
  EditPos2 = Edit(range, "EditPos2");
  SpinPos1 = new SpinButton(range);
  SpinPos1->setObjectName("SpinPos1");
  SpinPos2 = new SpinButton(range);
  SpinPos2->setObjectName("SpinPos2");
  g->addWidget(Label(String(12514), range, "LabelPos1"), 0, 0);
  g->addWidget(EditPos1, 0, 1);
  g->addWidget(SpinPos1, 0, 2);
  g->addWidget(Label("Inc", range), 0, 3);
  g->addWidget(Label(String(12515), range, "LabelPos2"), 1, 0);
  g->addWidget(EditPos2, 1, 1);
  g->addWidget(SpinPos2, 1, 2);
  g->addWidget(Label("Inc", range), 1, 3);
  LabelPosLimits = Label("", range, "LabelPosLimits");
  LabelPosLimits->setWordWrap(true);
  LabelPosLimits->setStyleSheet("color: red");
  LabelPosLimits->hide();
  g->addWidget(LabelPosLimits, 2, 0, 1, 4);
  l->addWidget(range);
  GroupBoxHO = new QGroupBox(Tx("Istposition "), TabSheetPosition);
  GroupBoxHO->setObjectName("GroupBoxHO");
  auto* hl = new QHBoxLayout(GroupBoxHO);
  hl->addWidget(Label(Tx("Auf 0 setzten:"), GroupBoxHO));
  ButtonHO = new QPushButton("HO", GroupBoxHO);
  ButtonHO->setObjectName("ButtonHO");
  hl->addWidget(ButtonHO);
  l->addWidget(GroupBoxHO);
  l->addWidget(SequenceGroup(TabSheetPosition, "Pos", ButtonStartSequencePos, ButtonStopSequencePos, rbSingleStepPos,
                             rbContinuedPos));
  l->addWidget(GainGroup(TabSheetPosition, Label("PP:", nullptr), "LabelPP_Percent", LabelPP_Percent, "TrackBarPP",
                         TrackBarPP));
  l->addStretch();
  PageControl1->addTab(TabSheetPosition, Tx("Lageregler"));

  // Besides being clamped when editing ends, each position entry is checked against the drive's
  // limits on every text change, so the red warning follows the typing.
  for (QLineEdit* e : {EditPos1, EditPos2}) {
    e->installEventFilter(this);
    connect(e, &QLineEdit::editingFinished, this, [this, e] { ClampedPosition(e); });
    connect(e, &QLineEdit::textChanged, this, [this] { CheckPositionLimits(); });
  }
  TiePositionSpin(EditPos1, SpinPos1);
  TiePositionSpin(EditPos2, SpinPos2);
  connect(ButtonHO, &QPushButton::clicked, this, [this] { RunAlone(&TGainAssistForm::OnHome); });
  connect(ButtonStartSequencePos, &QPushButton::clicked, this, [this] { RunAlone(&TGainAssistForm::OnStart); });
  connect(ButtonStopSequencePos, &QPushButton::clicked, this, [this] { RunAlone(&TGainAssistForm::StopSequence); });
  connect(TrackBarPP, &QSlider::valueChanged, this, [this](int p) { OnGainBar(false, p); });
}

// The page only displays the response held in shown_; ShowStepResponse fills the labels. They show
// a dash until then.
void TGainAssistForm::BuildAnalysisPage() {
  TabSheetAnalysis = new QWidget;
  TabSheetAnalysis->setObjectName("TabSheetAnalysis");
  auto* l = new QVBoxLayout(TabSheetAnalysis);
  auto row = [](QGridLayout* g, int r, QLabel* caption, QLabel* value) {
    g->addWidget(caption, r, 0);
    g->addWidget(value, r, 1);
  };
  auto* step = new QGroupBox(Tx("Sprungantwort"), TabSheetAnalysis);
  auto* sg = new QGridLayout(step);
  LabelStartValue = Label("-", step, "LabelStartValue");
  LabelEndValue = Label("-", step, "LabelEndValue");
  LabelCorridor = Label("-", step, "LabelCorridor");
  row(sg, 0, Label(Tx("Startwert:"), step), LabelStartValue);
  row(sg, 1, Label(Tx("Endwert:"), step), LabelEndValue);
  row(sg, 2, Label(Tx("Zielkorridor:"), step), LabelCorridor);
  l->addWidget(step);
  auto* eval = new QGroupBox(Tx("Auswertung"), TabSheetAnalysis);
  auto* eg = new QGridLayout(eval);
  LabelTAnr = Label("-", eval, "LabelTAnr");
  LabelTAusr = Label("-", eval, "LabelTAusr");
  LabelError = Label("-", eval, "LabelError");
  QLabel* anr = Label(Tx("Anregelzeit:"), eval);
  anr->setToolTip(Tx("Zeitraum zwischen Austritt aus dem Startkorridor und  Eintritt in den Zielkorridor."));
  QLabel* ausr = Label(Tx("Ausregelzeit:"), eval);
  ausr->setToolTip(
      Tx("Zeitraum zwischen Austritt aus dem Startkorridor und letztem Eintritt in den Zielkorridor."));
  row(eg, 0, anr, LabelTAnr);
  row(eg, 1, ausr, LabelTAusr);
  row(eg, 2, Label(Tx("Überschwingweite:"), eval), LabelError);
  l->addWidget(eval);
  auto* gain = new QGroupBox(Tx("Reglerverstärkung"), TabSheetAnalysis);
  auto* gg = new QGridLayout(gain);
  LabelPORSetting = Label("-", gain, "LabelPORSetting");
  LabelPPSetting = Label("-", gain, "LabelPPSetting");
  row(gg, 0, Label(Tx("Drehzahlregler (POR):"), gain), LabelPORSetting);
  row(gg, 1, Label(Tx("Lageregler (PP):"), gain), LabelPPSetting);
  ButtonApply = new QPushButton(Tx("Übernehmen"), gain);
  ButtonApply->setObjectName("ButtonApply");
  gg->addWidget(ButtonApply, 2, 0, 1, 2);
  l->addWidget(gain);
  auto* browse = new QGroupBox(Tx("Blättern"), TabSheetAnalysis);
  auto* bl = new QHBoxLayout(browse);
  ButtonPrevStep = new QPushButton("<", browse);
  ButtonPrevStep->setObjectName("ButtonPrevStep");
  ButtonNextStep = new QPushButton(">", browse);
  ButtonNextStep->setObjectName("ButtonNextStep");
  ButtonDelete = new QPushButton("X", browse);
  ButtonDelete->setObjectName("ButtonDelete");
  ButtonDelete->setToolTip(Tx("Aktuelle Aufzeichnung löschen"));
  bl->addWidget(ButtonPrevStep);
  bl->addWidget(ButtonNextStep);
  bl->addWidget(ButtonDelete);
  l->addWidget(browse);
  l->addStretch();
  PageControl1->addTab(TabSheetAnalysis, Tx("Analyse"));
  connect(ButtonPrevStep, &QPushButton::clicked, this, [this] { RunAlone([this] { OnBrowse(-1); }); });
  connect(ButtonNextStep, &QPushButton::clicked, this, [this] { RunAlone([this] { OnBrowse(1); }); });
  connect(ButtonDelete, &QPushButton::clicked, this, [this] { RunAlone(&TGainAssistForm::OnDelete); });
  connect(ButtonApply, &QPushButton::clicked, this, [this] { RunAlone(&TGainAssistForm::OnApply); });
}

// Returning true swallows the key press before the line edit sees it. Keys without printable text,
// such as arrows or Ctrl combinations, go on to the base class. Pasted text does not arrive here
// as digits, so the parsing and clamping of the entry handlers still matter.
bool TGainAssistForm::eventFilter(QObject* watched, QEvent* event) {
  // The value edits take digits, Backspace and "-" only (control keys pass).
  if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched)) {
    auto* k = static_cast<QKeyEvent*>(event);
    const QString t = k->text();
    if (!t.isEmpty() && t.at(0).isPrint()) {
      const QChar c = t.at(0);
      // QChar::isDigit also accepts decimal digits of other scripts, hence the extra bound of 128
      // that leaves just 0 to 9. A minus sign is let through at any position in the text.
      if (!(c.isDigit() && c.unicode() < 128) && c != '-') return true;
    }
  }
  return TGainAssistBase::eventFilter(watched, event);
}

// ---------------------------------------------------------------- host side

void TGainAssistForm::SetHostWindow(ZHWND host) { host_ = host; }

// Describes the trace for the host: the sources follow mode_, and Running mirrors running_. The
// answer is only right if those two fields are already up to date when a recording change is
// posted.
void TGainAssistForm::GetTraceMode(TTraceMode& mode) {
  if (mode_ == 1) {
    mode.Source1 = 200;
    mode.Source2 = 201;
  } else {
    // speedSource_ is 7 when unfiltered speed was chosen in the settings dialog and 0 when it was
    // not.
    mode.Source1 = speedSource_;
    mode.Source2 = 1;
  }
  mode.Buffer = 1;
  mode.Sampletime = 1;
  mode.Triggermode = 0;
  mode.Triggerdelay = 0;
  mode.Running = running_ ? 1 : 0;
  mode.SamplePeriod = 1.0;
}

// Takes one sample from the host. Samples outside a run are dropped, so late ones cannot alter a
// finished recording. Accepted ones also refresh actual_, which lets OnTick work with the latest
// value without querying the drive.
void TGainAssistForm::NewSample(int32_t actual, int32_t setPoint, int32_t timeCode) {
  if (!running_) return;
  // All three values must be zero to count as the mark. A drive standing still at time code 5
  // delivers 0, 0, 5 and is treated as an ordinary sample.
  if (actual == 0 && setPoint == 0 && timeCode == 0) {
    // The host's time-out mark: the drive no longer answers.
    ReportDriveLost();
    return;
  }
  // Restarts the silence count that OnTick raises, so only an unbroken gap in the samples ends the
  // run.
  ticksWithoutSample_ = 0;
  live_.AddSample(actual, setPoint, timeCode);
  if (mode_ == 1) actual_.Position = actual;
  else actual_.Speed = actual;
}

// Defers the handling so that the host's call into NewSample returns before commands are sent or a
// message box opens. With busy_ set it tries again every 50 ms. Using this as the timer's context
// object drops the pending call if the form is destroyed.
void TGainAssistForm::ReportDriveLost() {
  // Handled from the event loop, once no other action is in progress.
  QTimer::singleShot(busy_ ? 50 : 0, this, [this] {
    // Several marks may queue several calls. The first one ends the run and the others return
    // here.
    if (!running_) return;
    if (busy_) {
      ReportDriveLost();
      return;
    }
    RunAlone(&TGainAssistForm::DriveLost);
  });
}

// The message is posted, not sent, so this returns before the host handles it. Callers must
// therefore change running_ first and may not assume that the host has already reacted.
void TGainAssistForm::PostRecordingChange() {
  if (host_) zw_post_message(host_, WM_ZV_TRACE_REQUEST, 0, 0);
}

// ---------------------------------------------------------------- run

void TGainAssistForm::RunWizard(TCmdInterfaceGasi* commands, AssistSettings* settings) {
  // The pointer is kept for every later command and is not owned by code here, so the command
  // interface must outlive the modal run.
  commands_ = commands;
  aborted_ = false;
  closing_ = false;
  // A drive whose state cannot be read gets no window and no command, and
  // the person is told why nothing opens.
  if (!commands_ || !commands_->ReadDriveState(stateAtStart_)) {
    // Tells done that no configuration bracket was opened, so it must not close one.
    aborted_ = true;
    zplat::MessageBox(String(12523), zplat::MsgIcon::Warning, zplat::MsgButtons::OK, String(12517), 0, parentWidget());
    return;
  }
  stateNow_ = stateAtStart_;
  ReadActual();
  ApplyDriveState(settings);
  // Blocks until the window closes. The entries below are read from the widgets afterwards and are
  // stored whichever way the window was closed; a null settings pointer just skips the storing.
  exec();
  if (!settings) return;
  settings->Valid = 1;
  settings->NoSafetyNotice = noSafetyNotice_ ? 1 : 0;
  settings->NoGainWarning = noGainWarning_ ? 1 : 0;
  settings->Speed1 = EditValue(EditV1);
  settings->Speed2 = EditValue(EditV2);
  settings->Position1 = EditValue(EditPos1);
  settings->Position2 = EditValue(EditPos2);
  settings->CorridorRpm = corridorRpm_;
  settings->CorridorInc = corridorInc_;
  // Hold times are kept as doubles in the form but stored as whole numbers, with the fraction cut
  // off: 1500.9 is stored as 1500.
  settings->HoldVelocity = static_cast<int32_t>(std::trunc(holdVelocity_));
  settings->HoldPosition = static_cast<int32_t>(std::trunc(holdPosition_));
  settings->SpeedSource = speedSource_;
}

// Brings the widgets in line with the drive without sending gains. Spin ranges and unitsPerStep_
// must be set before the stored entries are written, because writing an edit moves its spin button
// at once. A null or not yet valid settings block leaves the form's present values in place.
void TGainAssistForm::ApplyDriveState(const AssistSettings* settings) {
  inSetup_ = true;
  // Without the blockers, setting the sliders would run OnGainBar and write gains to the drive,
  // and selecting a page would run OnPageChanged. That is why the percent labels are filled by
  // hand here and SelectMode is called at the end.
  const QSignalBlocker b1(PageControl1), b2(TrackBarPOR), b3(TrackBarPP);
  // Opens the configuration bracket for the whole session. OnApply closes and reopens it around
  // saving, and done closes it for good, so the commands stay paired.
  if (stateAtStart_.ConfigBracket) commands_->Execute(kGasiConfigOpen, 0);
  const int32_t sp = std::abs(actual_.MaxSpeed);
  for (SpinButton* s : {SpinV1, SpinV2}) {
    s->SetRange(-sp, sp);
    s->SetStep(1000);
  }
  unitsPerStep_ = UnitsPerStep(stateAtStart_.UnitsPerStep);
  const int32_t p = actual_.Position;
  if (stateAtStart_.PositionOnly) {
    PageControl1->setCurrentWidget(TabSheetPosition);
    PageControl1->setTabText(PageControl1->indexOf(TabSheetVelocity), String(12519));
    LabelPOR->setText(String(12519) + " (POR):");
    ButtonStartSequenceV->setEnabled(false);
    LabelRpm1->setEnabled(false);
    LabelRpm2->setEnabled(false);
    LabelSP->setEnabled(false);
    LabelSPUnit->setEnabled(false);
    // Tied directly to the edits; the range is relative to the actual
    // position, narrowed to 16 bits by saturation (never wrapped).
    for (SpinButton* s : {SpinPos1, SpinPos2}) {
      // Subtracting in 64 bits avoids overflow before the narrowing. With a lowest position of
      // -50000 and the drive at 10000 the difference is -60000, which becomes -32768.
      s->SetRange(Saturate16(static_cast<int64_t>(stateAtStart_.LowestPosition) - p),
                  Saturate16(static_cast<int64_t>(stateAtStart_.HighestPosition) - p));
      s->SetStep(100);
    }
  } else {
    PageControl1->setCurrentWidget(TabSheetVelocity);
    for (SpinButton* s : {SpinPos1, SpinPos2}) {
      // Here the spin button counts steps, not increments. With unitsPerStep_ at 100 it runs from
      // -1000 to 1000, which TiePositionSpin turns into -100000 to 100000 Inc. unitsPerStep_ is a
      // divisor here and later, so it must not be zero.
      s->SetRange(-100000 / unitsPerStep_, 100000 / unitsPerStep_);
      s->SetStep(1);
    }
  }
  ActionEnable->setChecked(stateAtStart_.Enabled != 0);
  ActionDisable->setChecked(stateAtStart_.Enabled == 0);
  // The reference gains stay fixed for the session and are the base of every slider calculation.
  // The last gains track what was sent, so that OnGainBar can skip repeats.
  referencePOR_ = lastPOR_ = actual_.GainPOR;
  referencePP_ = lastPP_ = actual_.GainPP;
  LabelSP->setText(Num(actual_.MaxSpeed));
  // Position 75 stands for the gain found in the drive, which leaves room to go both down to 1 and
  // up to 150.
  TrackBarPOR->setValue(75);
  TrackBarPP->setValue(75);
  LabelPOR_Percent->setText(GainLabel(referencePOR_, 75));
  LabelPP_Percent->setText(GainLabel(referencePP_, 75));
  if (settings && settings->Valid) {
    noSafetyNotice_ = settings->NoSafetyNotice != 0;
    noGainWarning_ = settings->NoGainWarning != 0;
    // A stored speed may come from a drive with a higher limit, so it is clamped to this one's.
    // Stored positions are taken as they are and turn red through CheckPositionLimits if they do
    // not fit.
    EditV1->setText(Num(ClampSpeed(StoredSpeed(settings->Speed1), sp)));
    EditV2->setText(Num(ClampSpeed(StoredSpeed(settings->Speed2), sp)));
    EditPos1->setText(Num(settings->Position1));
    EditPos2->setText(Num(settings->Position2));
    corridorRpm_ = settings->CorridorRpm;
    corridorInc_ = settings->CorridorInc;
    holdVelocity_ = settings->HoldVelocity;
    holdPosition_ = settings->HoldPosition;
    speedSource_ = settings->SpeedSource;
  }
  if (stateAtStart_.PositionOnly) SetEditingEnabled(true);
  inSetup_ = false;
  SelectMode();
}

// Reads into a local first, so a failed read leaves the last good values in actual_. Callers that
// go on after a failure work with those older values.
bool TGainAssistForm::ReadActual() {
  DriveActualValues v{};
  if (!commands_ || !commands_->ReadActualValues(v)) return false;
  actual_ = v;
  return true;
}

// The entries are relative to the actual position, so each new position also moves the permitted
// range. The limit check therefore belongs to every update of this title.
void TGainAssistForm::ShowActualPosition() {
  GroupBoxHO->setTitle(Tx("Istposition") + ": " + Num(actual_.Position) + " " + " Inc");
  CheckPositionLimits();
}

bool TGainAssistForm::PositionPageShown() const { return PageControl1->currentWidget() == TabSheetPosition; }
bool TGainAssistForm::AnalysisPageShown() const { return PageControl1->currentWidget() == TabSheetAnalysis; }

void TGainAssistForm::SetAnalysisVisible(bool visible) {
  PageControl1->setTabVisible(PageControl1->indexOf(TabSheetAnalysis), visible);
}

// Sets mode_ and puts the drive into the control mode of the page in front. On the analysis page
// it does nothing, so mode_ still names the page last used for control. commands_ must not be null
// here.
void TGainAssistForm::SelectMode() {
  if (PositionPageShown()) {
    mode_ = 1;
    chart_->SetAxisTitle(ChartAxis::Left, " Inc");
    commands_->Execute(kGasiPositionControl, 0);
    if (ReadActual()) ShowActualPosition();
  } else if (PageControl1->currentWidget() == TabSheetVelocity) {
    mode_ = 0;
    if (!stateAtStart_.PositionOnly) chart_->SetAxisTitle(ChartAxis::Left, " rpm");
    commands_->Execute(kGasiVelocity, 0);
  }
}

// Switches between live and stored view when the tab changes. Returning to a control page also
// sends that page's mode command, so browsing tabs is not neutral to the drive.
void TGainAssistForm::OnPageChanged(int) {
  if (inSetup_ || !commands_) return;
  if (AnalysisPageShown()) {
    // The live range has to be saved before ShowStepResponse sets its own range on the same axes,
    // or the user's zoom would be lost on returning.
    if (!running_) SaveLiveView();
    ShowStepResponse(shownIndex_);
    return;
  }
  // During a run the mode, the controls and the chart belong to the running sequence, so a change
  // between the control pages alters only the tab in front.
  if (running_) return;
  if (stateAtStart_.PositionOnly) SetEditingEnabled(true);
  SelectMode();
  ShowStartButtons(true);
  RestoreLiveView();
}

void TGainAssistForm::SetEditingEnabled(bool on) {
  // A position-only drive edits on the position page only.
  const bool positionOnly = stateAtStart_.PositionOnly != 0;
  // For a position-only drive the result depends on the page in front, which is why OnPageChanged
  // calls this again after each change of page.
  const bool positionOn = on && (!positionOnly || PositionPageShown());
  const bool velocityOn = on && !positionOnly;
  for (QWidget* w : std::initializer_list<QWidget*>{EditV1, EditV2, SpinV1, SpinV2, rbSingleStepV, rbContinuedV,
                                                    ButtonStartSequenceV})
    w->setEnabled(velocityOn);
  TrackBarPOR->setEnabled(positionOnly ? positionOn : on);
  for (QWidget* w : std::initializer_list<QWidget*>{EditPos1, EditPos2, SpinPos1, SpinPos2, rbSingleStepPos,
                                                    rbContinuedPos, ButtonHO, ButtonStartSequencePos, TrackBarPP})
    w->setEnabled(positionOn);
  ButtonApply->setEnabled(on);
}

// Both pages switch together, so Stop can also be reached from the control page that did not start
// the run.
void TGainAssistForm::ShowStartButtons(bool start) {
  ButtonStartSequenceV->setVisible(start);
  ButtonStartSequencePos->setVisible(start);
  ButtonStopSequenceV->setVisible(!start);
  ButtonStopSequencePos->setVisible(!start);
}

// ---------------------------------------------------------------- entries

int32_t TGainAssistForm::EditValue(QLineEdit* edit) const {
  // Limits the entry to what 32 bits can hold but not to the drive's range. It is used for storing
  // the entries, not for motion.
  return SaturateToInt32(EntryValue(edit->text().toStdString()));
}

// Returns the speed to be sent and makes the edit show the same number, so the display and the
// command cannot differ. The text is set only if it differs, which avoids needless change signals.
int32_t TGainAssistForm::ClampedSpeed(QLineEdit* edit) {
  const int32_t v = ClampSpeed(EntryValue(edit->text().toStdString()), actual_.MaxSpeed);
  if (edit->text() != Num(v)) edit->setText(Num(v));
  return v;
}

int32_t TGainAssistForm::ClampedPosition(QLineEdit* edit) {
  const int32_t v = ClampRelativePosition(EntryValue(edit->text().toStdString()));
  if (edit->text() != Num(v)) edit->setText(Num(v));
  return v;
}

// Turns the absolute limits into the relative terms the user types. With limits of -50000 and
// 50000 and the drive at 20000 the text names -70000 and 30000.
QString TGainAssistForm::PositionLimitsText() const {
  const int64_t p = actual_.Position;
  return String(12524)
      .arg(Num(static_cast<int64_t>(stateAtStart_.LowestPosition) - p))
      .arg(Num(static_cast<int64_t>(stateAtStart_.HighestPosition) - p));
}

// Checks both entries without stopping at the first failure, so each edit gets its own colour. The
// result depends on actual_.Position and is out of date once the drive has moved; OnStart
// therefore calls it after a fresh read.
bool TGainAssistForm::CheckPositionLimits() {
  bool ok = true;
  for (QLineEdit* e : {EditPos1, EditPos2}) {
    const int32_t v = ClampRelativePosition(EntryValue(e->text().toStdString()));
    const bool inside =
        WithinLimits(v, actual_.Position, stateAtStart_.LowestPosition, stateAtStart_.HighestPosition);
    e->setStyleSheet(inside ? QString() : QStringLiteral("color: red"));
    ok = ok && inside;
  }
  if (!ok) LabelPosLimits->setText(PositionLimitsText());
  LabelPosLimits->setVisible(!ok);
  return ok;
}

// Spin button and edit update each other. A click sets the text, and the text change sets the spin
// position. This settles because setting a line edit to the text it already has emits no further
// change.
void TGainAssistForm::TieSpeedSpin(QLineEdit* edit, SpinButton* spin) {
  connect(spin, &SpinButton::Clicked, this, [edit](int p) { edit->setText(Num(p)); });
  connect(edit, &QLineEdit::textChanged, this, [this, edit, spin] {
    spin->SetPosition(ClampSpeed(EntryValue(edit->text().toStdString()), actual_.MaxSpeed));
  });
}

void TGainAssistForm::TiePositionSpin(QLineEdit* edit, SpinButton* spin) {
  connect(spin, &SpinButton::Clicked, this, [this, edit](int p) {
    // On a position-only drive the spin button counts increments directly. Otherwise it counts
    // steps: with 100 units per step, spin position 3 writes 300.
    const int64_t v = stateAtStart_.PositionOnly ? p : static_cast<int64_t>(p) * unitsPerStep_;
    edit->setText(Num(v));
  });
  connect(edit, &QLineEdit::textChanged, this, [this, edit, spin] {
    const int64_t v = EntryValue(edit->text().toStdString());
    // The division cuts toward zero, so a typed 250 at 100 units per step puts the spin button at
    // 2 while the edit keeps 250. The next click then writes a whole multiple of 100.
    spin->SetPosition(SaturateToInt32(stateAtStart_.PositionOnly ? v : v / unitsPerStep_));
  });
}

// ---------------------------------------------------------------- gains

QString TGainAssistForm::GainLabel(int32_t gain, int position) const {
  return Num(gain) + " (" + Num(position) + "%)";
}

// Shows a modal notice and returns whether it was accepted. The check box state is handed back
// even when the answer was no, so callers must look at the two results separately.
bool TGainAssistForm::ShowNotice(int id, bool& checked) {
  TMessageDialogForm dlg(this);
  dlg.Configure(id);
  const int r = dlg.exec();
  checked = dlg.Checked();
  return r == QDialog::Accepted;
}

// Turns a slider position into a gain and sends it. The gain is computed from the reference found
// at opening, not from the last gain, so moving the slider back and forth does not build up
// changes.
void TGainAssistForm::OnGainBar(bool por, int position) {
  if (!commands_) return;
  // Check runs on every move, even with the notice switched off, because it stands first in the
  // condition. The notice only informs: its answer is ignored and the gain is sent afterwards.
  if (warning_.Check(position) && !noGainWarning_) {
    bool checked = false;
    ShowNotice(kNoticeHighGain, checked);
    noGainWarning_ = checked;
  }
  const int32_t gain = GainForPosition(por ? referencePOR_ : referencePP_, position);
  int32_t& last = por ? lastPOR_ : lastPP_;
  // Different positions can give the same whole gain, above all with small references. Comparing
  // with the last one sent avoids repeating the command, while the label still follows the
  // position.
  if (gain != last) {
    last = gain;
    commands_->Execute(por ? kGasiSetPOR : kGasiSetPP, gain);
  }
  (por ? LabelPOR_Percent : LabelPP_Percent)->setText(GainLabel(gain, position));
}

// ---------------------------------------------------------------- actions

void TGainAssistForm::OnEnable() {
  // The state read back decides, not the command itself. Clicking a checkable action has already
  // flipped its mark, so both branches set it again to match the drive.
  commands_->Execute(kGasiEnable, 0);
  DriveState s{};
  const bool read = commands_->ReadDriveState(s);
  if (read) stateNow_ = s;
  if (read && s.Enabled) {
    ActionEnable->setChecked(true);
    ActionDisable->setChecked(false);
    // Remembers that the power stage was switched on in this window. OnApply uses it to restore
    // the initial state for saving and to switch on again afterwards.
    switchedOn_ = true;
    SelectMode();
  } else {
    // Either the drive stayed off or it could not be read. In the second case stateNow_ still
    // holds the last state known, and the mark goes back to that.
    ActionEnable->setChecked(stateNow_.Enabled != 0);
  }
}

void TGainAssistForm::OnDisable() {
  commands_->Execute(kGasiDisable, 0);
  DriveState s{};
  const bool read = commands_->ReadDriveState(s);
  if (read) stateNow_ = s;
  if (read && !s.Enabled) {
    ActionEnable->setChecked(false);
    ActionDisable->setChecked(true);
    // A run is ended only when the drive has confirmed that it is off; a failed switch-off leaves
    // the sequence running.
    if (running_) StopSequence();
  } else {
    ActionDisable->setChecked(stateNow_.Enabled == 0);
  }
}

// Homing may change the position value, and the relative limits depend on it, so the position is
// read again at once.
void TGainAssistForm::OnHome() {
  commands_->Execute(kGasiHome, 0);
  if (ReadActual()) ShowActualPosition();
}

void TGainAssistForm::OnHelp() {
  // The program's help file as the main window names it (or the HTML of the
  // same base name that ships beside it), at the assistant's context.
  QString file;
  // If more than one top-level window carries the property, the last one visited wins.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->property("HelpFile").isValid()) file = w->property("HelpFile").toString();
  QString open = file;
  if (!open.isEmpty() && !QFileInfo(open).isFile()) {
    // completeBaseName removes only the last suffix, so guide.v2.chm is looked up as guide.v2.html
    // in the same folder.
    const QFileInfo f(file);
    open = f.path() + "/" + f.completeBaseName() + ".html";
  }
  if (!open.isEmpty() && QFileInfo(open).isFile()) {
    QUrl url = QUrl::fromLocalFile(open);
    url.setFragment(QStringLiteral("context-52"));
    QDesktopServices::openUrl(url);
    return;
  }
  zplat::MessageBox(String(12522).arg(file), zplat::MsgIcon::Warning, zplat::MsgButtons::OK, QString(), 0, this);
}

void TGainAssistForm::OnSettings() {
  TConfigGasiForm dlg(this, stateAtStart_.PositionOnly != 0);
  // The dialog works on copies, and the fields change only after it is accepted. The corridor is
  // read when a recording stops, so a new value already counts for the run in progress.
  dlg.SetValues(holdVelocity_, holdPosition_, corridorRpm_, corridorInc_, speedSource_ == 7);
  if (dlg.exec() != QDialog::Accepted) return;
  holdVelocity_ = dlg.HoldVelocity();
  holdPosition_ = dlg.HoldPosition();
  corridorRpm_ = dlg.RpmCorridor();
  corridorInc_ = dlg.IncCorridor();
  speedSource_ = dlg.Unfiltered() ? 7 : 0;
}

// ---------------------------------------------------------------- sequence

void TGainAssistForm::OnStart() {
  // Runs all checks before the first target is sent, and sets running_ only when nothing can
  // refuse the start any more. A return before that point leaves the controls enabled and the
  // timers stopped.
  if (running_ || !commands_) return;
  if (!ActionEnable->isChecked()) {
    zplat::MessageBox(String(12516), zplat::MsgIcon::Warning, zplat::MsgButtons::OK, String(12517), 0, this);
    return;
  }
  if (!noSafetyNotice_) {
    bool checked = false;
    const bool ok = ShowNotice(kNoticeSafety, checked);
    noSafetyNotice_ = checked;
    if (!ok) return;
  }
  warning_.Reset();
  // The position must be fresh, because both targets and the permitted range are measured from it.
  // In position mode SelectMode reads it once more after its command.
  ReadActual();
  SelectMode();
  int32_t t1 = 0, t2 = 0, hold = 0;
  if (mode_ == 0) {
    t1 = ClampedSpeed(EditV1);
    t2 = ClampedSpeed(EditV2);
    motionCommand_ = kGasiVelocity;
    hold = static_cast<int32_t>(std::trunc(holdVelocity_));
  } else {
    // This is the origin for both targets and also the place StopSequence offers to return to.
    startPosition_ = actual_.Position;
    // Never a move other than the step entered: an entry outside the drive's
    // range is refused, not shifted into it.
    if (!CheckPositionLimits()) {
      zplat::MessageBox(PositionLimitsText(), zplat::MsgIcon::Warning, zplat::MsgButtons::OK, String(12517), 0, this);
      return;
    }
    // Entries of 500 and -500 at a start position of 20000 give absolute targets of 20500 and
    // 19500. The sum is formed in 64 bits and then saturated, so it cannot wrap into a move the
    // other way.
    t1 = SaturateToInt32(static_cast<int64_t>(ClampedPosition(EditPos1)) + startPosition_);
    t2 = SaturateToInt32(static_cast<int64_t>(ClampedPosition(EditPos2)) + startPosition_);
    motionCommand_ = kGasiMoveAbsolute;
    hold = static_cast<int32_t>(std::trunc(holdPosition_));
  }
  // Compared after clamping, so two different entries that end up at the same limit are refused
  // too. Without a difference there would be no step to measure.
  if (t1 == t2) {
    zplat::MessageBox(String(12518), zplat::MsgIcon::Warning, zplat::MsgButtons::OK, QString(), 0, this);
    return;
  }
  // Must come before StartRecording: NewSample drops everything while this is false, and the host
  // is told of a running trace through the same flag.
  running_ = true;
  SetEditingEnabled(false);
  ShowStartButtons(false);
  const bool single = mode_ == 0 ? rbSingleStepV->isChecked() : rbSingleStepPos->isChecked();
  sequence_.Start(t1, t2, hold, single);
  ticksWithoutSample_ = 0;
  // The first target goes out here and not from the timer, whose first tick comes 250 ms later.
  commands_->Execute(motionCommand_, sequence_.Target1());
  StartRecording();
  TimerSequence->start();
}

// Checks every 250 ms whether samples still arrive, then lets sequence_ decide whether to send the
// next target, stop or wait.
void TGainAssistForm::OnTick() {
  if (!running_) return;
  // A drive that has stopped sending samples ends the sequence.
  if (++ticksWithoutSample_ > kLostTicks && !closing_) {
    // The counter must exceed 12, so the thirteenth tick without a sample gets here, about 3.25
    // seconds after the last one.
    DriveLost();
    return;
  }
  if (mode_ == 1) ShowActualPosition();
  const int64_t actual = mode_ == 1 ? actual_.Position : actual_.Speed;
  // Hold times changed in the settings meanwhile apply from the next step on.
  switch (sequence_.Tick(actual)) {
    case StepSequence::Action::Toggle:
      commands_->Execute(motionCommand_, sequence_.Target1());
      break;
    case StepSequence::Action::Stop:
      StopSequence();
      break;
    case StepSequence::Action::None:
      break;
  }
}

// Ends a run on request or at the end of the sequence. Clearing running_ first makes a second call
// return at once, which matters because the notice below runs its own event loop.
void TGainAssistForm::StopSequence() {
  if (!running_) return;
  running_ = false;
  sequence_.Stop();
  TimerSequence->stop();
  StopRecording();
  if (mode_ == 1) {
    commands_->Execute(kGasiVelocity, 0);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 100) {
      if (ReadActual() && std::abs(actual_.Speed) > 9) break;
      QThread::msleep(5);
    }
    SelectMode();
    // Once the check box was ticked, the earlier answer is reused without asking. This choice is
    // not among the settings RunWizard hands back.
    bool yes = returnAnswerYes_;
    if (!keepReturnAnswer_) {
      bool checked = false;
      yes = ShowNotice(kNoticeReturn, checked);
      returnAnswerYes_ = yes;
      keepReturnAnswer_ = checked;
    }
    // startPosition_ is absolute, so the drive returns to where the run began however many steps
    // it has made since.
    if (yes) commands_->Execute(kGasiMoveAbsolute, startPosition_);
  } else {
    commands_->Execute(kGasiVelocity, 0);
  }
  SetEditingEnabled(true);
  ShowStartButtons(true);
  if (ReadActual()) ShowActualPosition();
}

void TGainAssistForm::DriveLost() {
  if (!running_) return;
  // Stop what the sequence started and leave the power stage off: the drive
  // is not under the assistant's control any more.
  running_ = false;
  sequence_.Stop();
  TimerSequence->stop();
  StopRecording();
  commands_->Execute(kGasiVelocity, 0);
  commands_->Execute(kGasiDisable, 0);
  ActionEnable->setChecked(false);
  ActionDisable->setChecked(true);
  // The state is set by hand because a drive that does not answer cannot be read back.
  stateNow_.Enabled = 0;
  SetEditingEnabled(true);
  ShowStartButtons(true);
  // The box comes last because it runs an event loop: timers, buttons and flags must already be in
  // their idle state by then. While the window is closing it is left out.
  if (!closing_) zplat::MessageBox(String(12521), zplat::MsgIcon::Error, zplat::MsgButtons::OK, String(12517), 0, this);
}

// ---------------------------------------------------------------- recording

void TGainAssistForm::StartRecording() {
  // running_ is already true here, so a host that reads the trace mode on this message finds the
  // recording switched on.
  PostRecordingChange();
  live_.Prepare();
  live_.SetSetPoints(sequence_.Target1(), sequence_.Target2(),
                     static_cast<int32_t>(std::trunc(mode_ == 1 ? holdPosition_ : holdVelocity_)));
  chart_->Clear(kLiveActual);
  chart_->Clear(kLiveSetPoint);
  pushed_ = 0;
  // Makes the live curves visible and removes old corridors. It also brings back the range of the
  // previous recording, so the ranges from live_ have to be set after it.
  RestoreLiveView();
  chart_->SetRange(ChartAxis::Left, live_.Left().min, live_.Left().max);
  chart_->SetRange(ChartAxis::Bottom, live_.Bottom().min, live_.Bottom().max);
  SetAnalysisVisible(false);
  chart_->Replot();
  redraw_->start();
}

// Appends only the samples that came since the last call, with pushed_ as the count already drawn.
// Both series are indexed alike, so live_ must keep them at equal length.
void TGainAssistForm::RedrawLive() {
  const Series& a = live_.Actual();
  const Series& s = live_.SetPointSeries();
  if (a.size() > pushed_) {
    const std::size_t n = a.size() - pushed_;
    chart_->Append(kLiveActual, a.x.data() + pushed_, a.y.data() + pushed_, n);
    chart_->Append(kLiveSetPoint, s.x.data() + pushed_, s.y.data() + pushed_, n);
    pushed_ = a.size();
  }
  // After a run the time axis is left alone, so the final call from StopRecording does not move
  // the view.
  if (running_) chart_->SetRange(ChartAxis::Bottom, live_.Bottom().min, live_.Bottom().max);
  chart_->Replot();
}

// Closes a recording and turns it into a stored response. running_ must already be false, because
// the host is told of the change here.
void TGainAssistForm::StopRecording() {
  redraw_->stop();
  PostRecordingChange();
  // Samples may have arrived since the last 50 ms tick; with the timer stopped, this call is what
  // draws them.
  RedrawLive();
  const bool position = mode_ == 1;
  // The unit text, leading space included, later tells position recordings from speed recordings
  // in ShowStepResponse and OnApply. Changing it here alone would break those comparisons.
  const char* unit = position ? " Inc" : " rpm";
  const int32_t corridor = position ? corridorInc_ : corridorRpm_;
  // The slider positions are stored, not the gains; the gains are worked out again from the
  // references when shown. An empty result adds nothing and leaves the selected response as it
  // was.
  std::optional<StepResponse> r = live_.Finish(TrackBarPOR->value(), TrackBarPP->value(), corridor, unit, position);
  if (r) {
    list_.Add(*r);
    shownIndex_ = list_.Count() - 1;
    list_.Read(shownIndex_, shown_);
  }
  UpdateBrowseButtons();
  SetAnalysisVisible(list_.Count() > 0);
  SaveLiveView();
}

// Keeps the live axis ranges in whole numbers, so RestoreLiveView can bring back the view after
// the analysis page has used the same axes.
void TGainAssistForm::SaveLiveView() {
  ChartRange b = chart_->Range(ChartAxis::Bottom), l = chart_->Range(ChartAxis::Left);
  liveBottom_ = {std::trunc(b.min), std::trunc(b.max)};
  liveLeft_ = {std::trunc(l.min), std::trunc(l.max)};
}

// Returns the chart to the live curves. The corridor series hold data of one stored step only, so
// they are cleared, not just hidden.
void TGainAssistForm::RestoreLiveView() {
  chart_->SetVisible(kLiveActual, true);
  chart_->SetVisible(kLiveSetPoint, true);
  chart_->SetVisible(kStepActual, false);
  chart_->SetVisible(kStepSetPoint, false);
  chart_->SetRange(ChartAxis::Bottom, liveBottom_.min, liveBottom_.max);
  chart_->SetRange(ChartAxis::Left, liveLeft_.min, liveLeft_.max);
  for (int c : kCorridor) chart_->Clear(c);
  chart_->SetInLegend(kCorridor[0], false);
  chart_->Replot();
}

void TGainAssistForm::ShowStepResponse(int index) {
  // A stale index reads nothing and leaves the page as it is.
  if (!list_.Read(index, shown_)) return;
  chart_->SetVisible(kLiveActual, false);
  chart_->SetVisible(kLiveSetPoint, false);
  chart_->SetVisible(kStepActual, true);
  chart_->SetVisible(kStepSetPoint, true);
  const Series& a = shown_.actual;
  const Series& s = shown_.setPoint;
  // The last sample is left out of the plot. The test for an empty series is needed because 0 - 1
  // would wrap to a huge unsigned count.
  const std::size_t na = a.size() > 0 ? a.size() - 1 : 0;
  const std::size_t ns = s.size() > 0 ? s.size() - 1 : 0;
  chart_->SetData(kStepActual, a.x.data(), a.y.data(), na);
  chart_->SetData(kStepSetPoint, s.x.data(), s.y.data(), ns);
  if (a.size() > 0) {
    const auto [ylo, yhi] = std::minmax_element(a.y.begin(), a.y.end());
    const auto [xlo, xhi] = std::minmax_element(a.x.begin(), a.x.end());
    // The margin keeps the curve and its corridor lines off the frame. Values from 0 to 1050 with
    // a corridor of 20 give 52.5 + 20, cut to 72, so the axis runs from -72 to 1122. Times from 0
    // to 400 get 40 on each side.
    const double m = std::trunc((*yhi - *ylo) * 0.05 + shown_.corridor);
    const double h = std::trunc((*xhi - *xlo) * 0.10);
    chart_->SetRange(ChartAxis::Left, *ylo - m, *yhi + m);
    chart_->SetRange(ChartAxis::Bottom, *xlo - h, *xhi + h);
  }
  chart_->SetInLegend(kCorridor[0], true);
  const int64_t v0 = shown_.startValue, v1 = shown_.endValue, k = shown_.corridor;
  // A step from 0 to 1000 with a corridor of 20 gives lines at 20, -20, 1020 and 980. The sums use
  // 64 bits so that values near the 32-bit limits do not overflow.
  const double levels[4] = {double(v0 + k), double(v0 - k), double(v1 + k), double(v1 - k)};
  std::vector<double> xs(na), ys(na);
  for (std::size_t i = 0; i < na; ++i) xs[i] = std::trunc(a.x[i]);
  for (int c = 0; c < 4; ++c) {
    std::fill(ys.begin(), ys.end(), levels[c]);
    chart_->SetData(kCorridor[c], xs.data(), ys.data(), na);
  }
  const QString unit = QString::fromStdString(shown_.unit);
  // A rise time of 0 means there is no evaluation to show, so all three results become dashes.
  // With a rise time but a settling time of 0, only the settling time is a dash.
  if (shown_.riseTime != 0) {
    LabelTAnr->setText(Num(shown_.riseTime) + " ms");
    LabelTAusr->setText(shown_.settlingTime != 0 ? Num(shown_.settlingTime) + " ms" : QString("-"));
    LabelError->setText(Num(shown_.overshoot) + unit);
  } else {
    LabelTAnr->setText("-");
    LabelTAusr->setText("-");
    LabelError->setText("-");
  }
  LabelStartValue->setText(Num(shown_.startValue) + unit);
  LabelEndValue->setText(Num(shown_.endValue) + unit);
  LabelCorridor->setText(Num(shown_.corridor) + unit);
  LabelPORSetting->setText(GainLabel(GainForPosition(referencePOR_, shown_.porPosition), shown_.porPosition));
  // A speed recording says nothing about the position gain, so a fixed text stands in its place.
  if (shown_.unit == " Inc") {
    LabelPPSetting->setEnabled(true);
    LabelPPSetting->setText(GainLabel(GainForPosition(referencePP_, shown_.ppPosition), shown_.ppPosition));
  } else {
    LabelPPSetting->setEnabled(false);
    LabelPPSetting->setText(String(12520));
  }
  chart_->SetAxisTitle(ChartAxis::Left, unit);
  chart_->Replot();
}

// With an empty list shownIndex_ is -1 and Count() - 1 is -1 as well, so all three buttons are
// disabled. Call it after every change of either value.
void TGainAssistForm::UpdateBrowseButtons() {
  ButtonPrevStep->setEnabled(shownIndex_ > 0);
  ButtonNextStep->setEnabled(shownIndex_ < list_.Count() - 1);
  ButtonDelete->setEnabled(list_.Count() > 0);
}

void TGainAssistForm::OnBrowse(int delta) {
  const int next = shownIndex_ + delta;
  if (next < 0 || next >= list_.Count()) return;
  shownIndex_ = next;
  UpdateBrowseButtons();
  ShowStepResponse(shownIndex_);
}

void TGainAssistForm::OnDelete() {
  if (!list_.Delete(shownIndex_)) return;
  // Deleting entry 2 of three moves to entry 1. Deleting entry 1 keeps the index, which now names
  // the entry that followed.
  if (shownIndex_ >= list_.Count()) shownIndex_ = list_.Count() - 1;
  UpdateBrowseButtons();
  if (list_.Count() == 0) {
    shownIndex_ = -1;
    RestoreLiveView();
    {
      // The page is changed silently, since OnPageChanged would send a mode command to the drive.
      // The live view it would have restored is already back.
      const QSignalBlocker b(PageControl1);
      PageControl1->setCurrentWidget(mode_ == 1 ? TabSheetPosition : TabSheetVelocity);
    }
    // Hidden only after another page is in front; hiding the current tab would make the tab widget
    // pick a new one and emit currentChanged.
    SetAnalysisVisible(false);
    return;
  }
  ShowStepResponse(shownIndex_);
}

// Makes the shown response's gains permanent. Moving the sliders sends the gains through
// OnGainBar, so that has to come before the save. The power stage is put back as it was found, and
// the bracket is closed, before saving; both are undone afterwards so tuning can go on.
void TGainAssistForm::OnApply() {
  if (running_ || shownIndex_ < 0) return;
  TrackBarPOR->setValue(shown_.porPosition);
  // A speed recording leaves the position gain as it is now set.
  if (shown_.unit == " Inc") TrackBarPP->setValue(shown_.ppPosition);
  if (!stateAtStart_.Enabled && switchedOn_) commands_->Execute(kGasiDisable, 0);
  if (stateAtStart_.ConfigBracket) commands_->Execute(kGasiConfigClose, 0);
  commands_->Execute(kGasiSave, 0);
  if (switchedOn_) commands_->Execute(kGasiEnable, 0);
  if (stateAtStart_.ConfigBracket) commands_->Execute(kGasiConfigOpen, 0);
}

// Returns one triple of time, actual value and set point per sample, as copies, so the caller's
// list does not follow a running recording.
QVariantList TGainAssistForm::LiveSamples() const {
  QVariantList out;
  const Series& a = live_.Actual();
  const Series& s = live_.SetPointSeries();
  out.reserve(static_cast<int>(a.size()));
  for (std::size_t i = 0; i < a.size(); ++i) out.push_back(QVariantList{a.x[i], a.y[i], s.y[i]});
  return out;
}

// The values come from shown_, which keeps its content after the last response is deleted. An
// index of -1 with a count of 0 marks them as no longer current.
QVariantMap TGainAssistForm::ShownStep() const {
  return {{"rise", shown_.riseTime},         {"settling", shown_.settlingTime}, {"overshoot", shown_.overshoot},
          {"start", shown_.startValue},      {"end", shown_.endValue},          {"corridor", shown_.corridor},
          {"unit", QString::fromStdString(shown_.unit)}, {"por", shown_.porPosition}, {"pp", shown_.ppPosition},
          {"index", shownIndex_},            {"count", list_.Count()}};
}

// Every way of closing passes here. While an action is in progress the call repeats itself every
// 50 ms, so the window does not close underneath code that still uses it.
void TGainAssistForm::done(int result) {
  if (busy_) {
    // Closed in the middle of an action: close once it is over.
    QTimer::singleShot(50, this, [this, result] { done(result); });
    return;
  }
  if (!closing_ && !aborted_) {
    // Set before the run is stopped, so a repeated call skips this block and a lost drive raises
    // no message while closing.
    closing_ = true;
    if (running_) StopSequence();
    // Comes after StopSequence because stopping still sends commands that belong inside the
    // bracket.
    if (stateAtStart_.ConfigBracket && commands_) commands_->Execute(kGasiConfigClose, 0);
  }
  TGainAssistBase::done(result);
}

}  // namespace gainpilot

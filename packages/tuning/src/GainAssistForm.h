#pragma once
// The controller-tuning assistant: velocity and position step sequences
// between two set points, gain track bars whose values go to the drive at
// once, the live chart of the recording and the analysis page of the
// evaluated steps. Modal; every drive command goes through the host's
// TCmdInterfaceGasi.
#include <QPointer>
#include <type_traits>
#include <QVariantList>
#include <QVariantMap>

#include "core/Recording.h"
#include "core/Sequence.h"
#include "TuningChart.h"
#include "platform/Guarded.h"
#include "tuning/TuningHost.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class QTimer;
class QToolBar;

namespace gainpilot {

class SpinButton;

class TGainAssistForm : public TGainAssistBase {
  Q_OBJECT
 public:
  explicit TGainAssistForm(QWidget* owner = nullptr);
  ~TGainAssistForm() override;

  void RunWizard(TCmdInterfaceGasi* commands, AssistSettings* settings) override;
  void SetHostWindow(ZHWND host) override;
  void NewSample(int32_t actual, int32_t setPoint, int32_t timeCode) override;
  void GetTraceMode(TTraceMode& mode) override;

  // ---- for tests and benchmarks ----
  bool SequenceRunning() const { return running_; }
  int Mode() const { return mode_; }
  int RecordingCount() const { return list_.Count(); }
  int ShownIndex() const { return shownIndex_; }
  const StepResponse& ShownResponse() const { return shown_; }
  const LiveRecording& Live() const { return live_; }
  TuningChart* Chart() const { return chart_; }
  bool Aborted() const { return aborted_; }
  // Pushes what changed to the chart and redraws (the redraw timer's work).
  void RedrawLive();
  // By name for hosts' diagnostics and tests outside the package: the live
  // recording as [x, actual, set point] triples, and the shown step's results.
  Q_INVOKABLE QVariantList LiveSamples() const;
  Q_INVOKABLE QVariantMap ShownStep() const;

  // Components, by the names hosts and tests look them up with.
  QToolBar* ToolBar;
  QAction* ActionEnable;
  QAction* ActionDisable;
  QAction* ActionKonfig;
  QAction* ActionInfo;
  QTabWidget* PageControl1;
  QWidget* TabSheetVelocity;
  QWidget* TabSheetPosition;
  QWidget* TabSheetAnalysis;
  QLineEdit* EditV1;
  QLineEdit* EditV2;
  SpinButton* SpinV1;
  SpinButton* SpinV2;
  QLabel* LabelSP;
  QLabel* LabelSPUnit;
  QLabel* LabelPosLimits;  // shown while a position entry lies outside the drive's range
  QLabel* LabelRpm1;
  QLabel* LabelRpm2;
  QPushButton* ButtonStartSequenceV;
  QPushButton* ButtonStopSequenceV;
  QRadioButton* rbSingleStepV;
  QRadioButton* rbContinuedV;
  QLabel* LabelPOR;
  QLabel* LabelPOR_Percent;
  QSlider* TrackBarPOR;
  QLineEdit* EditPos1;
  QLineEdit* EditPos2;
  SpinButton* SpinPos1;
  SpinButton* SpinPos2;
  QGroupBox* GroupBoxHO;
  QPushButton* ButtonHO;
  QPushButton* ButtonStartSequencePos;
  QPushButton* ButtonStopSequencePos;
  QRadioButton* rbSingleStepPos;
  QRadioButton* rbContinuedPos;
  QLabel* LabelPP_Percent;
  QSlider* TrackBarPP;
  QLabel* LabelStartValue;
  QLabel* LabelEndValue;
  QLabel* LabelCorridor;
  QLabel* LabelTAnr;
  QLabel* LabelTAusr;
  QLabel* LabelError;
  QLabel* LabelPORSetting;
  QLabel* LabelPPSetting;
  QPushButton* ButtonPrevStep;
  QPushButton* ButtonNextStep;
  QPushButton* ButtonDelete;
  QPushButton* ButtonApply;
  QPushButton* ButtonClose;
  QTimer* TimerSequence;

 protected:
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildVelocityPage();
  void BuildPositionPage();
  void BuildAnalysisPage();
  QGroupBox* SequenceGroup(QWidget* page, const QString& suffix, QPushButton*& start, QPushButton*& stop,
                           QRadioButton*& single, QRadioButton*& continued);
  QGroupBox* GainGroup(QWidget* page, QLabel* caption, const char* percentName, QLabel*& percent, const char* barName,
                       QSlider*& bar);
  void ApplyDriveState(const AssistSettings* settings);
  void SelectMode();
  void OnPageChanged(int index);
  void OnGainBar(bool por, int position);
  void OnEnable();
  void OnDisable();
  void OnHome();
  void OnSettings();
  void OnHelp();
  void OnStart();
  void OnTick();
  void StopSequence();
  void DriveLost();
  void ReportDriveLost();
  // Runs a user action unless another one is in progress: the drive
  // exchanges inside an action pump events, and a click, a tick or a
  // lost-drive report must not start another action in the middle of it.
  // Nothing it throws reaches Qt (the guard swallows it), so the action is
  // over once the guard returns.
  template <typename F>
  void RunAlone(F action) {
    if (busy_) return;
    busy_ = true;
    zplat::Guarded("tuning assistant", [&] {
      if constexpr (std::is_member_function_pointer_v<F>) (this->*action)();
      else action();
    });
    busy_ = false;
  }
  void StartRecording();
  void StopRecording();
  void ShowStepResponse(int index);
  void UpdateBrowseButtons();
  void OnBrowse(int delta);
  void OnDelete();
  void OnApply();
  void SaveLiveView();
  void RestoreLiveView();
  void SetEditingEnabled(bool on);
  void ShowStartButtons(bool start);
  void ShowActualPosition();
  bool ReadActual();
  int32_t EditValue(QLineEdit* edit) const;
  int32_t ClampedSpeed(QLineEdit* edit);
  int32_t ClampedPosition(QLineEdit* edit);
  // Shows or hides the notice on the position entries; true when both lie
  // within the drive's range as seen from the actual position.
  bool CheckPositionLimits();
  QString PositionLimitsText() const;
  void TieSpeedSpin(QLineEdit* edit, SpinButton* spin);
  void TiePositionSpin(QLineEdit* edit, SpinButton* spin);
  void PostRecordingChange();
  bool ShowNotice(int id, bool& checked);
  QString GainLabel(int32_t gain, int position) const;
  bool PositionPageShown() const;
  bool AnalysisPageShown() const;
  void SetAnalysisVisible(bool visible);

  ZHWND host_ = 0;
  TCmdInterfaceGasi* commands_ = nullptr;
  bool running_ = false;
  DriveActualValues actual_{};
  DriveState stateAtStart_{};
  DriveState stateNow_{};
  TuningChart* chart_ = nullptr;
  LiveRecording live_;
  StepResponseList list_;
  StepResponse shown_;
  StepSequence sequence_;
  int32_t motionCommand_ = kGasiVelocity;
  int32_t startPosition_ = 0;
  int32_t referencePOR_ = 0;
  int32_t referencePP_ = 0;
  int32_t lastPOR_ = 0;
  int32_t lastPP_ = 0;
  bool returnAnswerYes_ = false;
  bool keepReturnAnswer_ = false;
  bool noSafetyNotice_ = false;
  bool noGainWarning_ = false;
  GainWarning warning_;
  double holdVelocity_ = 4.0;
  double holdPosition_ = 4.0;
  int32_t corridorRpm_ = 30;
  int32_t corridorInc_ = 20;
  int32_t speedSource_ = 0;
  int shownIndex_ = -1;
  int mode_ = 0;
  bool aborted_ = false;
  bool closing_ = false;
  bool switchedOn_ = false;
  bool inSetup_ = false;
  bool busy_ = false;  // a user action is in progress
  int32_t unitsPerStep_ = 1;
  int ticksWithoutSample_ = 0;
  std::size_t pushed_ = 0;  // live points already on the chart
  ChartRange liveBottom_{0, 1000};
  ChartRange liveLeft_{0, 0};
  QTimer* redraw_ = nullptr;
};

}  // namespace gainpilot

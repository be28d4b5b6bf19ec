#pragma once
// TFormTraceSettings ("Trace-Einstellungen"): the modal dialog of the trace
// window's "&Einstellungen...". Edits the trigger and the data acquisition,
// checks every entry against the host's ranges and, after OK, writes them
// into the window's settings (WriteSettings, called by the window).
#include <QDialog>
#include <memory>

#include "TraceSettings.h"
#include "Validator.h"
#include "tracebase/TraceBasisForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QGroupBox;

namespace scopelane {

class TFormTraceSettings : public QDialog {
  Q_OBJECT
 public:
  TFormTraceSettings(QWidget* owner, float sampleTimeFactor, TTraceSettings& settings, TTriggerModeList& modes);
  ~TFormTraceSettings() override;

  void accept() override;
  void WriteSettings();

  // Longest resolution list: a host range beyond it lists its first codes.
  static constexpr int kMaxResolutionEntries = 10000;

 private:
  void FillTriggerPage();
  void FillBufferPage();
  void FillResolutionList();
  void KindRule();
  void DelayRule();
  void FixedAxisRule();
  void ApplyTriggerList();
  bool TriggerListChoice(int32_t& code);
  bool CheckTriggerPage();
  bool CheckBufferPage();
  void Fail(QWidget* field, QWidget* page, const QString& text);
  bool eventFilter(QObject* watched, QEvent* e) override;

  float factor_;
  TTraceSettings& settings_;
  TTriggerModeList& modes_;
  std::unique_ptr<TIntMinMaxValidator> vThreshold_, vDelay_, vTriggerCode_, vBuffer_, vSampleTime_, vBufferSize_;
  QString fixAxisCaption_;

 public:
  QTabWidget* PageControl = nullptr;
  QWidget *tsTriggerSettings = nullptr, *tsBufferSettings = nullptr;
  QRadioButton *rbContinued = nullptr, *rbSingleShot = nullptr, *rbTriggerList = nullptr;
  QRadioButton *rbCurve1 = nullptr, *rbCurve2 = nullptr;
  QGroupBox* gbTriggerSource = nullptr;
  QLineEdit* edTriggerThreshold = nullptr;
  QComboBox* Combo_TriggerList = nullptr;
  QLineEdit* edTriggerDelay = nullptr;
  QSpinBox* UpDown_TriggerDelay = nullptr;
  QLabel* lbDelayMs = nullptr;
  QLineEdit* EditBuffer = nullptr;
  QLabel *lbBufferMin = nullptr, *lbBufferMax = nullptr;
  QRadioButton *rbTimeBaseController = nullptr, *rbTimeBasePC = nullptr;
  QComboBox* ComboBoxSampleRate = nullptr;
  QLabel* lbRateMs = nullptr;
  QLineEdit* EditBuffersize = nullptr;
  QCheckBox* cbFixXAxis = nullptr;
  QPushButton *ButtonOK = nullptr, *ButtonCancel = nullptr, *ButtonHelp = nullptr;
};

}  // namespace scopelane

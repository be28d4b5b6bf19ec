#pragma once
// Hosting of the trace window package Scopelane in a controller-type
// plug-in: the action "Trace-Fenster..." loads the package from the program
// folder, creates "TTraceForm" by class name, fills it with the kind's
// curve types, trigger modes and ranges, hands it the main window's handle
// and shows it. The main program then fetches the window's request through
// the plug-in (GetTraceMode) and feeds it the samples (TraceSample); a
// trigger event the drive reports goes to the window through TriggerEvent.
//
// The window lives until the plug-in goes; the package is unloaded after
// the window is destroyed (its code and class data live in the package).
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "platform/Messages.h"
#include "platform/Paths.h"
#include "shared/TraceMode.h"
#include "tracebase/TraceBasisForm.h"

class QAction;
class QObject;
class QWidget;
class TTraceBasisForm;

namespace ctrlkind {

// What a kind offers to the trace window.
struct TraceOffer {
  std::vector<TCurveTypeEntry> curves;  // texts are literals of the kind
  std::vector<TTriggerModeEntry> triggers;
  int32_t bufferMin = 1, bufferMax = 1;
  int32_t sampleTimeMin = 1, sampleTimeMax = 1;
  int32_t triggerDelayMax = 0;
  float msPerUnit = 1.0f;
};

class TraceHosting {
 public:
  TraceHosting(QObject* owner, TraceOffer offer);
  ~TraceHosting();

  QAction* Action() const { return action_; }
  // Opens (or shows again) the window for the main window's handle; false
  // with a message when the package is missing.
  bool Open(ZHWND mainWindow);
  TTraceBasisForm* Window() const;
  // The window's request when it has one.
  bool GetTraceMode(TTraceMode& mode) const;
  void Sample(int32_t value1, int32_t value2, int32_t timeCode);
  // The drive reported trigger event `code` (a trigger mode of the offer);
  // the window fires when it records for that mode.
  void TriggerEvent(int32_t code);
  const std::string& Error() const { return error_; }

 private:
  QAction* action_ = nullptr;
  TraceOffer offer_;
  std::unique_ptr<zplat::Library> package_;
  QPointer<QWidget> window_;
  std::string error_;
};

// The offers of the serial motion controllers and of the CANopen drives.
TraceOffer SerialTraceOffer();
TraceOffer CANopenTraceOffer();

}  // namespace ctrlkind

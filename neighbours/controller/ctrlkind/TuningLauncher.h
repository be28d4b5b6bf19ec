#pragma once
// Opens the tuning assistant of the package Gainpilot for the plug-in's node:
// loads the package from the program folder, creates the assistant by its
// class name, runs it modally with the kind's command interface and the
// settings kept between runs, and relays the trace request and the samples
// to it while it is open.
#include <QPointer>
#include <memory>

#include "platform/Paths.h"
#include "tuning/TuningHost.h"

namespace ctrlkind {

class TuningLauncher {
 public:
  TuningLauncher() = default;
  ~TuningLauncher();

  // Runs the assistant; false when the package or its class is missing, or
  // one is open already (the modal loop must not be entered twice).
  bool Run(ZHWND host, TCmdInterfaceGasi& commands, QWidget* owner);
  bool IsOpen() const { return !form_.isNull(); }
  // While open: the assistant's recording request and its samples.
  bool GetTraceMode(TTraceMode& mode);
  bool TraceSample(int32_t value1, int32_t value2, int32_t timeCode);
  const AssistSettings& Settings() const { return settings_; }
  int Runs() const { return runs_; }

 private:
  zplat::Library package_;
  QPointer<TGainAssistBase> form_;
  AssistSettings settings_{};  // zeroed: not valid before the first run
  int runs_ = 0;
};

}  // namespace ctrlkind

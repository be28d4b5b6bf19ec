/*
 * Runs the tuning assistant as a modal window and forwards trace traffic to it meanwhile. The
 * package stays loaded between runs, and settings_ carries over from one run to the next.
 */
#include "TuningLauncher.h"

#include <QtGlobal>

#include "platform/ClassRegistry.h"

namespace ctrlkind {

TuningLauncher::~TuningLauncher() {
  // The window's code lives in the package: it goes first.
  delete form_.data();
}

bool TuningLauncher::Run(ZHWND host, TCmdInterfaceGasi& commands, QWidget* owner) {
  if (form_) return false;
  if (!zplat::IsClassRegistered(kGainAssistClassName) && !package_.IsLoaded()) {
    if (!package_.Load(zplat::ResolveStoredPath(zplat::ProgramDir(), "Gainpilot.bpl"))) {
      qWarning("tuning assistant: %s", package_.Error().c_str());
      return false;
    }
  }
  auto* form = dynamic_cast<TGainAssistBase*>(zplat::CreateForm(kGainAssistClassName, owner));
  if (!form) return false;
  // Set before RunWizard, so that calls arriving during its modal loop find the form and a nested
  // Run is refused.
  form_ = form;
  ++runs_;
  form->SetHostWindow(host);
  form->RunWizard(&commands, &settings_);
  // Goes through the QPointer: it is null if the form was already destroyed during the run, and
  // deleting clears it for the next Run.
  delete form_.data();
  return true;
}

bool TuningLauncher::GetTraceMode(TTraceMode& mode) {
  if (!form_) return false;
  form_->GetTraceMode(mode);
  return true;
}

bool TuningLauncher::TraceSample(int32_t value1, int32_t value2, int32_t timeCode) {
  if (!form_) return false;
  form_->NewSample(value1, value2, timeCode);
  return true;
}

}  // namespace ctrlkind

#include "setup/Setup.h"

#include "setup/StartupWizardForm.h"

namespace zsetup {

bool ShowStartupWizard(QWidget* mainWindow) {
  TStartupWizardForm* form = StartupWizardOf(mainWindow);
  if (!form) return false;
  // A step still running keeps its page; the form is only brought back.
  form->ShowFirstPage();
  form->show();
  form->raise();
  form->activateWindow();
  return true;
}

void CreateStartupWizard(QWidget* mainWindow, TZorvanApp& app) { StartupWizardOf(mainWindow, app); }

}  // namespace zsetup

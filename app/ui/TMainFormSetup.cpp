// The main window's side of the connection wizard: its three callers and
// the lock of node search, disconnect and connection settings while a
// set-up step talks to the drives.
#include <QAction>

#include "core/SetupStep.h"
#include "setup/Setup.h"
#include "ui/TMainForm.h"
#include "ui/TMainFormUi.h"

void TMainForm::SetupWizardHooks() {
  zsetup::CreateStartupWizard(this, *app_);
  connect(ui_->HelpFirstSteps1, &QAction::triggered, this, [this] { zsetup::ShowStartupWizard(this); });
  connect(ui_->ActionVerbindung, &QAction::triggered, this, [this] { zsetup::ShowStartupWizard(this); });
}

void TMainForm::SetConnectionActionsLocked(bool on) {
  for (QAction* a : {ui_->TerminalKnotensuche1, ui_->TerminalVerbindungTrennen1, ui_->TerminalVerbindungen1}) {
    if (on) {
      a->setProperty("EnabledBeforeSetup", a->isEnabled());
      a->setEnabled(false);
    } else {
      const QVariant was = a->property("EnabledBeforeSetup");
      if (was.isValid()) a->setEnabled(was.toBool());
    }
  }
}

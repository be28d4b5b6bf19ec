// The options dialog and the help menu.
#include <QCoreApplication>
#include <memory>

#include "core/MainStrings.h"
#include "core/ZorvanApp.h"
#include "platform/Dialogs.h"
#include "setup/Setup.h"
#include "ui/AboutForm.h"
#include "ui/Help.h"
#include "ui/StatusLine.h"
#include "ui/TFormOptions.h"
#include "ui/TMainForm.h"
#include "ui/TMainFormUi.h"

void TMainForm::SetupHelpActions() {
  Ui::TMainForm* u = ui_;
  const struct {
    QAction* action;
    const char* hint;
  } hints[] = {
      {u->HelpContents1, QT_TR_NOOP("Inhalt der Hilfe")},
      {u->HelpFirstSteps1, QT_TR_NOOP("Startet den Assistenten zum Einrichten der Verbindung")},
      {u->HelpHomepage1, QT_TR_NOOP("Link zur Internetseite von KESTROWAN")},
      {u->HelpSupport1, QT_TR_NOOP("Ermöglicht einen E-Mail-Kontakt zum KESTROWAN-Support")},
      {u->HelpVBScript1, QT_TR_NOOP("Öffnet die Microsoft Hilfe zu Visual Basic Script (VBScript)")},
      {u->HelpInfo1, QT_TR_NOOP("Programminformationen anzeigen")},
  };
  for (const auto& h : hints) {
    const QString hint = QCoreApplication::translate("TMainForm", h.hint);
    h.action->setToolTip(hint);
    h.action->setStatusTip(hint);
  }
  u->HelpContents1->setEnabled(!property("HelpFile").toString().isEmpty());
  zsetup::SetHelpHandler([](int context, QWidget* parent) { return zhelp::ShowContext(context, parent); });
  connect(u->ExtrasOptionen1, &QAction::triggered, this, [this] { ExtrasOptionen1Execute(); });
  connect(u->HelpContents1, &QAction::triggered, this, [this] { zhelp::ShowContents(this); });
  connect(u->HelpHomepage1, &QAction::triggered, this, [] { zhelp::OpenUrl(QUrl(zhelp::HomepageUrl())); });
  connect(u->HelpSupport1, &QAction::triggered, this, [] { zhelp::OpenUrl(QUrl(zhelp::SupportMailUrl())); });
  connect(u->HelpVBScript1, &QAction::triggered, this,
          [this] { zhelp::OpenHelpFile(zcore::LoadStr(49), QString(), this); });
  connect(u->HelpInfo1, &QAction::triggered, this, [this] {
    TAboutForm about(this);
    about.exec();
  });
}

void TMainForm::ExtrasOptionen1Execute() {
  {
    // The inner block destroys the dialog before the mode is handed on below.
    TFormOptions dialog(this);
    dialog.SetUpdateCheck(Ini.CheckForUpdates != 0);
    dialog.SetPassiveCheck(PassiveMode);
    if (dialog.exec() == QDialog::Accepted) {
      Ini.CheckForUpdates = dialog.GetUpdateCheck() ? 1 : 0;
      PassiveMode = dialog.GetPassiveCheck();
    }
  }
  // Whatever the answer, the plug-in learns the mode again.
  if (!app_) return;
  if (PassiveMode) {
    app_->SetPassiveMode(true);
    for (int panel = 2; panel <= 4; ++panel) statusLine_->SetPanelText(panel, QString());
  } else {
    app_->SetPassiveMode(false);
    // Leaving passive mode while offline only clears the mode; background work needs an open
    // connection.
    if (Online) app_->ResumeBackground();
  }
}

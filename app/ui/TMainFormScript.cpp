// The main window's script run: the VBScript of the file window, run by
// the script host with the program's automation object as "MC".
#include <QAction>
#include <QCoreApplication>
#include <QMetaObject>
#include <exception>
#include <memory>

#include "core/MainStrings.h"
#include "core/Records.h"
#include "core/ScriptModul.h"
#include "core/ZorvanApp.h"
#include "platform/Dialogs.h"
#include "platform/Guarded.h"
#include "platform/Operation.h"
#include "platform/ScopeGuard.h"
#include "ui/AutomationWindow.h"
#include "ui/ErrorBox.h"
#include "ui/ScriptDialog.h"
#include "ui/TextWindow.h"
#include "ui/TMainForm.h"
#include "ui_TMainForm.h"

void TMainForm::on_TerminalScript1_triggered() {
  if (!zplat::MayStartOperation()) return;
  zplat::Guarded("script", [this] { TerminalScript1Execute(); }, zui::ShowErrorBox);
}

void TMainForm::TerminalScript1Execute() {
  if (scriptActive_) return;  // the action is disabled meanwhile; direct calls too
  // A procedure Main, as far as a line says so.
  bool hasMain = false;
  for (const QString& line : ui_->RichEdit2->toPlainText().split(QLatin1Char('\n')))
    if (line.toUpper().contains(QLatin1String("SUB MAIN"))) {
      hasMain = true;
      break;
    }
  if (!hasMain) {
    zplat::MessageBox(zcore::LoadStr(52), zplat::MsgIcon::Warning, zplat::MsgButtons::OK, windowTitle(), 0, this);
    return;
  }
  // From here on a close request waits for the end of the run (the dialog
  // and the script's own boxes let events through).
  scriptActive_ = true;
  // Outside calls wait for the end of the run.
  zplat::OperationScope running;
  zplat::ScopeGuard endOfRun([this] {
    scriptActive_ = false;
    if (closeAfterScript_) {
      closeAfterScript_ = false;
      QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
    }
  });
  // The script host, once.
  if (!ScriptModul) {
    try {
      ScriptModul = new TScriptModul(this, app_.get(), std::make_shared<TMainFormAutomation>(this));
    } catch (const std::exception& e) {
      zui::ShowErrorBox(e.what());
      return;
    }
  }
  // Asked to run, unless started with "/RUN:".
  if (!RunScript) {
    TScriptDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted) return;
    if (closeAfterScript_) return;
  }
  // No second run and no scan meanwhile.
  ui_->TerminalScript1->setEnabled(false);
  ui_->TerminalKnotensuche1->setEnabled(false);
  repaint();
  // The file window's text is the script; its Main runs.
  try {
    const QString script = ui_->RichEdit2->toPlainText();
    TScriptModul* host = ScriptModul;
    if (host && host->LoadScript(this, TScriptModul::TimeoutMs(Ini.ScriptTimeout), script)) {
      ScriptRunning = true;
      SetActiveTab(ui_->SheetHistorie);
      WriteHistory(zcore::LoadStr(56), false);
      repaint();
      host->RunMain();
      SetActiveTab(ui_->SheetHistorie);
      WriteHistory(zcore::LoadStr(55), false);
      repaint();
    }
  } catch (const std::exception& e) {
    zui::ShowErrorBox(e.what());
  } catch (...) {
    zui::ShowErrorBox("");
  }
  // The actions come back.
  ScriptRunning = false;
  ui_->TerminalScript1->setEnabled(true);
  ui_->TerminalKnotensuche1->setEnabled(true);
  if (ExitAfterScript) {
    closeAfterScript_ = true;  // posted by endOfRun
  } else if (!closeAfterScript_) {
    app_->ResumeBackground();
  }
}

bool TMainForm::DeferCloseForScript() {
  if (!scriptActive_) return false;
  // The engine and the automation object stay until the script has
  // stopped; the close follows then, through the normal path.
  closeAfterScript_ = true;
  if (ScriptDialog) ScriptDialog->reject();
  if (ScriptModul) ScriptModul->StopScript();
  return true;
}

void TMainForm::DestroyScriptModul() {
  zplat::Guarded("script host", [this] { delete ScriptModul; });
  ScriptModul = nullptr;
}

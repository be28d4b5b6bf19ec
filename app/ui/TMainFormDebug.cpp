// The program-editing mode and the program debugger of the file window.
#include <QCoreApplication>
#include <QPalette>

#include "core/MainStrings.h"
#include "core/ZorvanApp.h"
#include "platform/BusyCursor.h"
#include "platform/Dialogs.h"
#include "ui/StatusLine.h"
#include "ui/TMainForm.h"
#include "ui/TMainFormUi.h"

namespace {
// The application object as the debugger's host; nothing is done while no
// application object exists.
class DebuggerHost : public TProgSeqHost {
 public:
  explicit DebuggerHost(TMainForm* form) : form_(form) {}
  void SendProgramFile(const std::vector<std::string>& lines) override {
    if (ZorvanApp) ZorvanApp->SendProgramFile(lines);
  }
  int32_t CompareWithController(const std::vector<std::string>& lines, int32_t mode, int32_t* unlisted) override {
    if (unlisted) *unlisted = 0;
    return ZorvanApp ? ZorvanApp->CompareWithController(lines, mode, unlisted) : -1;
  }
  int32_t CtrlTypeQuery(int32_t code) override { return ZorvanApp ? ZorvanApp->CtrlTypeQuery(code) : 0; }

 private:
  TMainForm* form_;
};

// While a step talks to the controller (and pumps events) the bar takes no
// second click.
class DebugBusy {
 public:
  // A scope object: it sets the flag and disables the bar, and the destructor undoes both on every
  // early return. The destructor always clears the flag, so scopes must not nest; the handlers
  // test debugBusy_ before they create one.
  DebugBusy(bool& busy, QWidget* bar) : busy_(busy), bar_(bar) {
    busy_ = true;
    bar_->setEnabled(false);
  }
  ~DebugBusy() {
    busy_ = false;
    bar_->setEnabled(true);
  }

 private:
  bool& busy_;
  QWidget* bar_;
};
}  // namespace

// Created on first use. The host comes first because the debugger is given a raw pointer to it;
// the header declares the host before the debugger, so the debugger is also destroyed first.
TProgSeqDebugger& TMainForm::Debugger() {
  if (!debugger_) {
    debuggerHost_ = std::make_unique<DebuggerHost>(this);
    debugger_ = std::make_unique<TProgSeqDebugger>(debuggerHost_.get());
    debugger_->Editor = ui_->RichEdit2;
  }
  return *debugger_;
}

void TMainForm::SetupDebugActions() {
  Ui::TMainForm* u = ui_;
  const QString hint = QCoreApplication::translate(
      "TMainForm",
      "Umschalten in Programmbearbeitungsmodus, damit Auswahl vom Befehlemenü in das Bearbeitungsfeld übernommen wird");
  u->EditProgrammdatei1->setToolTip(hint);
  u->EditProgrammdatei1->setStatusTip(hint);
  u->DebugPause->setEnabled(false);
  u->DebugStop->setEnabled(false);
  // The action passes its new checked state, so one handler serves both entering and leaving the
  // mode.
  connect(u->EditProgrammdatei1, &QAction::triggered, this, [this](bool on) { EditProgrammdatei1Execute(on); });
  connect(u->DebugRun, &QAction::triggered, this, [this] { DebugRunExecute(); });
  connect(u->DebugPause, &QAction::triggered, this, [this] { DebugPauseExecute(); });
  connect(u->DebugStop, &QAction::triggered, this, [this] { DebugStopExecute(); });
  connect(u->DebugSingleStep, &QAction::triggered, this, [this] { DebugSingleStepExecute(); });
  connect(u->RichEdit2, &QPlainTextEdit::textChanged, this, [this] { RichEdit2Change(); });
  Debugger();
}

// Leaving puts back the status text saved on entry and shows the history. Entering also opens the
// debug bar, but only if a debugger is available and the bar is hidden; a bar already open keeps
// its button states and download state.
void TMainForm::EditProgrammdatei1Execute(bool on) {
  if (!on) {
    statusLine_->SetPanelText(0, savedPanel0_);
    statusLine_->repaint();
    ui_->ButtonSenden->setText(zcore::LoadStr(30));
    SetActiveTab(ui_->SheetHistorie);
    return;
  }
  // Must be read before the next line overwrites panel 0, as it is what leaving the mode restores.
  savedPanel0_ = statusLine_->PanelText(0);
  statusLine_->SetPanelText(0, zcore::LoadStr(29));
  ui_->ButtonSenden->setText(zcore::LoadStr(31));
  SetActiveTab(ui_->SheetDatei);
  statusLine_->repaint();
  if (DebuggerAvailable && ui_->ToolBarDebug->isHidden()) {
    ui_->ToolBarDebug->show();
    SetDebugActions(true, false, false, true);
    NeedsDownload = 1;
  }
}

void TMainForm::LeaveProgramEdit() {
  // Triggering the checked action unchecks it and runs EditProgrammdatei1Execute(false), which
  // brings the history to the front. The file tab is therefore selected after it, not before.
  if (ui_->EditProgrammdatei1->isChecked()) ui_->EditProgrammdatei1->trigger();
  SetActiveTab(ui_->SheetDatei);
  ui_->ToolBarDebug->hide();
  SetFileWindowWritable(true);
}

void TMainForm::SetDebugActions(bool run, bool pause, bool stop, bool step) {
  ui_->DebugRun->setEnabled(run);
  ui_->DebugPause->setEnabled(pause);
  ui_->DebugStop->setEnabled(stop);
  ui_->DebugSingleStep->setEnabled(step);
}

// The read-only state is more than display: RichEdit2Change ignores changes while it is set, and
// ReplaceInSearch refuses to work.
void TMainForm::SetFileWindowWritable(bool writable) {
  TTextWindow* e = ui_->RichEdit2;
  e->setReadOnly(!writable);
  QPalette p = e->palette();
  p.setColor(QPalette::Base, writable ? palette().color(QPalette::Base) : QColor(0xC0, 0xC0, 0xC0));
  e->setPalette(p);
}

void TMainForm::RichEdit2Change() {
  if (ui_->RichEdit2->isReadOnly()) return;
  NeedsDownload = 1;
  Debugger().ClearAllMarks();
}

// Returns true when the program may start. An unchanged program, with NeedsDownload at 0, skips
// the questions and the download.
bool TMainForm::PrepareDebugRun() {
  if (TProgSeqDebugger::Lines(ui_->RichEdit2).empty()) {
    zplat::MessageBox(zcore::LoadStr(13), zplat::MsgIcon::Error, zplat::MsgButtons::OK, windowTitle(), 0, this);
    return false;
  }
  if (NeedsDownload == 0) return true;
  // GetTransferLines is called for its checks and questions; the lines it fills in are not used,
  // because LoadAndCheck takes the editor itself.
  std::vector<std::string> scratch;
  if (!GetTransferLines(scratch, true)) return false;
  zplat::BusyCursorScope busy;
  return Debugger().LoadAndCheck(ui_->RichEdit2);
}

void TMainForm::DebugRunExecute() {
  if (debugBusy_) return;
  DebugBusy busy(debugBusy_, ui_->ToolBarDebug);
  if (!PrepareDebugRun()) return;
  // Cleared only after the preparation succeeded, so a cancelled or failed one is repeated at the
  // next start.
  NeedsDownload = 0;
  ui_->DebugRun->setEnabled(false);
  ui_->DebugSingleStep->setEnabled(false);
  SetFileWindowWritable(false);
  Debugger().RunProgram();
  ui_->DebugStop->setEnabled(true);
  ui_->DebugPause->setEnabled(true);
}

void TMainForm::DebugSingleStepExecute() {
  if (debugBusy_) return;
  DebugBusy busy(debugBusy_, ui_->ToolBarDebug);
  if (!PrepareDebugRun()) return;
  NeedsDownload = 0;
  // Stop keeps its state during the step: disabled on the first step of a session, enabled on
  // later ones. Run stays disabled after a successful step until DebugStopExecute enables it
  // again.
  SetDebugActions(false, false, ui_->DebugStop->isEnabled(), false);
  SetFileWindowWritable(false);
  if (!Debugger().StepProgram(ui_->RichEdit2)) return EndDebugSession();
  ui_->DebugStop->setEnabled(true);
  ui_->DebugSingleStep->setEnabled(true);
}

void TMainForm::DebugPauseExecute() {
  if (debugBusy_) return;
  DebugBusy busy(debugBusy_, ui_->ToolBarDebug);
  ui_->DebugPause->setEnabled(false);
  ui_->DebugSingleStep->setEnabled(false);
  SetFileWindowWritable(false);
  // A failed pause ends the session like a failed step; a successful one leaves Run and Stop as
  // the choices.
  if (!Debugger().PauseProgram(ui_->RichEdit2)) return EndDebugSession();
  ui_->DebugRun->setEnabled(true);
  ui_->DebugStop->setEnabled(true);
}

void TMainForm::DebugStopExecute() {
  if (debugBusy_) return;
  DebugBusy busy(debugBusy_, ui_->ToolBarDebug);
  ui_->DebugStop->setEnabled(false);
  ui_->DebugPause->setEnabled(false);
  // NeedsDownload is left alone, so a program that is not edited after the stop can start again
  // without another download.
  Debugger().StopProgram();
  SetFileWindowWritable(true);
  ui_->DebugRun->setEnabled(true);
  ui_->DebugSingleStep->setEnabled(true);
}

void TMainForm::EndDebugSession() {
  // The controller no longer answers: back to editing, with the program to
  // be downloaded again.
  Debugger().UnmarkLine();
  // Made writable after the unmarking, so that RichEdit2Change ignores any change signal the
  // unmarking causes.
  SetFileWindowWritable(true);
  SetDebugActions(true, false, false, true);
  NeedsDownload = 1;
}

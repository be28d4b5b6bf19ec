#pragma once
// The VBScript host: the script control with the program's own automation
// object under the name "MC". LoadScript hands a script text to the
// control (its global code runs there), RunMain runs its Sub Main; script
// errors are shown in a message box (ScriptError) and the time-out asks
// the user whether to end the script.
//
// One host serves every script run of the program; it is created by the
// first run with the main window as owner and deleted when the main window
// closes. Deleting it while a script runs is safe for the engine, but the
// main window defers its close until the script has stopped, because the
// automation object's members may be on the stack.
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>

#include "core/VexcomClass.h"
#include "scriptcontrol/ScriptControl.h"

class QWidget;
class TZorvanApp;

class TScriptModul : public QObject {
 public:
  // Creates the program's own automation object over app (nullptr: the
  // program's one application object) and window, kept for every run until
  // the host is deleted.
  TScriptModul(QObject* owner, TZorvanApp* app, std::shared_ptr<TAutomationWindow> window);
  ~TScriptModul() override;
  TScriptModul(const TScriptModul&) = delete;
  TScriptModul& operator=(const TScriptModul&) = delete;

  // site: parent of the script's boxes; timeoutMs: -1 never asks. true when
  // the text compiled and its global code ran without error.
  bool LoadScript(QWidget* site, int32_t timeoutMs, const QString& text);
  // Runs Sub Main of the loaded script; returns when it has ended or was
  // stopped. Never throws.
  void RunMain();
  // Events of the control.
  void ScriptError();
  void ScriptUserEnd();
  // Stops a running script at its next statement.
  void StopScript();
  bool IsRunning() const;

  vbs::ScriptControl& ScriptControl1() { return *control_; }
  TVexcomClassImpl* AutomationObject() const { return vexcom_.get(); }

  // The text ScriptError shows for an error.
  static QString ErrorMessage(const vbs::ErrorObject& e);
  // ScriptTimeout (seconds) to the control's milliseconds, never overflowing.
  static int32_t TimeoutMs(int64_t seconds);
  // An automation object as the engine calls it: members by name, I4 and
  // BSTR arguments coerced as automation does, failures as DISP_E_EXCEPTION
  // with the ProgID as source.
  static std::shared_ptr<vbs::IDispatchLike> MakeDispatch(std::shared_ptr<TVexcomClassImpl> object,
                                                          std::shared_ptr<TAutomationWindow> window);

 private:
  bool AskEndAtTimeout();

  std::shared_ptr<TAutomationWindow> window_;
  std::shared_ptr<TVexcomClassImpl> vexcom_;
  std::shared_ptr<vbs::IDispatchLike> mc_;
  std::unique_ptr<vbs::ScriptControl> control_;
  QPointer<QWidget> site_;
};

// The program's one script host (nullptr until the first script run).
extern TScriptModul* ScriptModul;

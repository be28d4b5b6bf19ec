#pragma once
// The script control: a VBScript engine with the operations a script host
// calls (Reset, AddObject, AddCode, Run, Error, Timeout, SiteWindow).
//
// Errors: AddCode and Run answer false and leave the error in Error();
// OnError fires first (the host shows its message there and may call
// Reset, also while the script runs). Positions are 1-based: Line counts
// CR LF, LF and CR each as one break, continuation lines physically;
// Column is the character of the offending token (compile errors) or of
// the start of the statement that failed (run-time errors). Text is the
// source line for compile errors and empty for run-time errors.
//
// Time-out: while code runs the engine looks at the clock between
// statements and after host calls; once Timeout() ms have passed it asks
// the timeout handler (default: a question box over the site window). "End"
// fires OnTimeout and stops the script with E_FAIL, which On Error Resume
// Next cannot catch; "continue" asks again one time-out later. -1 never
// asks, 0 asks at the first check.
//
// Reset, and destroying the control, are safe from inside any callback
// or host call: the running code stops at its next step and the engine
// frees it after unwinding.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "scriptcontrol/Dispatch.h"
#include "scriptcontrol/Variant.h"

class QWidget;

namespace vbs {

struct State;

// The control's Error object.
struct ErrorObject {
  int32_t Number = 0;
  QString Source;
  QString Description;
  int Line = 0;
  int Column = 0;
  QString Text;
  void Clear() { *this = ErrorObject(); }
};

enum class TimeoutChoice { Continue, End };

class ScriptControl {
 public:
  ScriptControl();
  ~ScriptControl();
  ScriptControl(const ScriptControl&) = delete;
  ScriptControl& operator=(const ScriptControl&) = delete;

  // Drops all code, variables and objects; stops a running script.
  // The Error object keeps its contents until the next AddCode or Run.
  void Reset();
  // Milliseconds before the time-out question; -1 never.
  void SetTimeout(int32_t ms);
  int32_t Timeout() const;
  // Parent of MsgBox, InputBox and the time-out question.
  void SetSiteWindow(QWidget* window);
  QWidget* SiteWindow() const;

  // A named object the script reaches by name (name.Member). With
  // addMembers the object's members would also be global names; this
  // engine keeps them behind the name only. Fails (false, Error 1041 or 5)
  // for a name already in use or an empty name/object.
  bool AddObject(const QString& name, std::shared_ptr<IDispatchLike> object, bool addMembers = false);
  // Compiles the text and runs its global code. false on a compile or
  // run-time error (OnError has fired).
  bool AddCode(const QString& code);
  // Runs a Sub or Function of the added code. false on an error (35 for
  // an unknown procedure, 450 for a wrong argument count).
  bool Run(const QString& procedure, const std::vector<Variant>& args, Variant* result = nullptr);
  bool IsRunning() const;

  const ErrorObject& Error() const;
  ErrorObject& Error();

  // Events of the control.
  std::function<void()> OnError;    // an error happened; Error() tells which
  std::function<void()> OnTimeout;  // the user chose to end at the time-out
  // Asks the user at the time-out; empty: the engine's own question box.
  void SetTimeoutHandler(std::function<TimeoutChoice()> handler);
  // CreateObject hook for the host's own classes: return nullptr for a
  // ProgID it does not serve. Asked before the built-in classes.
  void SetObjectFactory(std::function<std::shared_ptr<IDispatchLike>(const QString& progId)> factory);
  // The clock the time-out uses, in milliseconds (tests).
  void SetClock(std::function<int64_t()> clock);

  // Seconds (as a user typed them) to the control's milliseconds, clamped
  // so the product never overflows; negative gives 0.
  static int32_t TimeoutFromSeconds(int64_t seconds);

 private:
  std::shared_ptr<State> st_;
};

// Turns any text into tokens and a syntax tree without running it; for
// the parser fuzz target. Returns the compile error number or 0.
int32_t CompileOnly(const QString& code);

}  // namespace vbs

#pragma once
// What the application object needs of the main window. TMainForm
// implements it; core tests use a recording fake.
#include <cstdint>
#include <string>

#include "platform/Messages.h"

class QMenu;
class QObject;
class QWidget;

class TMainWindowPort {
 public:
  virtual ~TMainWindowPort() = default;
  // Handle that plug-ins and interface modules post to.
  virtual ZHWND WindowHandle() const = 0;
  // Owner of the timers the application object creates (may be null).
  virtual QObject* TimerOwner() = 0;
  // Texts are 8-bit (Windows-1252).
  virtual void WriteHistory(const std::string& line, bool bold) = 0;
  virtual void SetCommandText(const std::string& text) = 0;
  virtual void ShowOnline() = 0;
  virtual void ShowOffline(int32_t markPort) = 0;
  virtual void ScanNodes(bool initFlag) = 0;
  virtual void RepaintNow() = 0;
  virtual bool IsScriptRunning() const = 0;
  // The program-editing mode (action EditProgrammdatei1 checked).
  virtual bool IsProgramEditMode() const = 0;

  // What a controller-type plug-in is given and may change. The bars are
  // the main menu (a QMenuBar), the tool bar (a QToolBar) and the node
  // explorer's popup menu; null where a window has none.
  virtual QWidget* MainMenuBar() { return nullptr; }
  virtual QWidget* ToolBar() { return nullptr; }
  virtual QMenu* PopupBar() { return nullptr; }
  virtual void SetFirmwareActionEnabled(bool on) { (void)on; }
  // Feature 1: the program debugger.
  virtual void SetControllerFeature(int32_t feature, bool on) {
    (void)feature;
    (void)on;
  }
  // Bits: 1 motor, 2 configuration, 4 tuning assistant.
  virtual void SetWizardButtons(int32_t mask) { (void)mask; }
  // Node search, disconnect and connection settings shown unavailable
  // while a set-up step of the connection wizard runs.
  virtual void SetConnectionActionsLocked(bool on) { (void)on; }
};

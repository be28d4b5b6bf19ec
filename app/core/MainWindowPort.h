#pragma once
// What the application object needs of the main window. TMainForm
// implements it; core tests use a recording fake.
#include <cstdint>
#include <string>

#include "platform/Messages.h"

class QObject;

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
};

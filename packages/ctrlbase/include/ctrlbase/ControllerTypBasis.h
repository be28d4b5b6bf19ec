#pragma once
// The base form of controller-type plug-ins. A plug-in package registers one
// class derived from TControllerTypBasisForm under the name "TControllerTyp"
// in the platform class registry; the main program creates one instance and
// calls the operations below on its main thread. The operations follow the
// fixed slot order of the plug-in contract (Init first, Query last), so do
// not reorder them.
#include <QWidget>
#include <cstdint>
#include <string>

#include "platform/Export.h"
#include "platform/Messages.h"
#include "shared/TraceMode.h"

class QMenu;
class QTimer;

// The controller choice handed to the plug-in loader and to Init.
struct SContTyp {
  int32_t TypeId = 0;      // controller type number, 0 = none
  std::string PluginName;  // package base name without folder and extension
  int32_t Param1 = 0;
  int32_t Param2 = 0;
};

// A command line split into its parts.
struct CommandTyp {
  int32_t NodeNr = -1;   // -1 = none
  std::string Command;   // upper case
  std::string Argument;
  std::string Line;      // the trimmed line
};

// Results of FilterCommand.
enum : int32_t { kFilterBlock = 0, kFilterSend = 1, kFilterSendWithPrefix = 2, kFilterTakenOver = 3 };

// Query codes.
enum : int32_t {
  kQueryBeforeDownload = 0,
  kQueryAfterDownload = 1,
  kQueryDebuggerOffered = 2,
  kQueryDebugRun = 4,
  kQueryDebugStop = 5,
  kQueryDebugPause = 6,
  kQueryDebugStep = 7,
  kQueryBeforeUpload = 10,
  kQueryAfterUpload = 11,
  kQueryAfterParamDownload = 12,
  kQueryConfigAssistantOffered = 13,
  kQueryTuningAssistantOffered = 14,
  kQueryOpenMotorAssistant = 15,
  kQueryOpenTuningAssistant = 16,
  kQueryOpenConfigWindow = 17,
};

// The bars SetActionBar is given; the numbers are the plug-ins' contract.
enum TActionBarKind : int32_t {
  kActionBarMainMenu = 2,  // a QMenuBar
  kActionBarToolBar = 8,   // a QToolBar
};

class ZPLAT_API TControllerTypBasisForm : public QWidget {
  Q_OBJECT
 public:
  explicit TControllerTypBasisForm(QWidget* owner = nullptr);
  ~TControllerTypBasisForm() override;

  // After creation, and again when the same package is chosen anew.
  virtual void Init(ZHWND mainWindow, SContTyp choice, int32_t nodeNr);
  // The main menu and the tool bar to put actions into (TActionBarKind).
  virtual void SetActionBar(QWidget* bar, int32_t kind);
  virtual void SetPopupBar(QMenu* popup, int32_t kind);
  virtual int32_t FilterCommand(CommandTyp command);
  // Nonzero = the plug-in consumed the line.
  virtual int32_t OfferLine(const std::string& line);
  // Parameter listing lines from index 0; false after the last.
  virtual bool GetParameterLines(int32_t index, std::string& text);
  virtual void SuspendBackground();
  virtual void ResumeBackground();
  // On WM_USER+10: the command, the answer-wait mode (1-4, else none) and
  // the send mode (0, 1, 2).
  virtual void GetCommand(std::string& text, int32_t& waitMode, int32_t& sendMode);
  virtual void PutResult(const std::string& text);
  virtual void BeforeSend();
  virtual void SetPassiveMode(bool on);
  virtual void GetTraceMode(TTraceMode& mode);
  // (0, 0, 0) = time-out.
  virtual void TraceSample(int32_t value1, int32_t value2, int32_t timeCode);
  virtual int32_t Query(int32_t code);

  ZHWND MainWindow() const { return mainWindow_; }

 protected:
  // Disabled 200 ms timer for plug-ins that poll their status queue.
  QTimer* QueueStatusTimer = nullptr;
  ZHWND mainWindow_ = 0;
};

// The class name under which a plug-in registers its form.
inline constexpr const char* kControllerTypClassName = "TControllerTyp";

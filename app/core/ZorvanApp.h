#pragma once
// TZorvanApp: the one application and communication object of the main
// program. It keeps the settings (in `Ini`), the connection list (in
// `NodeExplorer`), the bound protocol plug-in, the loaded controller-type
// plug-in form, the queue of received lines and the trace request, and
// handles the window messages that plug-ins post to the main window.
#include <QObject>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/FileTransfer.h"
#include "core/MainWindowPort.h"
#include "core/ProtocolBinding.h"
#include "core/Records.h"
#include "core/OpenResult.h"
#include "ctrlbase/ControllerTypBasis.h"
#include "shared/TraceMode.h"

class QTimer;

// Registry locations.
inline constexpr const char* kSettingsKey = "Software\\Kestrowan\\Axiscope\\4.0";
// The per-user key in which the language module to load at start is
// recorded, one value per program path.
inline constexpr const char* kLocaleKey = "Software\\Kestrowan\\Locales";
inline constexpr const char* kProgramFileName = "Zorvan4";

class TZorvanApp {
 public:
  explicit TZorvanApp(TMainWindowPort* mainWindow);
  ~TZorvanApp();
  TZorvanApp(const TZorvanApp&) = delete;
  TZorvanApp& operator=(const TZorvanApp&) = delete;

  // Settings. WriteRegistry: false when the settings could not be written
  // (completely), with the reason in why; the file then keeps its old
  // content.
  void ReadRegistry();
  bool WriteRegistry(std::string* why = nullptr);
  void BuildConnectionList();

  // Connections.
  TOpenResult OpenConnection(int32_t interfaceIndex, int32_t protocolIndex, bool initFlag);
  // 1 connected, 2 not connected, 0 no connection current, any other value
  // the plug-in's error code (after the message).
  int32_t OpenPort();
  void ClosePort();
  // The port of the current connection is open.
  bool Connected() const { return connected_; }

  // Command channel.
  static void ParseCommandLine(const std::string& line, CommandTyp& out);
  int32_t FilterCommand(const std::string& text);
  int32_t SendToController(const std::string& text);
  int32_t WaitForAnswer(int32_t timeoutMs, int32_t mode, std::string& answer);
  void TakeReceivedLines(std::vector<std::string>& lines);
  void SuspendBackground();
  void ResumeBackground();
  // After a command of the person, a script or an outside client went out,
  // its answer is owed to them until it is taken (WaitForAnswer, a line
  // reaching the history queue, a transfer taking the line over) or for
  // "AnswerOwed" ms (2000). Meanwhile the plug-in's own exchanges (those it
  // does not make inside a call of ours) are refused, so they cannot take
  // that answer; the plug-in tries again later.
  bool AnswerOwed() const;
  void AnswerTaken() { answerOwed_ = false; }

  // Message dispatcher: true for the messages it owns.
  bool HandleMessage(uint32_t msg, int32_t wParam, int32_t lParam);

  // The loaded controller-type plug-in form, nullptr when none.
  TControllerTypBasisForm* ControllerForm() const { return controllerForm_; }
  // Hands a controller-type form to the application object, which then
  // owns it (the plug-in host, and tests).
  void AttachControllerForm(TControllerTypBasisForm* form);
  // Frees the controller-type form and package.
  void UnloadControllerType();

  // Node range scan (NodeScan.cpp): nodes found, -1 when the line stayed busy.
  int32_t ScanNodeRange(int32_t first, int32_t last);
  bool GetScanRecord(int32_t index, ScanListTyp& out) const;

  // Controller-type plug-in host (ControllerHost.cpp): 1 when the chosen
  // package was loaded already and only re-initialised, else 0.
  int32_t LoadControllerType(const SContTyp& choice);
  int32_t CtrlTypeQuery(int32_t code);
  void SetPassiveMode(bool on);
  bool ControllerPackageLoaded() const { return controllerPackage_.IsLoaded(); }

  TProtocolBinding& Protocol() { return protocol_; }
  TFileTransfer& FileTransfer() { return *fileTransfer_; }
  // The trace request as the controller-type plug-in last handed it out.
  const TTraceMode& TraceMode() const { return traceMode_; }
  // The bit rate remembered by a bit-rate change with wParam 0.
  int32_t SavedBaudRate() const { return savedBaudRate_; }
  // Block counter or tick of the last trace sample.
  uint32_t TraceCounter() const { return traceCounter_; }
  // The records the protocol plug-in writes during a node scan.
  std::array<ScanNodeRecord, kScanTableSize>& ScanTable() { return scanTable_; }
  // Received lines waiting for the history (TakeReceivedLines empties it).
  const std::vector<std::string>& QueuedLines() const { return lineQueue_; }
  // Lines that arrived, queued for the history as the dispatcher queues them.
  void QueueReceivedLines(const std::vector<std::string>& lines) {
    lineQueue_.insert(lineQueue_.end(), lines.begin(), lines.end());
  }

  // Trace relay (TraceRelay.cpp): WM_USER+21, WM_USER+1 with wParam 1 and
  // the two timers' ticks.
  void TraceSampleArrived();
  void StartTrace();
  void TraceWatchdogTimer();
  void TracePacingTimer();
  // 0 watchdog, 1 pacer.
  QTimer* TraceTimer(int index) const { return traceTimer_[index & 1]; }
  int32_t TraceWatchdogTicks() const { return traceTicks_; }
  int32_t TracePacerFlag() const { return tracePacerFlag_; }

  // Single binary exchanges, direct calls of the protocol plug-in (0 or
  // nothing when none is bound).
  int32_t SendBinRequest();
  int32_t WaitBinAnswer(int32_t timeoutMs, int32_t& value1, int32_t& value2, int32_t& timeCode);
  int32_t SendBinMode(int32_t a, int32_t b, int32_t c, int32_t d);
  int32_t SendBinByte(uint8_t value);
  void SetXon(bool on);

  // Program and parameter transfer (FileTransfer.cpp). Lines are 8-bit.
  // false: the transfer failed (the protocol plug-in refused a line, or the
  // node answered nothing to lines that went out); nothing is shown here.
  bool SendProgramFile(const std::vector<std::string>& lines);
  bool SendParameterFile(const std::vector<std::string>& lines);
  // The node's length, kUploadNoAnswer or kUploadEmpty.
  int32_t UploadFile(std::vector<std::string>& lines, int32_t listingNo);
  void ReadParameterListing(std::vector<std::string>& lines);
  // unlisted (mode 0): the 1-based number of the first command line of the
  // file left over when the listing was used up, 0 when none.
  int32_t CompareWithController(const std::vector<std::string>& fileLines, int32_t mode, int32_t* unlisted = nullptr);
  TMainWindowPort* MainWindow() const { return mainWindow_; }

 private:
  void ShowPortError(const InterfaceKnotenTyp& entry, int32_t code);
  void ReadAnswerLines();
  void PluginCommand(int32_t wParam);
  void Disconnect();
  void ChangeBitRate(int32_t wParam, int32_t lParam);
  void BinaryExchange(int32_t wParam, int32_t lParam);

  TMainWindowPort* mainWindow_;
  bool connected_ = false;
  TTraceMode traceMode_;
  int32_t savedBaudRate_ = 0;
  uint32_t traceCounter_ = 0;
  std::array<ScanNodeRecord, kScanTableSize> scanTable_{};
  std::vector<std::string> lineQueue_;
  TProtocolBinding protocol_;
  std::unique_ptr<TFileTransfer> fileTransfer_;
  TControllerTypBasisForm* controllerForm_ = nullptr;
  zplat::Library controllerPackage_;
  bool LoadPackage(const std::string& file);
  bool CreateControllerForm(const SContTyp& choice, bool askFeatures, int32_t& wizardMask);
  std::array<QTimer*, 2> traceTimer_{};
  int32_t traceTicks_ = 0;      // watchdog ticks without a sample
  int32_t tracePacerFlag_ = 0;  // 1 while a paced request is outstanding
  bool traceBlockMode_ = false;
  bool tracePcTimed_ = false;
  bool opening_ = false;
  bool answerOwed_ = false;
  uint32_t answerOwedAt_ = 0;
  int pluginCallDepth_ = 0;  // inside a call of ours into the plug-in
  friend class TPluginCall;
};

// Marks a call of ours into the controller-type plug-in: the exchanges it
// makes meanwhile are made for us.
class TPluginCall {
 public:
  explicit TPluginCall(TZorvanApp& app) : app_(app) { ++app_.pluginCallDepth_; }
  ~TPluginCall() { --app_.pluginCallDepth_; }
  TPluginCall(const TPluginCall&) = delete;
  TPluginCall& operator=(const TPluginCall&) = delete;

 private:
  TZorvanApp& app_;
};

// The program-wide pointer to the application object.
extern TZorvanApp* ZorvanApp;

// The window messages that plug-ins and interface modules post to the main
// window, as far as the application object handles them.
#include <QString>
#include <optional>

#include "core/MainStrings.h"
#include "core/SetupStep.h"
#include "core/ZorvanApp.h"
#include "platform/Codec1252.h"
#include "platform/Dialogs.h"
#include "platform/Operation.h"
#include "shared/Messages.h"

namespace {
// Lines read per receive message; the rest is fetched by a message posted
// to ourselves, so a controller that floods the line cannot freeze the window.
constexpr int kMaxLinesPerMessage = 1000;

bool ContainsTransmit(const std::string& s) { return s.find("TRANSMIT") != std::string::npos; }

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}
}  // namespace

bool TZorvanApp::HandleMessage(uint32_t msg, int32_t wParam, int32_t lParam) {
  TControllerTypBasisForm* plugin = ControllerForm();
  // A transfer or a scan asked for while another long operation lets
  // events through would run inside it: such a request is refused. (The
  // outside calls that waited for the last operation have run already: they
  // run from the event loop right after its end, before what was posted
  // later; not here, where a plug-in that sends the message may be on the
  // stack.)
  const bool startsOperation = msg == WM_ZV_UPLOAD_PARAMS || msg == WM_ZV_DOWNLOAD_PARAMS ||
                               msg == WM_ZV_COMPARE_PARAMS || msg == WM_ZV_UPLOAD_PROGRAM ||
                               msg == WM_ZV_DOWNLOAD_PROGRAM || msg == WM_ZV_COMPARE_PROGRAM ||
                               msg == WM_ZV_UPLOAD_PARAMFILE || msg == WM_ZV_COMPARE_PARAMFILE ||
                               msg == WM_ZV_SCAN_ALL;
  if (startsOperation && zplat::OperationRunning()) return true;
  std::optional<zplat::OperationScope> running;
  if (startsOperation && msg != WM_ZV_SCAN_ALL) {
    running.emplace();
    AnswerTaken();  // the transfer owns the line now
  }
  switch (msg) {
    case WM_ZV_ANSWER:
      if (connected_) {
        if (wParam == 0) ReadAnswerLines();
        else if (wParam == 1) TraceSampleArrived();
      }
      return true;
    case WM_ZV_PLUGIN_COMMAND:
      if (plugin) PluginCommand(wParam);
      return true;
    case WM_ZV_UPLOAD_PARAMS:
      if (plugin && connected_) fileTransfer_->UploadParameters();
      return true;
    case WM_ZV_DOWNLOAD_PARAMS:
      if (connected_) fileTransfer_->DownloadParameters();
      return true;
    case WM_ZV_COMPARE_PARAMS:
      if (plugin && connected_) fileTransfer_->CompareParameters();
      return true;
    case WM_ZV_UPLOAD_PROGRAM:
      if (connected_) fileTransfer_->UploadProgram(lParam == 0, wParam);
      return true;
    case WM_ZV_DOWNLOAD_PROGRAM:
      if (connected_) fileTransfer_->DownloadProgram();
      return true;
    case WM_ZV_COMPARE_PROGRAM:
      if (connected_) fileTransfer_->CompareProgram();
      return true;
    case WM_ZV_UPLOAD_PARAMFILE:
      if (plugin && connected_) fileTransfer_->UploadParameterFile();
      return true;
    case WM_ZV_COMPARE_PARAMFILE:
      if (plugin && connected_) fileTransfer_->CompareParameterFile();
      return true;
    case WM_ZV_DISCONNECT:
      if (zcore::TSetupStep::Enter() != zcore::SetupEntry::Refused) Disconnect();
      return true;
    case WM_ZV_BITRATE:
      if (zcore::TSetupStep::Enter() != zcore::SetupEntry::Refused) ChangeBitRate(wParam, lParam);
      return true;
    case WM_ZV_SCAN_ALL:
      if (mainWindow_ && !zcore::TSetupStep::Running()) mainWindow_->ScanNodes(false);
      return true;
    case WM_ZV_TRACE_REQUEST:
      StartTrace();
      return true;
    case WM_ZV_BINARY:
      if (connected_) BinaryExchange(wParam, lParam);
      return true;
    default:
      return false;
  }
}

void TZorvanApp::ReadAnswerLines() {
  char buffer[kAnswerBufferSize];
  int count = 0;
  while (protocol_.ReadMotionAnswer(buffer) != 0) {
    const std::string line(buffer);
    if (!line.empty()) {
      TControllerTypBasisForm* plugin = ControllerForm();
      if (!plugin || plugin->OfferLine(line) == 0) {
        lineQueue_.push_back(line);
        AnswerTaken();  // it goes to the history, where the person reads it
      }
    }
    if (++count >= kMaxLinesPerMessage) {
      if (mainWindow_) zw_post_message(mainWindow_->WindowHandle(), WM_ZV_ANSWER, 0, 0);
      break;
    }
  }
}

void TZorvanApp::PluginCommand(int32_t wParam) {
  // The plug-in's own exchange would take an answer owed to someone else:
  // not served now (GetCommand is not called, so the plug-in sees its
  // request untaken and tries again later).
  if (pluginCallDepth_ == 0 && AnswerOwed()) return;
  TControllerTypBasisForm* plugin = ControllerForm();
  std::string text;
  int32_t wait = 0, mode = 0;
  plugin->GetCommand(text, wait, mode);
  if (!text.empty()) {
    std::string t;
    if (ContainsTransmit(text) || (text[0] >= '0' && text[0] <= '9')) t = text;
    else if (text.compare(0, 2, "-1") == 0) t = Trim(text.substr(2));
    else t = Ini.NodePrefix + text;
    switch (mode) {
      case 0:
        protocol_.SendMotionCommand(t);
        break;
      case 1:
        if (FilterCommand(t) > 0) {
          if (mainWindow_) mainWindow_->WriteHistory(t, false);
          protocol_.SendMotionCommand(t);
        } else {
          wait = 0;
        }
        break;
      case 2:
        if (mainWindow_) mainWindow_->SetCommandText(mainWindow_->IsProgramEditMode() ? text : t);
        break;
      default:
        break;
    }
  }
  if (wait < 1) return;
  // The plug-in may have gone while a modal box ran; look it up again.
  const int32_t timeout = wParam > 0 ? wParam : 1000;
  char buffer[kAnswerBufferSize] = {};
  int32_t r = 0;
  if (wait <= 4) r = protocol_.WaitMotionAnswer(timeout, wait - 1, buffer);
  if (r == 1) {
    const std::string answer(buffer);
    if (TControllerTypBasisForm* p = ControllerForm()) p->PutResult(answer);
    if (mode == 1 && mainWindow_) mainWindow_->WriteHistory(answer, true);
  } else if (r == -1) {
    if (mainWindow_) mainWindow_->ShowOffline(1);
    const InterfaceKnotenTyp* entry = CurrentEntry();
    ShowPortError(entry ? *entry : InterfaceKnotenTyp{}, -1);
    if (TControllerTypBasisForm* p = ControllerForm()) p->PutResult(std::string());
  } else {
    if (TControllerTypBasisForm* p = ControllerForm()) p->PutResult(std::string());
  }
}

void TZorvanApp::Disconnect() {
  if (mainWindow_) mainWindow_->RepaintNow();
  SuspendBackground();
  ClosePort();
  if (mainWindow_) mainWindow_->ShowOffline(0);
  if (TControllerTypBasisForm* plugin = ControllerForm()) {
    const InterfaceKnotenTyp* entry = CurrentEntry();
    plugin->PutResult(std::to_string(entry ? entry->FoundNodes : 0));
  }
  if (mainWindow_) mainWindow_->RepaintNow();
}

void TZorvanApp::ChangeBitRate(int32_t wParam, int32_t lParam) {
  if (mainWindow_) mainWindow_->RepaintNow();
  // Without a current connection there is no rate to change; the plug-in
  // still gets its answer below.
  if (InterfaceKnotenTyp* entry = CurrentEntry()) {
    if (wParam > 0) {
      entry->BaudRate = wParam;
      if (entry->PortNo == kCanPortNo) {
        if (auto idx = BitRateIndex(kCanBitRates, wParam)) Ini.ConnectionSettings[kCanSlot].BaudNo = *idx;
      } else if (entry->PortNo >= 1 && entry->PortNo <= kMaxComPort) {
        if (auto idx = BitRateIndex(kSerialBitRates, wParam))
          Ini.ConnectionSettings[static_cast<std::size_t>(SlotOfCom(entry->PortNo))].BaudNo = *idx;
      }
    } else if (wParam == 0) {
      savedBaudRate_ = entry->BaudRate;
    } else if (wParam == -1) {
      entry->BaudRate = savedBaudRate_;
    }
  }
  if (lParam == 0) {
    const int32_t r = OpenPort();
    if (r == 1) {
      if (mainWindow_) mainWindow_->ShowOnline();
      if (TControllerTypBasisForm* plugin = ControllerForm()) {
        const InterfaceKnotenTyp* entry = CurrentEntry();
        plugin->PutResult(std::to_string(static_cast<uint32_t>(entry ? entry->BaudRate : 0)));
      }
    } else {
      if (mainWindow_) mainWindow_->ShowOffline(1);
      if (TControllerTypBasisForm* plugin = ControllerForm()) plugin->PutResult(std::string());
    }
  } else if (lParam == 1) {
    if (mainWindow_) mainWindow_->ShowOnline();
  }
  if (mainWindow_) mainWindow_->RepaintNow();
}

// BinaryExchange (WM_USER+22) lives with the trace relay in TraceRelay.cpp.

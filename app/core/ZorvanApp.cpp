#include "core/ZorvanApp.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "core/MainStrings.h"
#include "platform/SerialDevices.h"
#include "platform/ClassRegistry.h"
#include "platform/Codec1252.h"
#include "platform/Dialogs.h"
#include "platform/Operation.h"
#include "platform/Paths.h"
#include "platform/ScopeGuard.h"
#include "platform/Tick.h"
#include "platform/Timeouts.h"
#include "shared/Messages.h"

TZorvanApp* ZorvanApp = nullptr;

namespace {
// Replaces the first "%s" alone: "%s and %s" with "x" gives "x and %s". Text without the mark
// comes back unchanged.
QString Substitute(const QString& text, const QString& arg) {
  QString out = text;
  const int pos = out.indexOf(QStringLiteral("%s"));
  if (pos >= 0) out.replace(pos, 2, arg);
  return out;
}

void ShowLoadError(const std::string& relativePath) {
  zplat::MessageBox(Substitute(zcore::LoadStr(17), zplat::FromAnsi(relativePath)), zplat::MsgIcon::Error,
                    zplat::MsgButtons::OK);
}
}  // namespace

TZorvanApp::TZorvanApp(TMainWindowPort* mainWindow)
    : mainWindow_(mainWindow), fileTransfer_(std::make_unique<TFileTransfer>(this)) {
  connected_ = false;
  // Nothing is bound yet.
  NodeExplorer.CurrentInterface = -1;
  NodeExplorer.CurrentProtocol = -1;
  QObject* owner = mainWindow_ ? mainWindow_->TimerOwner() : nullptr;
  traceTimer_[0] = new QTimer(owner);
  traceTimer_[0]->setInterval(500);
  QObject::connect(traceTimer_[0], &QTimer::timeout, [this] { TraceWatchdogTimer(); });
  traceTimer_[1] = new QTimer(owner);
  traceTimer_[1]->setInterval(100);
  QObject::connect(traceTimer_[1], &QTimer::timeout, [this] { TracePacingTimer(); });
  traceCounter_ = 0;
}

TZorvanApp::~TZorvanApp() {
  UnloadControllerType();
  if (connected_) {
    protocol_.CloseMotionCom();
    connected_ = false;
  }
  if (NodeExplorer.CurrentInterface >= 0) {
    protocol_.CloseInterface();
    NodeExplorer.CurrentInterface = -1;
  }
  protocol_.Release();
  for (QTimer*& t : traceTimer_) {
    delete t;
    t = nullptr;
  }
  lineQueue_.clear();
  if (ZorvanApp == this) ZorvanApp = nullptr;
}

void TZorvanApp::AttachControllerForm(TControllerTypBasisForm* form) {
  // Attaching the form already held must do nothing, or it would be deleted and then kept as a
  // dangling pointer.
  if (controllerForm_ == form) return;
  UnloadControllerType();
  controllerForm_ = form;
}

void TZorvanApp::UnloadControllerType() {
  if (TControllerTypBasisForm* form = controllerForm_) {
    // Cleared before the delete, so code that runs during the form's destruction finds no form
    // through ControllerForm().
    controllerForm_ = nullptr;
    // Nothing of the package may run after its code is gone.
    QCoreApplication::removePostedEvents(form);
    delete form;
  }
  if (controllerPackage_.IsLoaded()) {
    // Runs the deletes queued by deleteLater while the package is still loaded; after Unload the
    // code of such destructors would be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    zplat::UnregisterClass(kControllerTypClassName);
    controllerPackage_.Unload();
  }
}

void TZorvanApp::ShowPortError(const InterfaceKnotenTyp& entry, int32_t code) {
  QString text =
      zcore::LoadStr(11) + zplat::FromAnsi(entry.Name) + QStringLiteral(" ! (Code ") + QString::number(code) + ")";
  // A serial port says why its device did not open, on a line of its own.
  if (entry.Name.rfind("COM", 0) == 0 && entry.PortNo >= 1 && entry.PortNo <= 36) {
    const QString why = zplat::DiagnoseComPort(entry.PortNo).text;
    if (!why.isEmpty()) text += QLatin1Char('\n') + why;
  }
  zplat::MessageBox(text, zplat::MsgIcon::Error, zplat::MsgButtons::OK);
}

TOpenResult TZorvanApp::OpenConnection(int32_t k, int32_t j, bool initFlag) {
  // An index that names no connection opens nothing and changes nothing.
  if (k < 0 || k >= NodeExplorer.InterfaceCount || k >= kConnectionSlots || j < 0 || j >= kMaxProtocols)
    return TOpenResult::ProtocolNotLoaded;
  // The 200 ms pump below lets timers run; a nested open would pull the
  // binding out from under this one.
  if (opening_) return TOpenResult::NotConnected;
  zplat::OperationScope running;
  opening_ = true;
  zplat::ScopeGuard done([this] { opening_ = false; });

  // Whatever was open is closed first.
  const bool interfaceReady = NodeExplorer.CurrentInterface >= 0;
  NodeExplorer.CurrentInterface = -1;
  NodeExplorer.CurrentProtocol = -1;
  // Messages the old plug-in posted before the close are handled first.
  if (connected_) {
    const uint32_t start = zplat::GetTickCount();
    const uint32_t delay = static_cast<uint32_t>(zplat::TimeoutMs("CloseDelay", 200));
    while (!zplat::TickElapsed(start, delay))
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    if (connected_) protocol_.CloseMotionCom();
    connected_ = false;
  }
  if (interfaceReady) protocol_.CloseInterface();
  protocol_.Release();

  const InterfaceKnotenTyp& entry = NodeExplorer.Interfaces[static_cast<std::size_t>(k)];
  // An index past the entry's paths names an empty path, which cannot load.
  const std::string protocolPath = j < entry.ProtocolCount ? entry.Protocol[static_cast<std::size_t>(j)] : std::string();
  // The connection's protocol plug-in.
  if (protocolPath.empty() || !protocol_.Load(zplat::ResolveStoredPath(Ini.PluginProtocolDir, protocolPath))) {
    if (!protocol_.Error().empty()) std::fprintf(stderr, "Zorvan4: %s\n", protocol_.Error().c_str());
    ShowLoadError(protocolPath);
    return TOpenResult::ProtocolNotLoaded;
  }
  // Its interface module.
  const std::string modulePath = entry.Interface.empty()
                                     ? std::string()
                                     : zplat::ResolveStoredPath(Ini.PluginInterfaceDir, entry.Interface);
  if (protocol_.InitInterface(modulePath) <= 0) {
    ShowLoadError(entry.Interface);
    return TOpenResult::InterfaceFailed;
  }
  // Current from now on; received lines reach the main window.
  NodeExplorer.CurrentInterface = k;
  NodeExplorer.CurrentProtocol = j;
  protocol_.EnableMotionComEvent(mainWindow_ ? mainWindow_->WindowHandle() : 0, WM_ZV_ANSWER);
  // The port.
  const int32_t r = protocol_.InitMotionCom(entry.PortNo, entry.BaudRate, initFlag ? 1 : 0);
  if (r == 1) {
    connected_ = true;
    return TOpenResult::Connected;
  }
  connected_ = false;
  if (r == 2) return TOpenResult::NotConnected;
  ShowPortError(entry, r);
  return TOpenResult::PortFailed;
}

int32_t TZorvanApp::OpenPort() {
  const InterfaceKnotenTyp* entry = CurrentEntry();
  if (!entry || !protocol_.IsLoaded()) {
    connected_ = false;
    return 0;
  }
  const int32_t r = protocol_.InitMotionCom(entry->PortNo, entry->BaudRate, 0);
  if (r == 1) {
    connected_ = true;
    return 1;
  }
  connected_ = false;
  if (r == 2) return 2;
  ShowPortError(*entry, r);
  return r;
}

void TZorvanApp::ClosePort() {
  if (!connected_) return;
  protocol_.CloseMotionCom();
  connected_ = false;
}

// The trace relay's handlers are in TraceRelay.cpp.

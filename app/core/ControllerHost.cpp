// The controller-type plug-in host: at most one package loaded, with one
// form of its class "TControllerTyp".
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <cstdio>
#include <exception>

#include "core/MainStrings.h"
#include "core/ZorvanApp.h"
#include "platform/ClassRegistry.h"
#include "platform/Codec1252.h"
#include "platform/Dialogs.h"
#include "platform/Guarded.h"
#include "platform/Paths.h"
#include "platform/ScopeGuard.h"

namespace {
const char* const kPackageExtension = ".bpl";
const char* const kDefaultCanPackage = "CtrlKindCANopen.bpl";

// A package name comes from a node's answer or a list file and names code
// to run: only a plain file name in the package folder is accepted.
bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < ' ' || c == ':') return false;
  return true;
}
}  // namespace

// Does not check the name; a name from outside must pass IsPlainName first, as in
// LoadControllerType.
bool TZorvanApp::LoadPackage(const std::string& file) {
  const std::string path = zplat::ResolveStoredPath(Ini.PluginControllerDir, file);
  // A class left registered by an earlier package must not be taken for this one's.
  zplat::UnregisterClass(kControllerTypClassName);
  if (!controllerPackage_.Load(path)) {
    std::fprintf(stderr, "Zorvan4: %s\n", controllerPackage_.Error().c_str());
    return false;
  }
  return true;
}

bool TZorvanApp::CreateControllerForm(const SContTyp& choice, bool askFeatures, int32_t& wizardMask) {
  QWidget* w = zplat::CreateForm(kControllerTypClassName, nullptr);
  auto* form = dynamic_cast<TControllerTypBasisForm*>(w);
  if (!form) {
    delete w;
    return false;
  }
  controllerForm_ = form;
  const ZHWND hwnd = mainWindow_ ? mainWindow_->WindowHandle() : 0;
  form->Init(hwnd, choice, Ini.NodeNr);
  if (mainWindow_) {
    form->SetActionBar(mainWindow_->MainMenuBar(), kActionBarMainMenu);
    form->SetActionBar(mainWindow_->ToolBar(), kActionBarToolBar);
    form->SetPopupBar(mainWindow_->PopupBar(), 0);
  }
  if (askFeatures) {
    if (mainWindow_) mainWindow_->SetControllerFeature(1, form->Query(kQueryDebuggerOffered) == 1);
    if (form->Query(kQueryConfigAssistantOffered) == 1) wizardMask += 2;
    if (form->Query(kQueryTuningAssistantOffered) == 1) wizardMask += 4;
  } else if (mainWindow_) {
    mainWindow_->SetControllerFeature(1, false);
  }
  return true;
}

int32_t TZorvanApp::LoadControllerType(const SContTyp& choice) {
  // The same package again: only a new Init.
  if (choice.TypeId > 0 && choice.PluginName + kPackageExtension == NodeExplorer.ControllerTypeFile &&
      controllerPackage_.IsLoaded()) {
    if (controllerForm_) controllerForm_->Init(mainWindow_ ? mainWindow_->WindowHandle() : 0, choice, Ini.NodeNr);
    return 1;
  }
  // Whatever was loaded goes first.
  UnloadControllerType();
  NodeExplorer.ControllerTypeFile.clear();
  int32_t wizardMask = 0;
  // The chosen node's package, from the controller folder.
  if (choice.TypeId > 0 && !choice.PluginName.empty()) {
    zplat::Guarded("controller-type package", [&] {
      const std::string name = choice.PluginName + kPackageExtension;
      const std::string path = zplat::ResolveStoredPath(Ini.PluginControllerDir, name);
      if (!IsPlainName(name) || !QFileInfo(QString::fromStdString(path)).isFile()) {
        const QString shown = zplat::FromAnsi(Ini.PluginControllerDir + "/" + name);
        QString text = zcore::LoadStr(72);
        text.replace(text.indexOf(QStringLiteral("%s")), 2, shown);
        zplat::MessageBox(text, zplat::MsgIcon::Error, zplat::MsgButtons::OK);
      } else if (LoadPackage(name)) {
        // A package whose form fails to initialise is unloaded again, so the
        // CAN default can take its place.
        zplat::ScopeGuard unload([&] {
          UnloadControllerType();
          wizardMask = 0;
        });
        CreateControllerForm(choice, true, wizardMask);
        unload.Dismiss();
        NodeExplorer.ControllerTypeFile = name;
      }
    });
  }
  if (mainWindow_) mainWindow_->SetFirmwareActionEnabled(false);
  // On CAN without a package of its own: the CANopen default, and the
  // firmware download.
  if (const InterfaceKnotenTyp* entry = CurrentEntry()) {
    if (!controllerPackage_.IsLoaded() && entry->Name == "CAN") {
      const bool ok = zplat::Guarded("default CAN package", [&] {
        if (LoadPackage(kDefaultCanPackage)) {
          NodeExplorer.ControllerTypeFile = kDefaultCanPackage;
          int32_t unused = 0;
          CreateControllerForm(choice, false, unused);
        }
      });
      if (!ok) {
        UnloadControllerType();
        NodeExplorer.ControllerTypeFile.clear();
      }
    }
    if (entry->Name == "CAN" && mainWindow_) mainWindow_->SetFirmwareActionEnabled(true);
  }
  // The wizard buttons the package offers.
  if (mainWindow_) mainWindow_->SetWizardButtons(wizardMask);
  return 0;
}

int32_t TZorvanApp::CtrlTypeQuery(int32_t code) {
  // 0 also stands for "no form", so callers can ask without checking first.
  if (!controllerForm_) return 0;
  // Lives until Query has returned, as the result is computed before locals are destroyed.
  TPluginCall call(*this);
  return controllerForm_->Query(code);
}

void TZorvanApp::SetPassiveMode(bool on) {
  if (controllerForm_) controllerForm_->SetPassiveMode(on);
}

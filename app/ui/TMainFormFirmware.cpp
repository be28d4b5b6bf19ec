// The firmware-download starter's action.
#include <memory>

#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "platform/Guarded.h"
#include "ui/FormDownloadStarter.h"
#include "ui/TMainForm.h"
#include "ui/TMainFormUi.h"

void TMainForm::on_ExtrasFirmora_triggered() {
  zplat::Guarded("firmware download", [this] { ExtrasFirmoraExecute(); });
}

void TMainForm::ExtrasFirmoraExecute() {
  const InterfaceKnotenTyp* entry = CurrentEntry();
  if (NodeExplorer.CurrentInterface < 0 || !entry) return;
  ZorvanApp->SuspendBackground();
  // Declared before the dialog, so on every way out the dialog is destroyed before background work
  // resumes.
  struct Resume {
    TMainForm* f;
    ~Resume() {
      f->activateWindow();
      if (ZorvanApp) ZorvanApp->ResumeBackground();
    }
  } resume{this};
  auto dialog = std::make_unique<TFormDownloadStarter>(this, Ini.NodeNr, entry->Name == "CAN", Ini.VekMode != 0);
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->exec();
}

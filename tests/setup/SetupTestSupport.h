#pragma once
// Helpers of the set-up dialog tests: a program folder with placeholder
// plug-in files, and a script run on the next modal dialog.
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "ModalAnswer.h"
#include "TestEnv.h"
#include "core/Records.h"

namespace setuptest {

inline void Touch(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << "placeholder";
}

// Ini as a first start leaves it, with the folders below programDir.
inline void DefaultSettings(const std::string& programDir) {
  Ini.ProgramDir = programDir;
  Ini.PluginInterfaceDir = programDir + "Plugin/Interface";
  Ini.PluginProtocolDir = programDir + "Plugin/Protocol";
  Ini.PluginControllerDir = programDir + "Plugin/Controller";
  for (int n = 1; n <= kMaxComPort; ++n)
    Ini.ConnectionSettings[static_cast<std::size_t>(SlotOfCom(n))] = {"\\Serial\\Vexcom4.dll", "\\Serial\\Vekrsprot.dll", 3, 0, 10};
  Ini.ConnectionSettings[kCanSlot] = {"\\CAN\\Canvoy3.dll", "\\CAN\\Vekcanprot.dll", 3, 1, 10};
  Ini.ConnectionSettings[kUsbSlot] = {"", "", 2, 0, 0};
  Ini.ComPorts = 1;
  Ini.CANPort = 0;
  Ini.USBPort = 0;
}

// Runs script on the next modal dialog once it is shown (the caller then
// starts what opens it, with the answer kept meanwhile). The script closes
// the dialog; the answer looks until it is gone and fails the test naming a
// dialog that stays.
[[nodiscard]] inline ztest::ModalAnswer OnNextModal(std::function<void(QDialog*)> script,
                                                   const QString& what = QStringLiteral("the next dialog")) {
  return ztest::ModalAnswer::For<QDialog>(what, std::move(script));
}

inline QListWidgetItem* FindItem(QListWidget* list, const QString& text) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text() == text) return list->item(i);
  return nullptr;
}

}  // namespace setuptest

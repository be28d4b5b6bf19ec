#pragma once
// The offline controller choice: the list of selectable controllers from
// MotionControllers.tab (TControllerList) and the dialog
// TFormOfflineController "Offline-Controllerauswahl" that offers the ones
// suiting the current connection.
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "ctrlbase/ControllerTypBasis.h"

namespace Ui {
class TFormOfflineController;
}

inline constexpr const char* kMotionControllersFile = "MotionControllers.tab";
// A list of controllers is a few lines; a larger file is refused.
inline constexpr std::size_t kMaxMotionControllersBytes = 1024 * 1024;

// One used line of the file.
struct ControllerType {
  std::string Name;
  int32_t TypeId = 0;
  std::string PluginName;
  int32_t Param1 = 0;
  int32_t Param2 = 0;
  std::string Column6;  // read and kept, not used
};

// The reader of the file. A line is used when it has at least six
// comma-text fields and fields 2, 4 and 5 are decimal integers; other lines
// are skipped. A file that cannot be read (also one that is no regular
// file or larger than kMaxMotionControllersBytes) is reported in a message
// box and gives no records.
class TControllerList {
 public:
  TControllerList() = default;  // no file: no records
  explicit TControllerList(const std::string& path);
  std::vector<std::string> Lines;
  std::vector<ControllerType> Records;
  bool GetRecord(int index, ControllerType& out) const;
};

// The file's path from the firmware folder: its parent folder +
// "Database/MotionControllers.tab" ("C:\X\Firmware\" and "/x/Firmware"
// both give ".../X/Database/..."). "???" (no machine settings) gives the
// program folder's own Database folder.
std::string MotionControllersPath(const std::string& firmwareDir, const std::string& programDir);

class TFormOfflineController : public QDialog {
  Q_OBJECT
 public:
  // canOnly: list the CAN controllers (type > 100), else the others (< 100).
  TFormOfflineController(QWidget* owner, bool canOnly);
  ~TFormOfflineController() override;
  // The choice for the selected entry; the empty choice when none. Each
  // entry carries the index of its own line, so a name listed twice gives
  // the line that was listed.
  void GetSelected(SContTyp& out) const;
  const TControllerList& List() const { return *list_; }
  Ui::TFormOfflineController* Form() const { return ui_.get(); }

 private:
  std::unique_ptr<Ui::TFormOfflineController> ui_;
  std::unique_ptr<TControllerList> list_;
};

extern TFormOfflineController* FormOfflineController;
